#include "recording/KeptFile.h"

#include "engine/Engine.h"
#include "engine/Files.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace recording {
namespace {

// How long the file is written without a look at its path: the lines of that time after someone
// deleted or replaced it go to the old file. A look costs about what opening it would.
constexpr double kCheckEvery = 0.1;
// Lines gather until the end of the recording loop's next pass (its passes are 50 ms apart while
// frames stream in), or for kWriteAfterGathering by the real clock (a test's clock may stand
// still) while passes follow each other at once, and at most this much: a line reaches its file
// within about 50 ms.
constexpr std::size_t kGatherAtMost = 64 * 1024;

bool gGathering = false;
std::vector<KeptFile*>& Files() {
    static auto* files = new std::vector<KeptFile*>();
    return *files;
}

double RealSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

KeptFile::KeptFile(Outcome outcome) : outcome_(std::move(outcome)) {
    Files().push_back(this);
}

KeptFile::~KeptFile() {
    std::erase(Files(), this);
}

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

void KeptFile::Append(std::string_view bytes, std::size_t lines) {
    if (path_.empty()) return;
    if (gathered_.empty()) gatheredSince_ = RealSeconds();
    gathered_ += bytes;
    gatheredLines_ += lines;
    if (!gGathering || gathered_.size() >= kGatherAtMost) Write();
}

bool KeptFile::WriteNow(std::string_view bytes, std::size_t lines) {
    if (path_.empty()) return false;
    gathered_ += bytes;
    gatheredLines_ += lines;
    return Write();
}

bool KeptFile::Write() {
    if (gathered_.empty()) return true;
    bool written = OpenAgainIfGone() && rte::WriteFile(file_, gathered_) == int(gathered_.size());
    // Opened afresh by the next write: a file that was taken away, say, is made again.
    if (!written && file_ >= 0) rte::CloseFile(std::exchange(file_, -1));
    const std::size_t lines = std::exchange(gatheredLines_, 0);
    gathered_.clear();
    if (outcome_) outcome_(written, lines);
    return written;
}

void KeptFile::End() {
    Write();
    if (file_ >= 0) rte::CloseFile(std::exchange(file_, -1));
    path_.clear();
}

void KeptFile::Gather(bool on) {
    gGathering = on;
    if (!on) WriteGatheredLines(true);
}

void KeptFile::WriteGatheredLines(bool all) {
    double now = -1.0;
    for (KeptFile* f : Files()) {
        if (f->gathered_.empty()) continue;
        if (now < 0) now = RealSeconds();
        if (all || now - f->gatheredSince_ >= kWriteAfterGathering || now < f->gatheredSince_) f->Write();
    }
}

} // namespace recording
