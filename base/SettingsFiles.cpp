#include "base/SettingsFiles.h"

#include "base/TextTools.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace ui {
namespace {

namespace fs = std::filesystem;

// The same directory, through links and "..": by identity when both exist, else by their
// resolved spelling.
bool SameDirectory(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

} // namespace

std::string_view OwnSettingsFileAt(std::string_view path, std::string_view settingsDir) {
    if (path.empty() || settingsDir.empty()) return {};
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(std::string(path)), ec);
    if (ec) return {};
    const fs::path dir = fs::absolute(fs::path(std::string(settingsDir)), ec);
    if (ec) return {};
    const std::string name = file.filename().string();
    for (std::string_view own : kOwnSettingsFiles) {
        // The very file, whatever the path that leads to it.
        if (fs::equivalent(file, dir / std::string(own), ec)) return own;
        if (SameIgnoringCase(name, own) && SameDirectory(file.parent_path(), dir)) return own;
    }
    return {};
}

} // namespace ui
