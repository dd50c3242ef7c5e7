// Recording runs that survive drop-outs: a sensor whose link goes away stays in the run, is tried
// again in the background and records on into the same file; silence in triggered mode shows; the
// link-health counters and the run log.
#include "tests/common/FakeSensor.h"
#include "tests/common/PdfText.h"
#include "tests/common/RecordingFixture.h"

#include "plant/Plant.h"
#include "recording/RunReportFormat.h"
#include "sensors/Supervision.h"
#include "tests/common/Loopback.h"

#include <chrono>
#include <regex>
#include <sstream>

namespace {

using kxtest::FakeSensor;
using kxtest::Frame;
using kxtest::Record;
using kxtest::SplitFields;
using kxtest::SplitLines;

// The pauses before tries 1, 2, 3 ... of a sensor that dropped out or is silent, written out: 1 s,
// doubled at each try, never more than 30 s.
constexpr double kRetryPauses[] = {1, 2, 4, 8, 16, 30, 30};

class DropoutTest : public kxtest::RecordingTest {
  protected:
    sensors::SensorWatch& Watch(int n) { return sensors::Supervision().sensor[std::size_t(n - 1)]; }
    std::string RunLog() { return kxtest::ReadFile(out / "_events.log"); }
    std::string Status(int n) {
        return rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS);
    }
    // Every one of `parts` in `log`, each after the one before.
    static ::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& parts) {
        std::size_t at = 0;
        for (const std::string& part : parts) {
            at = log.find(part, at);
            if (at == std::string::npos)
                return ::testing::AssertionFailure() << "no '" << part << "' in its place in\n" << log;
        }
        return ::testing::AssertionSuccess();
    }
    int FailureShown(int n) {
        int v = -1;
        rte::GetCtrlAttribute(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_FAILLED,
                              rte::ATTR_VISIBLE, &v);
        return v;
    }

    // The sequence numbers (DATA10) of a file's lines; every line must be whole and belong to
    // sensor n (DATA14 holds simulator sensor `simNumber`, by default n), or the test fails.
    std::vector<int> Sequence(int n, int simNumber = 0) {
        if (simNumber == 0) simNumber = n;
        static const std::regex kLine(R"(\d\d-\d\d-\d{4}\t\d\d:\d\d:\d\d\t-?\d+\.\d{3}\t-?\d+\t-?\d+\t)");
        std::vector<int> seq;
        for (const std::string& line : DataLines(FileOf(n))) {
            EXPECT_TRUE(std::regex_match(line, kLine))
                << "sensor " << n << ": corrupted line '" << line << "'";
            const auto f = SplitFields(line);
            if (f.size() < 5) continue;
            EXPECT_EQ(f[4], std::to_string(simNumber))
                << "a line of another sensor in the file of sensor " << n;
            seq.push_back(std::stoi(f[3]));
        }
        return seq;
    }
};

enum class Mode { Triggered, Interval };
struct DropCase {
    Mode mode;
    bool serial; // the sensor that drops is a serial line (its device disappears), else TCP
};

class DropAndComeBackTest : public DropoutTest, public ::testing::WithParamInterface<DropCase> {};

