// A directory of its own for the tests, benchmarks and tools that start the program in process: a
// fresh folder in the temporary directory, with the panel files the program loads next to itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kxtest {

// "kx-<tag>-XXXXXX" in the temporary directory, made afresh; empty on failure.
inline std::filesystem::path MakeTempDir(const std::string& tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("kx-" + tag + "-XXXXXX")).string();
    char* made = mkdtemp(tmpl.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

// Copies every panel file (.uir) of `panelDir` into `dir`.
inline void CopyPanelFiles(const std::filesystem::path& panelDir, const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(panelDir))
        if (e.path().extension() == ".uir") std::filesystem::copy_file(e.path(), dir / e.path().filename());
}

// A new temporary directory holding the panel files of `panelDir`; empty on failure.
inline std::filesystem::path MakeProgramDir(const std::string& tag, const std::filesystem::path& panelDir) {
    std::filesystem::path dir = MakeTempDir(tag);
    if (!dir.empty()) CopyPanelFiles(panelDir, dir);
    return dir;
}

// The first lines of a configuration file as the program saves them.
inline constexpr std::string_view kConfigFileHead =
    "[GENERAL INFO]\nFILE TYPE: = \"Panel Configurations\"\nSCOPE VERSION: = \"KALORIX Monitoring V1.0\"\n\n";

} // namespace kxtest
