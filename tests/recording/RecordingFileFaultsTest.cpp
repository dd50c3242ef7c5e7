// Output files under faults during a run: a full disk and a removed output folder. The run goes on,
// every record is in its file whole or not at all, and the operator sees the trouble at once.
#include "tests/common/RecordingFixture.h"

#include "engine/Files.h"

#include <cerrno>

#include <unistd.h>

namespace {

using kxtest::RecordingTest;
using kxtest::SplitFields;

// A disk that takes `budget` more bytes, then reports that it is full; negative: no limit.
struct FillingDisk {
    long budget = -1;

    FillingDisk() {
        rte::SetFileWriteFunction([this](int fd, const void* data, std::size_t size) -> long {
            if (budget < 0) return long(::write(fd, data, size));
            if (budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            const std::size_t n = std::min(size, std::size_t(budget));
            const long w = long(::write(fd, data, n));
            if (w > 0) budget -= w;
            return w;
        });
    }
    ~FillingDisk() { rte::SetFileWriteFunction(nullptr); }
};

class RecordingFileFaultsTest : public RecordingTest {
  protected:
    std::string Status(int n) {
        return rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS);
    }
    bool FailureShown(int n) {
        int v4 = 0, v8 = 0;
        rte::GetCtrlAttribute(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_FAILLED,
                              rte::ATTR_VISIBLE, &v4);
        rte::GetCtrlAttribute(ui::Panels().PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_FAILLED,
                              rte::ATTR_VISIBLE, &v8);
        return v4 == 1 && v8 == 1;
    }
    // The sequence numbers of a file's data lines; every line must be whole.
    std::vector<int> Sequence(int n) {
        std::vector<int> seq;
        for (const std::string& l : DataLines(FileOf(n))) {
            std::vector<std::string> f = SplitFields(l);
            EXPECT_EQ(f.size(), 6u) << "a broken record in sensor " << n << "'s file: " << l;
            if (f.size() == 6u) seq.push_back(std::stoi(f[3]));
        }
        const std::string text = kxtest::ReadFile(FileOf(n));
        EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << "sensor " << n;
        return seq;
    }
};

// The disk fills up in the middle of cycle 3's records (sensor 1's record is taken in part, then
// nothing more): neither file keeps a piece of a record, the lost records are counted and shown at
// once, and when space is back the records of cycles 4 and 5 follow whole.
TEST_F(RecordingFileFaultsTest, FullDiskLeavesNoBrokenRecordAndRecordingGoesOn) {
    ASSERT_TRUE(StartSim(2, 0));
    SetRecording(0, 5, 3600);
    FillingDisk disk;
    std::string statusAfterFault;
    bool failureAfterFault = false;
    TickWhenRepliesIn([&](int cycle) {
        if (cycle == 3) disk.budget = 20; // less than one record
        if (cycle == 4) {
            disk.budget = -1;
            statusAfterFault = Status(1);
            failureAfterFault = FailureShown(1) && FailureShown(2);
        }
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);

    EXPECT_EQ(recording::Run().cycleCounter, 5) << "the run went on";
    EXPECT_EQ(Sequence(1), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(Sequence(2), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(recording::Output().recordsNotWritten[0], 1u);
    EXPECT_EQ(recording::Output().recordsNotWritten[1], 1u);
    EXPECT_EQ(statusAfterFault, "NOT SAVED: 1");
    EXPECT_TRUE(failureAfterFault);
    EXPECT_EQ(Status(2), "NOT SAVED: 1") << "the count stays until the next run";
    EXPECT_FALSE(FailureShown(1)) << "writing works again";
    EXPECT_TRUE(dialogs.shown.empty());
}

// The output folder is removed during the run: it is made anew, and the file begins again with its
// header before the records of cycles 3 and 4.
TEST_F(RecordingFileFaultsTest, RemovedOutputFolderIsMadeAnewWithTheHeaderFirst) {
    ASSERT_TRUE(StartSim(1, 0));
    SetRecording(0, 4, 3600);
    std::string firstHeader;
    std::string statusAfterFault;
    bool failureAfterFault = false;
    TickWhenRepliesIn([&](int cycle) {
        if (cycle == 1) firstHeader = kxtest::ReadFile(FileOf(1));
        if (cycle == 3) std::filesystem::remove_all(out);
        if (cycle == 4) {
            statusAfterFault = Status(1);
            failureAfterFault = FailureShown(1);
        }
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);

    ASSERT_FALSE(firstHeader.empty());
    const std::string file = kxtest::ReadFile(FileOf(1));
    EXPECT_EQ(file.substr(0, firstHeader.size()), firstHeader);
    EXPECT_EQ(Sequence(1), (std::vector<int>{3, 4}));
    EXPECT_EQ(recording::Output().filesRecreated[0], 1u);
    EXPECT_EQ(recording::Output().recordsNotWritten[0], 0u);
    EXPECT_EQ(statusAfterFault, "FILE RECREATED");
    EXPECT_TRUE(failureAfterFault);
}

} // namespace