// Sensor 2 drops its link after a few frames and is back shortly after: it stays in the run, is
// reconnected, and its readings go on in the same file without a line twice or broken; the other
// sensors record without a gap all the while; the run log tells of the drop and the reconnect.
TEST_P(DropAndComeBackTest, SensorRecordsOnIntoItsFileAfterTheGap) {
    const DropCase c = GetParam();
    const bool triggered = c.mode == Mode::Triggered;
    const int dropper = c.serial ? 3 : 2;
    std::map<int, kxsim::SensorFaults> faults;
    // In an interval run a conversation holds the autosend-off and line-check answers, then
    // readings; in a triggered run readings at 100 per second.
    faults[dropper].disconnectAfterFrames = triggered ? 40 : 8;
    faults[dropper].downForSeconds = 0.3;
    ASSERT_TRUE(StartSim(c.serial ? 2 : 3, c.serial ? 1 : 0, 100.0, faults));
    SetRecording(triggered ? 2 : 1, 0, 3600);

    std::size_t atReconnect = 0;
    auto enough = [&] {
        const sensors::SensorWatch& w = Watch(dropper);
        if (w.health.reconnects == 0) return false;
        if (atReconnect == 0)
            atReconnect = std::max<std::size_t>(1, display::State().measurementCount[dropper - 1]);
        return display::State().measurementCount[dropper - 1] >= atReconnect + 3;
    };
    if (triggered) {
        When("sensor " + std::to_string(dropper) + " back and recording", enough,
             [&] { EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0); });
    } else {
        TickWhenRepliesIn([&](int) {
            if (!enough()) return true;
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return true;
        });
    }
    ASSERT_EQ(RunRecording(), 0);

    const sensors::LinkHealth& h = Watch(dropper).health;
    EXPECT_GE(h.dropouts, 1u);
    EXPECT_GE(h.reconnects, 1u);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        const std::vector<int> seq = Sequence(n);
        ASSERT_GE(seq.size(), 3u);
        for (std::size_t i = 1; i < seq.size(); ++i) {
            if (n == dropper)
                EXPECT_GT(seq[i], seq[i - 1]) << "line " << i << ": a reading twice or out of order";
            else
                EXPECT_EQ(seq[i], seq[i - 1] + 1) << "line " << i << ": a gap in a sensor that never dropped";
        }
        EXPECT_TRUE(Enabled(n)) << "every sensor of the run is in its report";
    }
    EXPECT_GT(Sequence(dropper).size(), atReconnect) << "no reading after the reconnect";

    // The statistics CSV has the gap (drop-outs, silences, time away, readings missed after Stop).
    // An interval run takes one reading of each sensor per cycle: the readings missed are those
    // that sensor 1, which never dropped, has more in its file.
    const std::vector<std::string> csv = SplitLines(kxtest::ReadFile(out / "_Run statistics.csv"));
    ASSERT_EQ(csv.size(), 4u);
    std::vector<std::string> gap;
    std::stringstream line(csv[std::size_t(dropper)]);
    for (std::string field; std::getline(line, field, ',');)
        gap.push_back(field);
    ASSERT_EQ(gap.size(), 24u) << csv[std::size_t(dropper)];
    EXPECT_EQ(gap[20], std::to_string(h.dropouts));
    EXPECT_EQ(gap[21], "0");
    EXPECT_GT(std::stod(gap[22]), 0.0);
    if (triggered)
        EXPECT_FALSE(gap[23].empty()) << "the frame period before the drop was known";
    else
        EXPECT_EQ(gap[23], std::to_string(DataLines(FileOf(1)).size() - DataLines(FileOf(dropper)).size()));
    const std::string noGap = ",0,0,0.000,0";
    EXPECT_EQ(csv[1].substr(csv[1].size() - noGap.size()), noGap) << "sensor 1 never dropped";

    const std::string log = RunLog();
    const std::string who =
        "Sensor " + std::to_string(dropper) + " (Sensor " + std::to_string(dropper) + "): ";
    EXPECT_NE(log.find("\tRun started ("), std::string::npos) << log;
    EXPECT_NE(log.find(who + "drop-out: " +
                       (c.serial ? std::string("serial device failed") : std::string("TCP connection lost"))),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(who + "reconnected after "), std::string::npos) << log;
    if (triggered) {
        EXPECT_NE(log.find("; autosend on\r\n"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("\tRun stopped"), std::string::npos) << log;
    EXPECT_NE(log.find(who + "good frames "), std::string::npos) << "the counters close the log:\n" << log;
    EXPECT_EQ(log.find("Sensor 1 (Sensor 1): drop-out"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Dropouts, DropAndComeBackTest,
                         ::testing::Values(DropCase{Mode::Triggered, false}, DropCase{Mode::Interval, false},
                                           DropCase{Mode::Triggered, true}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                             return std::string(info.param.mode == Mode::Triggered ? "Triggered"
                                                                                   : "Interval") +
                                    (info.param.serial ? "Serial" : "Tcp");
                         });

// A sensor that never comes back: the run goes on with the other one, the tries keep to their
// pauses of 1, 2, 4 ... 30 s (fake clock), and Stop ends the run at once. The clock moves 0.1 s
// every millisecond: a gathering time of the loop is then some 5 s of it, well within the time a
// quiet sensor has to answer its line check (which the loop reads at its next pass).
TEST_F(DropoutTest, SensorThatNeverComesBackIsTriedWithGrowingPausesAndStopEndsAtOnce) {
    constexpr double kStep = 0.1;
    std::map<int, kxsim::SensorFaults> faults;
    faults[2].disconnectAfterFrames = 10;
    faults[2].downForSeconds = 86400; // connections are refused from then on
    ASSERT_TRUE(StartSim(2, 0, 50.0, faults));
    SetRecording(2, 0, 1);
    clock.autoAdvance = 0;

    struct Try {
        int attempt;
        double startedBy; // the clock when the try was seen under way (or over)
    };
    std::vector<Try> tries;
    std::string tipWhileWaiting;
    double dropAt = -1;
    std::uint32_t countAtDrop = 0;
    std::chrono::steady_clock::time_point stopAt;
    const kxtest::Deadline deadline(2 * kxtest::kWaitSeconds);
    rte::testing::Repeat(1, [&] {
        if (!recording::Run().loopRunning) return !recording::Run().loopRan || recording::Run().runExists;
        const sensors::SensorWatch& w = Watch(2);
        if (w.health.dropouts == 1 && dropAt < 0) {
            dropAt = w.droppedAt;
            countAtDrop = display::State().measurementCount[0];
        }
        if (w.attempt > int(tries.size())) tries.push_back({w.attempt, clock.t});
        if (tries.size() >= 7 && w.phase != sensors::LinkPhase::Waiting) {
            clock.advance(kStep); // through try 7, to the wait before try 8
            return true;
        }
        if (tries.size() >= 7 || deadline.Passed()) {
            tipWhileWaiting = sensors::HealthToolTip(2);
            EXPECT_LT(display::State().measurementCount[0], 65535u);
            EXPECT_GT(display::State().measurementCount[0], countAtDrop)
                << "the run went on without sensor 1";
            stopAt = std::chrono::steady_clock::now();
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        clock.advance(kStep);
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);
    const double stopSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
    EXPECT_LT(stopSeconds, 1.0) << "Stop waited for a try";

    ASSERT_GE(dropAt, 0);
    ASSERT_EQ(tries.size(), 7u);
    double previous = dropAt;
    for (const Try& t : tries) {
        SCOPED_TRACE("try " + std::to_string(t.attempt));
        // A refused connection fails at once, so each pause runs from the start of the try before.
        ASSERT_LE(std::size_t(t.attempt), std::size(kRetryPauses));
        const double pause = kRetryPauses[std::size_t(t.attempt - 1)];
        EXPECT_GE(t.startedBy - previous, pause);
        EXPECT_LE(t.startedBy - previous, pause + 0.75);
        previous = t.startedBy;
    }
    EXPECT_EQ(sensors::RetryPause(1), 1.0);
    EXPECT_EQ(sensors::RetryPause(5), 16.0);
    EXPECT_EQ(sensors::RetryPause(6), 30.0);
    EXPECT_EQ(sensors::RetryPause(40), 30.0);

    EXPECT_EQ(Watch(2).health.reconnects, 0u);
    EXPECT_TRUE(Enabled(2)) << "it stays in the run: its report lists it";
    EXPECT_EQ(Status(2), "CONNECTION FAILURE");
    EXPECT_EQ(FailureShown(2), 1);
    const std::string log = RunLog();
    // Told in words, with the link's own text and the line.
    EXPECT_NE(log.find("Sensor 2 (Sensor 2): try 1 failed: refused, or the server cannot be reached "
                       "(FailedToConnect, TCP 127.0.0.1:" +
                       std::to_string(sim->tcpPort(2)) + "); next try in 2.0 s"),
              std::string::npos)
        << log;
    // The operator sees it too, in the status box's tool tip while the sensor waits for its next try.
    EXPECT_NE(tipWhileWaiting.find(
                  "\nTry 7 failed: refused, or the server cannot be reached (FailedToConnect, TCP "),
              std::string::npos)
        << tipWhileWaiting;
    EXPECT_NE(log.find("Sensor 2 (Sensor 2): not reconnected by the end of the run (7 tries)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("drop-outs 1, reconnects 0"), std::string::npos) << log;
}

// A fake sensor in triggered mode whose frames the test sends one by one, with the clock moved by
// hand.
class FakeTriggeredTest : public DropoutTest {
  protected:
    FakeSensor f{FakeSensor::Kind::Tcp};

    void SetUp() override {
        DropoutTest::SetUp();
        ASSERT_TRUE(f.ok());
        f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, std::string("FAKE\0", 5))});
        f.SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 0, "")});
        SetName(1, "Sensor 1");
        UseTcp(1, f.tcpPort());
        SetRecording(2, 0, 1);
    }
    // The program has switched autosend on and polls. Frames sent from then on follow the answer
    // to the autosend order: one sent before it would be passed over while the program waits for
    // that answer.
    bool Polling() {
        if (!recording::Run().loopRunning) return false;
        const std::vector<std::string> orders = f.Orders();
        if (f.Handled() < orders.size()) return false;
        for (const std::string& o : orders)
            if (o == kxtest::Order(com232::ORDER_AUTOSEND, 1)) return true;
        return false;
    }
    std::uint64_t Good() { return Watch(1).health.goodFrames; }

    // A step of the sensor sending `frame` every 0.1 s once the run polls, each after the last one
    // was taken in: true once `count` frames have been sent and taken.
    std::uint64_t sent = 0;
    bool SentAndTaken(const std::string& frame, std::uint64_t count) {
        if (!Polling() || Good() < sent) return false;
        if (sent == count) return true;
        if (sent > 0) clock.advance(0.1);
        f.Send(frame);
        ++sent;
        return false;
    }
};

// A sensor that sent frames every 0.1 s and then nothing: its indicator and "SILENT" come once more
// than 2 s have passed, not before; its next frame hides them again.
TEST_F(FakeTriggeredTest, SilenceShowsAfterTwoSecondsAndTheNextFrameClearsIt) {
    clock.autoAdvance = 0;
    const std::string frame = Frame(com232::ORDER_READ_DATA, 0, Record(1));
    enum { Sending, Quiet, Back } phase = Sending;
    double last = 0;
    bool shownEarly = false, shown = false;
    When(
        "the run to poll", [&] { return Polling(); }, [] {});
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!SentAndTaken(frame, 20)) return true;
            last = clock.t;
            phase = Quiet;
            return true;
        case Quiet: {
            const double since = clock.t - last;
            if (since <= 2.0) {
                shownEarly = shownEarly || FailureShown(1) == 1;
                clock.advance(0.05);
                return true;
            }
            if (since < 2.2) {
                clock.advance(0.05);
                return true;
            }
            shown = FailureShown(1) == 1 && Status(1) == "SILENT: NO FRAMES";
            f.Send(frame);
            ++sent;
            phase = Back;
            return true;
        }
        case Back:
            if (Good() < sent) return true;
            EXPECT_EQ(FailureShown(1), 0);
            EXPECT_EQ(Status(1), "FAKE");
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_FALSE(shownEarly) << "silent before 2 s had passed";
    EXPECT_TRUE(shown) << "no indicator or status text after 2.2 s of silence";
    EXPECT_EQ(Watch(1).health.timeouts, 1u);
    const std::string log = RunLog();
    EXPECT_NE(log.find("Sensor 1 (Sensor 1): silent: no frame for 2."), std::string::npos) << log;
    EXPECT_NE(log.find("Sensor 1 (Sensor 1): frames again after 2."), std::string::npos) << log;
}

