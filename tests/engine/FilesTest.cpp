// File handles of the engine: lines end in CR LF, appends create missing files, reading is bounded.
#include "engine/Engine.h"
#include "engine/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <stdlib.h> // mkdtemp
#include <unistd.h>

namespace {

// Checks file handles and whole-file replacement against real files in the temporary directory.
// One test takes a file through appending, bounded reading, truncating and deleting; two others
// swap the engine's write, sync and rename calls for lambdas that fail on cue and otherwise pass
// on to the system. Those lambdas capture locals by reference, so they must be taken out again
// with nullptr before the locals end. The last test covers appending to a file that has to exist
// already.
TEST(Files, WriteAppendAndReadBoundedLines) {
    std::string dir = (std::filesystem::temp_directory_path() / "kx-files-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so dir must be writable and path can
    // only be built afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    const std::string path = dir + "/lines.txt";
    int h = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY);
    ASSERT_GE(h, 0) << "appending creates a missing file";
    // Five letters plus the CR LF that WriteLine adds make 7. WriteFile adds nothing: ten digits
    // and the given LF make 11, and the file holds 18 bytes.
    EXPECT_EQ(rte::WriteLine(h, "first"), 7);
    EXPECT_EQ(rte::WriteFile(h, "0123456789\n"), 11);
    rte::CloseFile(h);
    long long size = 0;
    EXPECT_EQ(rte::GetFileInfo(path, &size), 1);
    EXPECT_EQ(size, 18);

    h = rte::OpenFile(path, rte::VAL_READ_ONLY, rte::VAL_OPEN_AS_IS, rte::VAL_ASCII);
    std::string line;
    // The count leaves out the line ending, and the CR is stripped as well as the LF.
    EXPECT_EQ(rte::ReadLine(h, &line, 100), 5);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(rte::ReadLine(h, &line, 4), 4);
    EXPECT_EQ(line, "0123") << "the rest of a long line is skipped";
    // The previous read took "0123" and skipped "456789" with its LF, so nothing is left and -2
    // reports the end of the file.
    EXPECT_EQ(rte::ReadLine(h, &line, 4), -2);
    rte::CloseFile(h);

    // Opening with VAL_TRUNCATE is enough to empty the file; nothing is written through this
    // handle.
    h = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
    rte::CloseFile(h);
    rte::GetFileInfo(path, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rte::DeleteFile(path), 0);
    // 0 means there is no such file, where 1 above meant it was found.
    EXPECT_EQ(rte::GetFileInfo(path, &size), 0);
    EXPECT_EQ(rte::OpenFile("/nonexistent-dir/x", rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY), -1);
    EXPECT_EQ(rte::CloseFile(12345), -1);
    std::filesystem::remove_all(dir);
}

// Reads in binary so that CR LF compares byte for byte. A missing file also gives an empty string,
// so absence has to be checked separately.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A write the disk takes only in part (then reports it full) leaves nothing of it behind, whether
// the handle appends or writes at its position; the next write follows the last whole one.
TEST(Files, ShortWriteIsCutBackOff) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("kx-files-short-" + std::to_string(::getpid()) + ".txt"))
            .string();
    for (int action : {rte::VAL_APPEND, rte::VAL_TRUNCATE}) {
        SCOPED_TRACE(action == rte::VAL_APPEND ? "append" : "truncate");
        // Each round starts without a file, so both ways of opening must create it.
        std::remove(path.c_str());
        long budget = -1; // bytes the disk still takes; negative: no limit
        rte::SetFileWriteFunction([&budget](int fd, const void* data, std::size_t size) -> long {
            if (budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            // With a budget of 3, the 8 bytes of "second\r\n" are taken only as far as "sec"; the
            // budget is then 0 and a further call gets ENOSPC.
            std::size_t n = budget < 0 ? size : std::min(size, std::size_t(budget));
            long w = long(::write(fd, data, n));
            if (budget > 0 && w > 0) budget -= w;
            return w;
        });
        int h = rte::OpenFile(path, rte::VAL_WRITE_ONLY, action, rte::VAL_BINARY);
        ASSERT_GE(h, 0);
        EXPECT_EQ(rte::WriteFile(h, "first\r\n"), 7);
        budget = 3;
        EXPECT_EQ(rte::WriteFile(h, "second\r\n"), -1);
        // The file had grown from 7 to 10 bytes and must be back at 7.
        EXPECT_EQ(Contents(path), "first\r\n");
        budget = -1;
        // For the handle that writes at its own position, that position must have gone back too;
        // otherwise "third" would land at offset 10, behind a gap of three zero bytes.
        EXPECT_EQ(rte::WriteLine(h, "third"), 7);
        EXPECT_EQ(rte::CloseFile(h), 0);
        EXPECT_EQ(Contents(path), "first\r\nthird\r\n");
        rte::SetFileWriteFunction(nullptr);
    }
    std::remove(path.c_str());
}

