// What a triggered run's data files hold, and when: each record is in its file within 100 ms of the
// engine's clock after it was taken in and on the disk (synced) within a second; a data file that
// is deleted or replaced by another file during the run is noticed before the next write, and the
// records go on after a header, none lost.
#include "tests/common/FakeSensor.h"
#include "tests/common/RecordingFixture.h"

#include "engine/Files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kxtest::RecordingTest;
using kxtest::SplitFields;

// The file layer's syncs, seen as they are asked for: the engine clock then, and how many bytes the
// file had.
struct SyncWatch {
    struct Sync {
        double at;
        long long size;
    };
    std::vector<Sync> syncs;

    explicit SyncWatch(rte::FakeClock& clock) {
        rte::SetFileSyncFunction([this, &clock](int fd) {
            struct stat st {};
            ::fstat(fd, &st);
            syncs.push_back({clock.t, static_cast<long long>(st.st_size)});
            return ::fdatasync(fd);
        });
    }
    ~SyncWatch() { rte::SetFileSyncFunction(nullptr); }
    // A sync was asked for when the file held at least `size` bytes.
    bool covers(long long size) const {
        for (const Sync& s : syncs)
            if (s.size >= size) return true;
        return false;
    }
};

long long SizeOf(const std::filesystem::path& p) {
    std::error_code ec;
    const auto s = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<long long>(s);
}

// The text of a data file up to the end of its line of column titles.
std::string HeaderOf(const std::string& text) {
    const std::size_t titles = text.find("DATE\tTIME\t");
    const std::size_t end = titles == std::string::npos ? std::string::npos : text.find("\r\n", titles);
    return end == std::string::npos ? std::string() : text.substr(0, end + 2);
}

class RecordingDurabilityTest : public RecordingTest {
  protected:
    // The sequence numbers (DATA10) of the records in a file's text after `from`; every line whole.
    static std::vector<long> Sequence(const std::string& text, std::size_t from = 0) {
        std::vector<long> seq;
        const std::size_t titles = text.find("DATE\tTIME\t", from);
        if (titles == std::string::npos) return seq;
        for (const std::string& l : kxtest::SplitLines(text.substr(text.find("\r\n", titles) + 2))) {
            std::vector<std::string> f = SplitFields(l);
            EXPECT_EQ(f.size(), 6u) << "a broken record: " << l;
            if (f.size() == 6u) seq.push_back(std::stol(f[3]));
        }
        return seq;
    }
};