// While the run is paused a sensor's silence is no fault, however long the pause: no indicator,
// no "SILENT", nothing counted or logged.
TEST_F(FakeTriggeredTest, SilenceWhileThePauseLastsIsNotCounted) {
    clock.autoAdvance = 0;
    const std::string frame = Frame(com232::ORDER_READ_DATA, 0, Record(1));
    enum { Sending, Paused } phase = Sending;
    double pausedAt = 0;
    bool shown = false;
    When(
        "the run to poll", [&] { return Polling(); }, [] {});
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!SentAndTaken(frame, 20)) return true;
            EXPECT_EQ(Choose(ui::MENU_DATAREC_PAUSE), 0);
            pausedAt = clock.t;
            phase = Paused;
            return true;
        case Paused:
            if (clock.t - pausedAt < 3.0) {
                shown = shown || FailureShown(1) == 1;
                clock.advance(0.05);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_FALSE(shown) << "silence shown while the run was paused";
    EXPECT_EQ(Watch(1).health.timeouts, 0u);
    const std::string log = RunLog();
    EXPECT_NE(log.find("Run paused"), std::string::npos) << log;
    EXPECT_EQ(log.find("silent"), std::string::npos) << log;
}

// The text rules of a line-check answer on the reconnect path and in the run log. The sensor
// drops (its TCP conversation ends) again and again, and each time answers the next line check
// with one of these texts: both status boxes show, and the run log writes, every control character
// as "\xHH" and at most 255 characters (a "\xHH" is never cut in half). Whatever the sensor, its
// name (a C1 control from a configuration file) and its first answer hold, every line of the log
// stays "MM-DD-YYYY HH:MM:SS<TAB>text<CR><LF>" with no raw control character in its text.
TEST_F(FakeTriggeredTest, RawControlCharactersOfALineCheckTextReachNeitherStatusNorRunLog) {
    clock.autoAdvance = 0;
    const std::string L253(253, 'L');
    const struct {
        const char* name;
        std::string payload;
        std::string shown;
    } cases[] = {
        {"tab", std::string("KX\tLINE\0", 8), "KX\\x09LINE"},
        {"escape sequences", "\x1B[2J\x1B[31mRED\x1B[0m", "\\x1B[2J\\x1B[31mRED\\x1B[0m"},
        {"carriage return", "KX\rLINE", "KX\\x0DLINE"},
        {"line feed", "KX\nLINE", "KX\\x0ALINE"},
        {"ends at the zero byte", std::string("KX\0\x1B[2J", 7), "KX"},
        {"300 characters", std::string(300, 'L'), std::string(255, 'L')},
        {"escape at the cut", L253 + "\x1B[0m" + std::string(43, 'L'), L253},
        {"Latin-1 letters and a C1 control",
         "Farbmessger\xE4t \xB5\x9B"
         "2J",
         "Farbmessger\xE4t \xB5\\x9B2J"},
    };
    constexpr std::size_t kCases = std::size(cases);
    const std::string name = "Line\x9B"
                             "1";
    SetName(1, name);
    f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, "START\t\x1B[1m")});
    const std::string frame = Frame(com232::ORDER_READ_DATA, 0, Record(1));

    std::vector<std::pair<std::string, std::string>> shown; // both status boxes at each reconnect
    std::size_t next = 0;
    auto dropWith = [&](std::size_t k) {
        f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, cases[k].payload)});
        f.HangUp();
    };
    rte::testing::Repeat(1, [&] {
        if (next == 0 && shown.empty()) {
            if (!SentAndTaken(frame, 5)) return true;
            dropWith(next++);
            return true;
        }
        if (Watch(1).health.reconnects < shown.size() + 1) {
            clock.advance(0.05); // through the pause before the next try
            return true;
        }
        shown.emplace_back(Status(1),
                           rte::CtrlValue<std::string>(ui::Panels().PAGEPC8[0], ui::PAGEPC8_STATUS));
        if (next == kCases) {
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        dropWith(next++);
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(shown.size(), kCases);

    const std::string log = RunLog();
    const std::string who = "Sensor 1 (Line\\x9B1): ";
    std::size_t at = log.find("line check \"START\\x09\\x1B[1m\", file ");
    EXPECT_NE(at, std::string::npos) << "the start line:\n" << log;
    for (std::size_t k = 0; k < kCases; ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(shown[k].first, cases[k].shown);
        EXPECT_EQ(shown[k].second, cases[k].shown);
        const std::string line = "line check \"" + cases[k].shown + "\"; autosend on\r\n";
        const std::size_t found = log.find(line, at == std::string::npos ? 0 : at);
        EXPECT_NE(found, std::string::npos) << line << "\nin\n" << log;
        if (found != std::string::npos) {
            const std::size_t lineStart = log.rfind('\n', found) + 1;
            EXPECT_EQ(log.compare(lineStart + 20, who.size() + 17, who + "reconnected after"), 0)
                << log.substr(lineStart, found - lineStart);
            at = found;
        }
    }
    // Every line: date, blank, time, one tab, then text without a raw control character (0x00-0x1F,
    // 0x7F-0x9F).
    static const std::regex kStamp(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\t)");
    auto control = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    };
    std::size_t lines = 0;
    for (std::size_t from = 0; from < log.size(); ++lines) {
        const std::size_t end = log.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "the log ends in the middle of a line";
        const std::string line = log.substr(from, end - from);
        EXPECT_TRUE(line.size() >= 20 && std::regex_match(line.substr(0, 20), kStamp) &&
                    std::none_of(line.begin() + 20, line.end(), control))
            << "line " << lines + 1 << ": " << line;
        from = end + 2;
    }
    EXPECT_GE(lines, 2 * kCases + 2);
}

// A sensor that drops and is still away when the run stops: its gap lasts until the stop. Frames
// every 1/8 s, then the sensor hangs up and answers no line check any more; the run stops 7.5 s
// after the drop: 7.5 s away, 60 frame periods, after reading 20.
TEST_F(FakeTriggeredTest, SensorAwayAtTheEndCountsItsTimeUpToTheStop) {
    clock.autoAdvance = 0;
    clock.t = 1000.0;
    const std::string frame = Frame(com232::ORDER_READ_DATA, 0, Record(1));
    enum { Sending, Dropping, Away } phase = Sending;
    double droppedAt = 0;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!Polling() || Good() < sent) return true;
            if (sent == 20) {
                f.Silence(com232::ORDER_CHECK_LINE);
                f.HangUp();
                phase = Dropping;
                return true;
            }
            clock.advance(0.125);
            f.Send(frame);
            ++sent;
            return true;
        case Dropping:
            if (Watch(1).health.dropouts == 0) return true; // noticed before the clock moves on
            droppedAt = clock.t;
            phase = Away;
            return true;
        case Away:
            if (clock.t - droppedAt < 7.5) {
                clock.advance(0.25);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(phase, Away);
    EXPECT_EQ(Watch(1).health.reconnects, 0u);
    EXPECT_EQ(Status(1), "CONNECTION FAILURE");

    const std::vector<std::string> lines = SplitLines(kxtest::ReadFile(out / "_Run statistics.csv"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string tail = ",1,0,7.500,60"; // drop-outs, silences, time away, readings missed
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1];
    const std::string text = kxtest::PageText(out / "_Run report.pdf");
    std::string flat = text;
    std::erase_if(flat, [](char c) { return c == '\n' || c == ' ' || c == '\f'; });
    for (const char* want : {"Linkdrop-outs:1", "Totaltimeaway:7.5s", "Readingsmissed:about60",
                             "1drop-outafterreading20,7.5s,about60missed."})
        EXPECT_NE(flat.find(want), std::string::npos) << want << "\n" << text;
}

// A stream with known faults gives exactly the expected counts.
TEST_F(FakeTriggeredTest, CountersOfAStreamWithKnownFaults) {
    const std::string good = Frame(com232::ORDER_READ_DATA, 0, Record(1));
    const std::string badHeader = Frame(com232::ORDER_READ_DATA, 0, Record(1), kxtest::kBadHeaderCrc);
    const std::string badPayload = Frame(com232::ORDER_READ_DATA, 0, Record(1), kxtest::kBadPayloadCrc);
    const std::string garbage = "\x01\x02\x03\x04\x05";
    // A sync byte only where a frame starts, so every byte skipped is one the faults put there.
    for (const std::string* f : {&good, &badHeader, &badPayload})
        ASSERT_EQ(std::count(f->begin(), f->end(), char(com232::kSync)), 1);
    const std::string stream = good + good + good + badHeader + good + good + badPayload + garbage + good;
    When(
        "the run to poll", [&] { return Polling(); }, [&] { f.Send(stream); });
    When(
        "six good frames", [&] { return Good() >= 6 && slot(1).rxBuffer.count() == 0; },
        [&] { EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0); });
    ASSERT_EQ(RunRecording(), 0);
    const sensors::LinkHealth& h = Watch(1).health;
    EXPECT_EQ(h.goodFrames, 6u);
    EXPECT_EQ(h.badHeaderCrcs, 1u);
    EXPECT_EQ(h.badPayloadCrcs, 1u);
    EXPECT_EQ(h.bytesSkipped, 2 * good.size() + garbage.size()); // the two bad frames and the garbage
    EXPECT_EQ(h.timeouts, 0u);
    EXPECT_EQ(h.dropouts, 0u);
    EXPECT_EQ(h.reconnects, 0u);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 6u);
    EXPECT_NE(RunLog().find("Sensor 1 (Sensor 1): good frames 6, bad header CRCs 1, bad payload CRCs 1, "
                            "bytes skipped 117, time-outs 0, drop-outs 0, reconnects 0, last good frame "),
              std::string::npos)
        << RunLog();
    // The operator sees them in the status box's tool tip.
    std::string tip;
    rte::GetCtrlAttribute(ui::Panels().PAGEPC4[0], ui::PAGEPC4_STATUS, rte::ATTR_TOOLTIP_TEXT, &tip);
    EXPECT_NE(tip.find("good frames 6\nbad header CRCs 1\nbad payload CRCs 1\nbytes skipped 117\n"),
              std::string::npos)
        << tip;
}