// A replacement that fails at any step (the write part-way, the sync, the rename) leaves the old file
// byte for byte, or no file where there was none, and never a temporary file; the reason is kept.
TEST(Files, ReplaceFileWholeFailingAtAnyStepLeavesTheOldFile) {
    std::string dir = (std::filesystem::temp_directory_path() / "kx-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    const std::string path = dir + "/whole.txt";
    enum Step { Write, Sync, Rename };
    long budget = -1;
    // -1 matches no Step, so all three replaced calls pass through to the system.
    int failing = -1;
    rte::SetFileWriteFunction([&](int fd, const void* data, std::size_t size) -> long {
        if (failing != Write) return long(::write(fd, data, size));
        const long w = long(::write(fd, data, std::min(size, std::size_t(budget))));
        // Whatever was taken, the next call may write 0 bytes and so ends in ENOSPC: 10 of the
        // 5000 bytes arrive, then the disk is full.
        budget = 0;
        if (w > 0) return w;
        errno = ENOSPC;
        return -1;
    });
    rte::SetFileSyncFunction([&](int fd) {
        if (failing != Sync) return ::fsync(fd);
        errno = EIO;
        return -1;
    });
    rte::SetFileRenameFunction([&](const char* from, const char* to) {
        if (failing != Rename) return ::rename(from, to);
        errno = EXDEV;
        return -1;
    });
    const std::string replacement(5000, 'n');
    for (bool oldFile : {true, false}) {
        for (int step : {Write, Sync, Rename}) {
            SCOPED_TRACE(std::string(oldFile ? "over a file, " : "no file yet, ") +
                         (step == Write  ? "write stops after 10 bytes"
                          : step == Sync ? "sync fails"
                                         : "rename fails"));
            std::remove(path.c_str());
            if (oldFile) {
                std::ofstream(path, std::ios::binary) << "old\r\nbytes\r\n";
            }
            failing = step;
            budget = 10;
            EXPECT_EQ(rte::ReplaceFileWhole(path, replacement), -1);
            failing = -1;
            // Each step fails with its own errno, so the kept reason also proves that the intended
            // step was the one that failed.
            EXPECT_EQ(rte::LastFileError().value(), step == Write ? ENOSPC : step == Sync ? EIO : EXDEV);
            if (oldFile)
                EXPECT_EQ(Contents(path), "old\r\nbytes\r\n");
            else
                EXPECT_FALSE(std::filesystem::exists(path));
            // Counts the entries of the folder: only the old file, if there was one, may be in it,
            // so a temporary file left behind shows up as one too many.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                    std::filesystem::directory_iterator()),
                      oldFile ? 1 : 0);
        }
    }
    // The same call with nothing failing, so the refusals above came from the injected errors and
    // not from the arguments.
    EXPECT_EQ(rte::ReplaceFileWhole(path, replacement), 0);
    EXPECT_EQ(Contents(path), replacement);
    rte::SetFileWriteFunction(nullptr);
    rte::SetFileSyncFunction(nullptr);
    rte::SetFileRenameFunction(nullptr);
    std::filesystem::remove_all(dir);
}

// Appending to a file that must exist neither creates it nor its folder.
TEST(Files, AppendExistingReportsAMissingFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("kx-files-gone-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since the folder must not
    // exist at first.
    std::filesystem::remove_all(dir);
    const auto path = (dir / "x.dat").string();
    EXPECT_EQ(rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND_EXISTING, rte::VAL_BINARY),
              rte::kFileMissing);
    EXPECT_FALSE(std::filesystem::exists(dir));
    // Now the folder exists and only the file is missing; the answer must be the same code.
    EXPECT_EQ(rte::MakePath(dir.string()), 0);
    EXPECT_EQ(rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND_EXISTING, rte::VAL_BINARY),
              rte::kFileMissing);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

} // namespace