// The engine's clock stands still but for the test's steps: a record taken in at t is in the file
// once the clock shows t + 100 ms, and the file has been asked to put it on the disk once it shows
// t + 1 s. Records used to reach the file system at the end of each pass and were never synced.
TEST_F(RecordingDurabilityTest, RecordIsInTheFileWithin100msAndSyncedWithinASecondOfTheClock) {
    using kxtest::FakeSensor;
    using kxtest::Frame;
    FakeSensor f(FakeSensor::Kind::Tcp);
    ASSERT_TRUE(f.ok());
    f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, std::string("FAKE\0", 5))});
    f.SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 1, "")});
    SetName(1, "Sensor 1");
    UseTcp(1, f.tcpPort());
    SetRecording(2, 0, 1);
    SyncWatch watch(clock);

    constexpr int kFrames = 3;
    enum class Step { Start, Send, Taken, InFile, Synced, Done } step = Step::Start;
    int frame = 0;
    double takenAt = 0;
    long long fileSize = 0;
    kxtest::Deadline deadline;
    std::string trouble;
    rte::testing::Repeat(1, [&] {
        auto fail = [&](const std::string& what) {
            trouble = "frame " + std::to_string(frame) + ": " + what;
            GiveUpRun();
            step = Step::Done;
            return false;
        };
        auto next = [&](Step s) {
            step = s;
            deadline.Restart();
        };
        switch (step) {
        case Step::Start:
            if (!recording::Run().loopRunning) return true;
            clock.autoAdvance = 0; // from here on the clock moves only by the steps below
            next(Step::Send);
            return true;
        case Step::Send:
            ++frame;
            f.Send(Frame(com232::ORDER_READ_DATA, 0, kxtest::Record(frame)));
            next(Step::Taken);
            return true;
        case Step::Taken:
            if (display::State().measurementCount[0] < frame)
                return deadline.Passed() ? fail("never taken in") : true;
            takenAt = clock.t;
            clock.t = takenAt + 0.1;
            next(Step::InFile);
            return true;
        case Step::InFile:
            if (DataLines(FileOf(1)).size() < std::size_t(frame))
                return deadline.Passed() ? fail("not in the file 100 ms after it was taken in") : true;
            fileSize = SizeOf(FileOf(1));
            clock.t = takenAt + 1.0;
            next(Step::Synced);
            return true;
        case Step::Synced:
            if (!watch.covers(fileSize))
                return deadline.Passed() ? fail("not synced 1 s after it was taken in") : true;
            // The next frame comes a while later.
            clock.t += 5.0;
            if (frame < kFrames) {
                next(Step::Send);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            step = Step::Done;
            return false;
        case Step::Done:
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(trouble, "");
    EXPECT_EQ(DataLines(FileOf(1)).size(), std::size_t(kFrames));
    EXPECT_TRUE(watch.covers(SizeOf(FileOf(1)))) << "all of it on the disk at the end";
}

// A TCP and a serial sensor at 1650 frames/s, the rate of a 921600-baud line: the loop takes their
// frames in at passes a gathering time apart, and more comes from a serial line in that time than
// its device hands over at one read (4 KiB). Each pass took what one read gave, so the serial line
// fell behind until the sensor had to drop frames: some 12 % of them.
TEST_F(RecordingDurabilityTest, SensorsAtLineRateOverTcpAndSerialLoseNoFrame) {
    ASSERT_TRUE(StartSim(1, 1, 1650.0));
    SetRecording(2, 0, 1);
    constexpr std::size_t kRecords = 3000; // about two seconds of each sensor
    kxtest::Deadline deadline;
    rte::testing::Repeat(5, [&] {
        if (deadline.Passed()) {
            ADD_FAILURE() << "waited " << deadline.seconds() << " s of real time for " << kRecords
                          << " records of each sensor";
        } else if (DataLines(FileOf(1)).size() < kRecords || DataLines(FileOf(2)).size() < kRecords) {
            return true;
        }
        EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n == 1 ? "TCP" : "serial");
        EXPECT_EQ(sim->sensor(n)->counts().framesDropped, 0u) << "the sensor could not send them";
        const std::vector<long> seq = Sequence(kxtest::ReadFile(FileOf(n)));
        ASSERT_GE(seq.size(), kRecords);
        std::size_t gaps = 0;
        for (std::size_t k = 1; k < seq.size(); ++k)
            if (seq[k] != seq[k - 1] + 1) ++gaps;
        EXPECT_EQ(gaps, 0u) << "records missing between " << seq.front() << " and " << seq.back();
    }
}

enum class Fault { Deleted, Replaced, Moved };
std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
    return info.param == Fault::Deleted ? "Deleted" : info.param == Fault::Replaced ? "Replaced" : "Moved";
}

class FileGoneTest : public RecordingDurabilityTest, public ::testing::WithParamInterface<Fault> {};

// During a triggered run of a TCP and a serial sensor, each sensor's data file is deleted, or
// replaced by another file (moved over it, as a copy tool or an editor saving does). The files stay
// open for the run: the next write notices it, a deleted file is made anew with its header first,
// and a replaced one keeps the other's content, followed by the header and the records. Counting
// what stayed in the old file (kept by a second link) and what follows in the new one, no record is
// lost or written twice. Records used to follow another's content without a header. A file moved
// away under another name keeps the records until the path is looked at again (within a second),
// and a new one with its header follows at the path.
TEST_P(FileGoneTest, DataFileDeletedOrReplacedDuringARunGoesOnAfterAHeaderLosingNothing) {
    const bool replaced = GetParam() == Fault::Replaced;
    ASSERT_TRUE(StartSim(1, 1, 200.0));
    SetRecording(2, 0, 1);
    const std::string other = "someone else's file\r\n";
    std::array<std::string, 2> headerBefore;
    std::array<std::filesystem::path, 2> kept = {out / "kept1", out / "kept2"};
    std::array<std::string, 2> status;
    enum { Before, After, Done } phase = Before;
    kxtest::Deadline deadline;
    rte::testing::Repeat(1, [&] {
        if (phase != Done && deadline.Passed()) {
            ADD_FAILURE() << "waited " << deadline.seconds() << " s of real time for "
                          << (phase == Before ? "20 records of each sensor" : "20 more after the fault");
            GiveUpRun();
            phase = Done;
            return false;
        }
        if (phase == Before) {
            if (DataLines(FileOf(1)).size() < 20 || DataLines(FileOf(2)).size() < 20) return true;
            for (int n = 1; n <= 2; ++n) {
                const std::filesystem::path file = FileOf(n);
                headerBefore[std::size_t(n - 1)] = HeaderOf(kxtest::ReadFile(file));
                if (GetParam() == Fault::Moved) {
                    std::filesystem::rename(file, kept[std::size_t(n - 1)]);
                    continue;
                }
                std::filesystem::create_hard_link(file, kept[std::size_t(n - 1)]);
                if (replaced) {
                    const std::filesystem::path tmp = out / ("other" + std::to_string(n));
                    kxtest::WriteFile(tmp, other);
                    std::filesystem::rename(tmp, file);
                } else {
                    std::filesystem::remove(file);
                }
            }
            phase = After;
            deadline.Restart();
            return true;
        }
        if (phase == After) {
            for (int n = 1; n <= 2; ++n)
                if (SizeOf(FileOf(n)) < 0 || Sequence(kxtest::ReadFile(FileOf(n))).size() < 20) return true;
            for (std::size_t i = 0; i < 2; ++i)
                status[i] = rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[i], ui::PAGEPC4_STATUS);
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            phase = Done;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(phase, Done);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        const std::size_t i = std::size_t(n - 1);
        const std::string now = kxtest::ReadFile(FileOf(n));
        const std::string old = kxtest::ReadFile(kept[i]);
        ASSERT_FALSE(headerBefore[i].empty());
        const std::size_t start = replaced ? other.size() : 0;
        if (replaced) {
            EXPECT_EQ(now.substr(0, other.size()), other) << "the other's content is kept";
        }
        EXPECT_EQ(now.substr(start, headerBefore[i].size()), headerBefore[i]) << "the header comes first";
        // The old file's records, then the new one's: one after the other.
        std::vector<long> seq = Sequence(old);
        const std::vector<long> after = Sequence(now, start);
        ASSERT_FALSE(seq.empty());
        ASSERT_GE(after.size(), 20u);
        seq.insert(seq.end(), after.begin(), after.end());
        for (std::size_t k = 1; k < seq.size(); ++k)
            ASSERT_EQ(seq[k], seq[k - 1] + 1) << "record " << k << " of " << seq.size();
        EXPECT_EQ(recording::Output().filesRecreated[i], 1u);
        EXPECT_EQ(recording::Output().recordsNotWritten[i], 0u);
        EXPECT_EQ(status[i], "FILE RECREATED");
    }
}

INSTANTIATE_TEST_SUITE_P(Recording, FileGoneTest,
                         ::testing::Values(Fault::Deleted, Fault::Replaced, Fault::Moved), FaultName);

} // namespace