// Sensors that lose power in a triggered run, one over TCP and one over a serial line: each comes
// back with autosend off, on the line it had (the TCP connection stays, as a serial-to-Ethernet
// server keeps it). The link watch finds it silent, arms it again, and its readings go on into
// its file. The clock stands still while a sensor is without power, so that its first try comes
// once it has power again.
TEST_F(DropoutTest, SensorsThatRestartAreArmedAgainAndRecordOnIntoTheirFiles) {
    std::map<int, kxsim::SensorFaults> faults;
    faults[1].restartAfterFrames = 40;
    faults[1].offForSeconds = 0.3;
    faults[2].restartAfterFrames = 60;
    faults[2].offForSeconds = 0.3;
    ASSERT_TRUE(StartSim(1, 1, 50.0, faults));
    SetRecording(2, 0, 1);
    clock.autoAdvance = 0;

    std::array<std::uint32_t, 2> atRestart{};
    const kxtest::Deadline deadline;
    rte::testing::Repeat(1, [&] {
        recording::RunState& r = recording::Run();
        if (!r.loopRunning) return !r.loopRan || r.runExists;
        bool done = true;
        for (int n : {1, 2}) {
            const kxsim::SimSensor& s = *sim->sensor(n);
            const std::uint32_t count = display::State().measurementCount[std::size_t(n - 1)];
            if (s.counts().restarts == 1 && atRestart[std::size_t(n - 1)] == 0)
                atRestart[std::size_t(n - 1)] = std::max<std::uint32_t>(1, count);
            done = done && atRestart[std::size_t(n - 1)] > 0 && count >= atRestart[std::size_t(n - 1)] + 20;
        }
        if (done || deadline.Passed()) {
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        if (!sim->sensor(1)->off() && !sim->sensor(2)->off()) clock.advance(0.01);
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);

    const std::string log = RunLog();
    for (int n : {1, 2}) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        EXPECT_EQ(Counts(n).restarts, 1u);
        const std::vector<int> seq = Sequence(n);
        // Nothing is lost but the frames on their way when the run stopped.
        EXPECT_GE(seq.size() + 3, Counts(n).measurementFramesSent)
            << "recorded " << seq.size() << " of " << Counts(n).measurementFramesSent << " frames\n"
            << log;
        EXPECT_GE(seq.size(), std::size_t(atRestart[std::size_t(n - 1)]) + 20)
            << "readings after the restart";
        for (std::size_t i = 1; i < seq.size(); ++i)
            ASSERT_EQ(seq[i], seq[i - 1] + 1) << "line " << i;
        const std::string who = "Sensor " + std::to_string(n) + " (Sensor " + std::to_string(n) + "): ";
        EXPECT_TRUE(InOrder(log, {who + "silent: no frame for 2.", "; line check in 1.0 s\r\n",
                                  who + "silent, try 1: line check \"KALORIX SIM " + std::to_string(n) +
                                      " V1.0\"; autosend on; next try in 2.0 s if no frame comes\r\n",
                                  who + "frames again after "}));
        EXPECT_EQ(log.find(who + "drop-out"), std::string::npos) << log;
    }
}

// A fake sensor, over TCP or a serial line, in triggered mode: its frames are sent by the test,
// the clock is moved by hand, and it answers the line check and the autosend orders.
class FakeArmedTest : public DropoutTest, public ::testing::WithParamInterface<FakeSensor::Kind> {
  protected:
    FakeSensor f{GetParam()};
    const std::string frame = Frame(com232::ORDER_READ_DATA, 0, Record(1));

    void SetUp() override {
        DropoutTest::SetUp();
        ASSERT_TRUE(f.ok());
        f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, std::string("FAKE\0", 5))});
        f.SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 0, "")});
        SetName(1, "Sensor 1");
        if (GetParam() == FakeSensor::Kind::Tcp) {
            UseTcp(1, f.tcpPort());
        } else {
            kxtest::WriteFile(dir / "SerialPorts.cfg", "[Ports]\r\nCOM11 = \"" + f.ptyPath() + "\"\r\n\r\n");
            UseSerial(1, 11);
        }
        SetRecording(2, 0, 1);
        clock.autoAdvance = 0;
    }
    std::uint64_t Good() { return Watch(1).health.goodFrames; }
    int OrdersOf(int order, int argument) {
        const std::vector<std::string> all = f.Orders();
        return int(std::count(all.begin(), all.end(), kxtest::Order(order, argument)));
    }
    // The sensor sends `count` frames 0.1 s apart once the run polls, each after the last one was
    // taken in; true once they are all taken.
    std::uint64_t sent = 0;
    bool SentAndTaken(std::uint64_t count) {
        if (!recording::Run().loopRunning || OrdersOf(com232::ORDER_AUTOSEND, 1) == 0 || Good() < sent)
            return false;
        if (sent == count) return true;
        if (sent > 0) clock.advance(0.1);
        f.Send(frame);
        ++sent;
        return false;
    }
    // Moves the clock on, but not while a line check waits for the sensor's answer, which comes
    // from another thread in real time: each answer then takes no time on the clock.
    void Advance(double seconds) {
        if (Watch(1).phase != sensors::LinkPhase::CheckingLine && !Watch(1).rearming) clock.advance(seconds);
    }
};

