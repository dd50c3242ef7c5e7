// File handles of the engine: lines end in CR LF, appends create missing files, reading is bounded.
#include "app/engine/Engine.h"
#include "app/engine/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h> // mkdtemp

namespace {

TEST(Files, WriteAppendAndReadBoundedLines) {
    std::string dir = (std::filesystem::temp_directory_path() / "kx-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    const std::string path = dir + "/lines.txt";
    int h = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY);
    ASSERT_GE(h, 0) << "appending creates a missing file";
    EXPECT_EQ(rte::WriteLine(h, "first"), 7);
    EXPECT_EQ(rte::WriteFile(h, "0123456789\n"), 11);
    rte::CloseFile(h);
    long long size = 0;
    EXPECT_EQ(rte::GetFileInfo(path, &size), 1);
    EXPECT_EQ(size, 18);

    h = rte::OpenFile(path, rte::VAL_READ_ONLY, rte::VAL_OPEN_AS_IS, rte::VAL_ASCII);
    std::string line;
    EXPECT_EQ(rte::ReadLine(h, &line, 100), 5);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(rte::ReadLine(h, &line, 4), 4);
    EXPECT_EQ(line, "0123") << "the rest of a long line is skipped";
    EXPECT_EQ(rte::ReadLine(h, &line, 4), -2);
    rte::CloseFile(h);

    h = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
    rte::CloseFile(h);
    rte::GetFileInfo(path, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rte::DeleteFile(path), 0);
    EXPECT_EQ(rte::GetFileInfo(path, &size), 0);
    EXPECT_EQ(rte::OpenFile("/nonexistent-dir/x", rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY), -1);
    EXPECT_EQ(rte::CloseFile(12345), -1);
    std::filesystem::remove_all(dir);
}

} // namespace
