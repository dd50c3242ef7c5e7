#include "recording/KeptFile.h"

#include "engine/Engine.h"
#include "engine/Files.h"

#include <utility>

namespace recording {
namespace {

// How long the file is written without a look at its path: the lines of that time after someone
// deleted or replaced it go to the old file. A look costs about what opening it would.
constexpr double kCheckEvery = 0.1;

} // namespace

bool KeptFile::Start(std::string_view path, bool truncate) {
    End();
    path_ = std::string(path);
    file_ = rte::OpenFile(path_, rte::VAL_WRITE_ONLY, truncate ? rte::VAL_TRUNCATE : rte::VAL_APPEND,
                          rte::VAL_BINARY);
    checkedAt_ = rte::Timer();
    return file_ >= 0;
}

bool KeptFile::OpenAgainIfGone() {
    const double now = rte::Timer();
    if (file_ >= 0 && (now < checkedAt_ || now - checkedAt_ >= kCheckEvery)) {
        checkedAt_ = now;
        if (rte::FileIsAtPath(file_, path_) == 0) rte::CloseFile(std::exchange(file_, -1));
    }
    if (file_ < 0) {
        file_ = rte::OpenFile(path_, rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY);
        checkedAt_ = now;
    }
    return file_ >= 0;
}

bool KeptFile::Append(std::string_view bytes) {
    if (path_.empty() || !OpenAgainIfGone()) return false;
    if (rte::WriteFile(file_, bytes) == int(bytes.size())) return true;
    // Opened afresh by the next line: a file that was taken away, say, is made again.
    rte::CloseFile(std::exchange(file_, -1));
    return false;
}

void KeptFile::End() {
    if (file_ >= 0) rte::CloseFile(std::exchange(file_, -1));
    path_.clear();
}

} // namespace recording