// A sensor that restarted answers with autosend off: once it is silent it gets the line check and
// autosend on again on its open link, 1, 2 and 4 s apart while no frame comes, each try in the
// run log, and its frames go on into its file.
TEST_P(FakeArmedTest, SilentSensorIsArmedAgainWithGrowingPausesUntilFramesCome) {
    enum { Sending, Silent, Again } phase = Sending;
    double silentAt = -1;
    std::vector<double> tries;
    std::vector<std::string> statuses;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (SentAndTaken(20)) phase = Silent;
            return true;
        case Silent: {
            const sensors::SensorWatch& w = Watch(1);
            if (w.silent && silentAt < 0) silentAt = clock.t;
            if (w.rearmAttempt > int(tries.size())) {
                tries.push_back(clock.t);
                statuses.push_back(Status(1));
            }
            if (tries.size() == 3 && w.phase == sensors::LinkPhase::Up && Enabled(1) &&
                OrdersOf(com232::ORDER_AUTOSEND, 1) == 4) {
                // Armed by the third try: the frames come again.
                f.Send(frame);
                ++sent;
                phase = Again;
                return true;
            }
            Advance(0.05);
            return true;
        }
        case Again:
            if (Good() < sent + 3) return true; // the autosend replies count as good frames too
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);

    ASSERT_GE(silentAt, 0);
    ASSERT_EQ(tries.size(), 3u);
    double previous = silentAt;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        // The pauses of a drop-out, each from the silence or the try before.
        const double pause = kRetryPauses[i];
        EXPECT_GE(tries[i] - previous, pause - 1e-9);
        EXPECT_LE(tries[i] - previous, pause + 0.06);
        EXPECT_EQ(statuses[i], "SILENT: NO FRAMES");
        previous = tries[i];
    }
    // The line check and autosend on once at the start and again at each try, autosend off at
    // each try and at the end.
    EXPECT_EQ(OrdersOf(com232::ORDER_CHECK_LINE, 0), 4);
    EXPECT_EQ(OrdersOf(com232::ORDER_AUTOSEND, 1), 4);
    EXPECT_EQ(Watch(1).health.dropouts, 0u);
    EXPECT_EQ(Watch(1).health.timeouts, 1u);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 21u) << "every frame in the file, the last one too";
    EXPECT_EQ(Status(1), "FAKE");
    EXPECT_EQ(FailureShown(1), 0);
    const std::string log = RunLog();
    const std::string who = "Sensor 1 (Sensor 1): ";
    EXPECT_TRUE(InOrder(
        log,
        {who + "silent: no frame for 2.", "; line check in 1.0 s\r\n",
         who + "silent, try 1: line check \"FAKE\"; autosend on; next try in 2.0 s if no frame comes\r\n",
         who + "silent, try 2: line check \"FAKE\"; autosend on; next try in 4.0 s if no frame comes\r\n",
         who + "silent, try 3: line check \"FAKE\"; autosend on; next try in 8.0 s if no frame comes\r\n",
         who + "frames again after "}));
}

// A silent sensor that does not answer its line check has dropped out: its link is closed and
// opened again, as after any drop-out, until it answers.
TEST_P(FakeArmedTest, SilentSensorThatDoesNotAnswerTheLineCheckHasDroppedOut) {
    enum { Sending, Silent, Back } phase = Sending;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!SentAndTaken(20)) return true;
            f.Silence(com232::ORDER_CHECK_LINE);
            phase = Silent;
            return true;
        case Silent:
            if (Watch(1).health.dropouts == 1) {
                f.SetReply(com232::ORDER_CHECK_LINE,
                           {Frame(com232::ORDER_CHECK_LINE, 0, std::string("FAKE\0", 5))});
                phase = Back;
            }
            clock.advance(0.05);
            return true;
        case Back:
            if (Watch(1).health.reconnects == 0) {
                Advance(0.05);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    const std::string log = RunLog();
    const std::string who = "Sensor 1 (Sensor 1): ";
    EXPECT_TRUE(
        InOrder(log, {who + "silent: no frame for 2.",
                      who + "drop-out: no answer to the line check while silent; next try in 1.0 s\r\n",
                      who + "reconnected after ", "line check \"FAKE\"; autosend on\r\n"}));
    EXPECT_EQ(log.find("silent, try 1:"), std::string::npos) << log;
}

// A sensor that comes back streaming: the reconnection's orders (autosend off, line check) are
// answered behind the autosend reply and a few measurement frames. The line check's answer is the
// line-check reply, not the first frame that comes: its text is shown in both status boxes and
// written in the run log's reconnect line.
TEST_P(FakeArmedTest, ReconnectionTakesTheLineCheckReplyBehindTheAutosendReplyAndStreamFrames) {
    enum { Sending, Silent, Back } phase = Sending;
    std::string shown4, shown8;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!SentAndTaken(20)) return true;
            f.Silence(com232::ORDER_CHECK_LINE);
            phase = Silent;
            return true;
        case Silent:
            if (Watch(1).health.dropouts == 1) {
                const std::string stream = Frame(com232::ORDER_READ_DATA, 0, Record(5));
                f.SetReply(com232::ORDER_CHECK_LINE,
                           {stream + stream + stream +
                            Frame(com232::ORDER_CHECK_LINE, 0, std::string("BACK 2\0", 7))});
                phase = Back;
            }
            clock.advance(0.05);
            return true;
        case Back:
            if (Watch(1).health.reconnects == 0) {
                Advance(0.05);
                return true;
            }
            shown4 = Status(1);
            shown8 = rte::CtrlValue<std::string>(ui::Panels().PAGEPC8[0], ui::PAGEPC8_STATUS);
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(shown4, "BACK 2");
    EXPECT_EQ(shown8, "BACK 2");
    EXPECT_EQ(Watch(1).lineText, "BACK 2");
    const std::string log = RunLog();
    const std::size_t at = log.find("Sensor 1 (Sensor 1): reconnected after ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    const std::string tail = "), line check \"BACK 2\"; autosend on";
    EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line;
}

// A sensor that was only quiet, and missed the orders of its try while it was, sends again while
// the try waits for the line check's answer: it stays in the polling, so those frames reach its
// file, and the unanswered line check is no drop-out.
TEST_P(FakeArmedTest, QuietSensorWhoseFramesComeBackDuringATryLosesNoneAndDoesNotDropOut) {
    enum { Sending, Silent, Trying, Again } phase = Sending;
    std::uint64_t sentBefore = 0;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (!SentAndTaken(20)) return true;
            f.Silence(com232::ORDER_CHECK_LINE);
            f.Silence(com232::ORDER_AUTOSEND);
            phase = Silent;
            return true;
        case Silent:
            if (!Watch(1).rearming) {
                clock.advance(0.05);
                return true;
            }
            sentBefore = sent;
            phase = Trying;
            return true;
        case Trying:
            // Ten frames while the try waits, each taken in before the next.
            if (Good() < sent) return true;
            if (sent < sentBefore + 10) {
                f.Send(frame);
                ++sent;
                clock.advance(0.1);
                return true;
            }
            phase = Again;
            return true;
        case Again:
            // The try's time limit passes with frames coming, each taken in before the clock moves
            // on (however long the loop gathers between its passes).
            if (Watch(1).rearming) {
                if (Good() < sent) return true;
                f.Send(frame);
                ++sent;
                clock.advance(0.1);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(Watch(1).health.dropouts, 0u);
    EXPECT_EQ(DataLines(FileOf(1)).size(), sent) << "every frame in the file, those of the try too";
    const std::string log = RunLog();
    const std::string who = "Sensor 1 (Sensor 1): ";
    EXPECT_TRUE(InOrder(log, {who + "silent: no frame for 2.", who + "frames again after ",
                              who + "silent, try 1: no answer to the line check, but frames came again\r\n"}))
        << log;
    EXPECT_EQ(log.find(who + "drop-out"), std::string::npos) << log;
}

// While the run is paused a silent sensor is not tried: its try comes a pause after the run goes
// on (which switches autosend on for every sensor). Stop while a try waits for its answer ends
// the run at once.
TEST_P(FakeArmedTest, SilentSensorIsNotTriedWhileTheRunIsPausedAndStopEndsATryAtOnce) {
    enum { Sending, Silent, Paused, Continued, Trying } phase = Sending;
    double pausedAt = 0, continuedAt = 0, triedAt = -1;
    std::chrono::steady_clock::time_point stopAt;
    rte::testing::Repeat(1, [&] {
        switch (phase) {
        case Sending:
            if (SentAndTaken(20)) phase = Silent;
            return true;
        case Silent:
            if (!Watch(1).silent) {
                clock.advance(0.05);
                return true;
            }
            EXPECT_EQ(Choose(ui::MENU_DATAREC_PAUSE), 0);
            pausedAt = clock.t;
            phase = Paused;
            return true;
        case Paused:
            if (clock.t - pausedAt < 10.0) {
                clock.advance(0.05);
                return true;
            }
            f.Silence(com232::ORDER_CHECK_LINE);
            EXPECT_EQ(Choose(ui::MENU_DATAREC_CONTINUE), 0);
            continuedAt = clock.t;
            phase = Continued;
            return true;
        case Continued:
            if (Watch(1).rearmAttempt == 0) {
                clock.advance(0.05);
                return true;
            }
            triedAt = clock.t;
            phase = Trying;
            return true;
        case Trying:
            if (OrdersOf(com232::ORDER_CHECK_LINE, 0) < 2) return true;
            stopAt = std::chrono::steady_clock::now();
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count(), 1.0)
        << "Stop waited for the line check";
    EXPECT_GE(triedAt - continuedAt, 1.0);
    EXPECT_LE(triedAt - continuedAt, 1.06);
    // Autosend on at the start and when the run went on; the try's own never came.
    EXPECT_EQ(OrdersOf(com232::ORDER_AUTOSEND, 1), 2);
    EXPECT_EQ(OrdersOf(com232::ORDER_CHECK_LINE, 0), 2);
    EXPECT_EQ(Watch(1).health.dropouts, 0u);
    const std::string log = RunLog();
    EXPECT_TRUE(InOrder(
        log, {"Sensor 1 (Sensor 1): silent: no frame for 2.", "Run paused", "Run continued", "Run stopped"}));
    EXPECT_EQ(log.find("try 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("not reconnected"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Silence, FakeArmedTest,
                         ::testing::Values(FakeSensor::Kind::Tcp, FakeSensor::Kind::Pty), kxtest::KindName);

// A station as many plants have it, recording unattended in triggered mode: sensors 1-3 over TCP,
// sensor 4 over TCP to a server that is not there, sensors 5-8 over serial lines on COM1..COM4.
// The TCP sensors keep COM port 1 in their unused serial settings, as users leave them.
class StationTest : public DropoutTest {
  protected:
    // Program sensors 1-3 are simulator sensors 1-3 (TCP), program sensors 5-8 simulator sensors
    // 4-7 (serial).
    static int SimNumber(int n) { return n <= 3 ? n : n - 1; }

    void SetUp() override {
        DropoutTest::SetUp();
        plant::Options unattended;
        unattended.record = true;
        plant::Configure(unattended);
        // What an unattended start answers when a sensor does not answer: go on without it.
        dialogs.confirmAnswers = {true, true, true, true, true, true, true, true};
    }
    void TearDown() override {
        plant::Configure({});
        DropoutTest::TearDown();
    }

    bool StartStation(double rateHz, std::map<int, kxsim::SensorFaults> faults = {}) {
        kxsim::SimulatorOptions o;
        o.tcpCount = 3;
        o.tcpBasePort = 0;
        o.serialCount = 4;
        o.autosendRateHz = rateHz;
        o.faults = std::move(faults);
        sim = std::make_unique<kxsim::Simulator>(o);
        QString error;
        if (!sim->start(&error) ||
            !sim->writeSerialPortsCfg(QString::fromStdString(dir.string()), 1, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        for (int n = 1; n <= 8; ++n) {
            SetName(n, "Sensor " + std::to_string(n));
            if (n == 4)
                UseTcp(n, kxtest::FreeLoopbackPort());
            else if (n < 4)
                UseTcp(n, sim->tcpPort(SimNumber(n)));
            else
                UseSerial(n, n - 4);
            if (n <= 4) rte::SetCtrlVal(Group(n), ui::SENSGROUPP_COMPORT, static_cast<unsigned short>(1));
        }
        SetRecording(2, 0, 1);
        return true;
    }
};

// Every time the link watch gave up on the unreachable TCP sensor 4 (its drop-out at the start and
// each failed try) it closed COM1, the port in its unused serial settings, which serial sensor 5
// was using: sensor 5 failed its autosend order at the start (every sensor stalled 3 s for it),
// came back, and was silent for the rest of the run once sensor 4's next try closed its port again.
TEST_F(StationTest, UnreachableTcpSensorLeavesTheSerialPortOfItsUnusedSettingsAlone) {
    ASSERT_TRUE(StartStation(50.0));
    clock.autoAdvance = 0;
    double loopStart = -1;
    rte::testing::Repeat(1, [&] {
        recording::RunState& r = recording::Run();
        if (!r.runExists) return !r.loopRan;
        if (r.loopRunning && loopStart < 0) loopStart = clock.t;
        // Sensor 4's tries come 1, 3, 7 and 15 s after the start of the loop.
        if (loopStart >= 0 && clock.t - loopStart > 20.0) {
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        clock.advance(0.01);
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);

    const std::string log = RunLog();
    EXPECT_EQ(Watch(4).attempt, 4) << log;
    EXPECT_NE(log.find("Sensor 4 (Sensor 4): try 4 failed: refused, or the server cannot be reached "
                       "(FailedToConnect, TCP 127.0.0.1:"),
              std::string::npos)
        << log;
    for (int n : {1, 2, 3, 5, 6, 7, 8}) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        const std::vector<int> seq = Sequence(n, SimNumber(n));
        const std::uint64_t sent = Counts(SimNumber(n)).measurementFramesSent;
        // Only the frames on their way when the run stopped may be missing.
        EXPECT_GE(seq.size() + 3, sent) << "recorded " << seq.size() << " of " << sent << " frames\n" << log;
        for (std::size_t i = 1; i < seq.size(); ++i)
            ASSERT_EQ(seq[i], seq[i - 1] + 1) << "line " << i << ": a gap";
        EXPECT_EQ(Watch(n).health.dropouts, 0u);
        EXPECT_EQ(log.find("Sensor " + std::to_string(n) + " (Sensor " + std::to_string(n) + "): drop-out"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Sensor " + std::to_string(n) + " (Sensor " + std::to_string(n) + "): silent"),
                  std::string::npos)
            << log;
    }
}

} // namespace
