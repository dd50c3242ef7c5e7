// The review window through its real widgets: a run opened from any of its files, zoomed with the
// wheel, a dragged range and keys down to single readings, the reading under the pointer, the
// events listed and marked, the statistics of the view (by the rule, worked out here), the view as
// PDF and CSV, a file that grows while it is shown, and bad input said by file and line while the
// rest of the run is shown and not one of the run's files is written.
#include "tests/common/AppFixture.h"
#include "tests/common/CrLfLines.h"
#include "tests/common/PdfText.h"

#include "engine/RangeChart.h"
#include "recording/OutputFormat.h"
#include "recording/RunReportFormat.h"
#include "review/ReviewWindow.h"
#include "sensors/LinkGaps.h"

#include <cmath>
#include <map>
#include <sstream>

namespace {

using namespace kxtest;
namespace fs = std::filesystem;

// The readings of sensor 1: a slow wave of delta E with two spikes, one line damaged.
constexpr int kReadings = 5000;
constexpr int kDamaged = 2000;
constexpr int kSpikeA = 1234, kSpikeB = 4321;
// The data file's lines before the first reading: title, empty, sensor, parameter, empty, titles.
constexpr int kHeaderLines = 6;

double DeltaE(int i) {
    if (i == kSpikeA) return 1.7;
    if (i == kSpikeB) return 2.2;
    return 0.2 + 0.001 * (i % 100);
}

std::string Time(int second) {
    const int s = 7 * 3600 + 9 * 60 + second;
    auto two = [](int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
    return two(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

class ReviewWindowTest : public AppTest {
  protected:
    fs::path run;
    rte::ScriptedDialogHost* host = &dialogs;

    void SetUp() override {
        AppTest::SetUp();
        review::RegisterReviewCallbacks();
        run = dir / "run";
        fs::create_directories(run);
    }
    void TearDown() override {
        review::CloseAllReviews();
        AppTest::TearDown();
    }

    std::string DataBytes(const std::string& name, int readings, bool damaged) {
        recording::HeaderInfo h;
        h.sensorName = name;
        h.parameterEnabled[0] = true;
        h.runTexts[0] = "B17";
        for (int j : {1, 2, 3, 7, 10})
            h.saveColumn[std::size_t(j - 1)] = true;
        h.columnTitles = {"CSX",   "CSY",    "CSI",    "Value 4", "Value 5", "Value 6", "delta E", "Int 8",
                          "Int 9", "Int 10", "Int 11", "Int 12",  "Int 13",  "Int 14",  "Int 15",  "Int 16"};
        std::string out;
        recording::AppendHeader(out, h);
        for (int i = 0; i < readings; ++i) {
            if (damaged && i == kDamaged) {
                out += "03-25-2014\t" + Time(i / 10) + "\t20.000\tbroken\r\n";
                continue;
            }
            const double reals[7] = {20.0 + 0.001 * (i % 7), 10.0, 50.0 + 0.01 * (i % 3), 0, 0, 0, DeltaE(i)};
            const std::int16_t ints[9] = {0, 0, std::int16_t(i % 30000)};
            recording::AppendDataLine(out, "03-25-2014", Time(i / 10), h.saveColumn, reals, ints);
        }
        return out;
    }

    std::string LogLine(int second, const std::string& text) {
        return "03-25-2014 " + Time(second) + "\t" + text + "\r\n";
    }

    std::string LogBytes(bool stopped) {
        recording::SensorSettings s{1, {20, 10, 50}, 1.0};
        sensors::LinkGap gap{
            .kind = sensors::GapKind::DropOut, .readingsBefore = 2500, .seconds = 2.5, .period = 0.1};
        gap.open = false;
        std::string log =
            LogLine(0, "Run started (triggered mode)") + LogLine(0, "Parameter 1: B17") +
            LogLine(0,
                    "Sensor 1 (Line A): TCP 127.0.0.1:10001, line check \"KX\", file /gone/B17_Line A.dat") +
            LogLine(0, "Sensor 2 (Line B): COM 12, line check \"KX\", file /gone/B17_Line B.dat") +
            LogLine(0, "Sensor 1 (Line A): " + recording::SettingsLogText(s, false)) +
            LogLine(0, "Sensor 2 (Line B): " + recording::SettingsLogText(s, false)) +
            LogLine(100, "Run paused") + LogLine(120, "Run continued") +
            LogLine(248, "Sensor 1 (Line A): drop-out: the connection was closed; next try in 1.0 s") +
            LogLine(250, "Sensor 1 (Line A): " + sensors::GapLogText(gap)) +
            LogLine(250,
                    "Sensor 1 (Line A): reconnected after 2.5 s (try 2), line check \"KX\"; autosend on");
        if (stopped) log += LogLine(500, "Run stopped");
        return log;
    }

    void MakeRun(bool stopped = true) {
        WriteFile(run / "B17_Line A.dat", DataBytes("Line A", kReadings, true));
        WriteFile(run / "B17_Line B.dat", DataBytes("Line B", 300, false));
        WriteFile(run / "B17_events.log", LogBytes(stopped));
    }

    int Open(const fs::path& file) {
        const int panel = review::OpenReview(file.string(), false);
        EXPECT_GT(panel, 0);
        EXPECT_TRUE(review::WaitUntilReady(panel, kWaitSeconds));
        rte::testing::ProcessPending();
        return panel;
    }

    std::string Shown(int panel, int control) { return rte::testing::ShownText(panel, control); }

    std::vector<std::string> Events(int panel) {
        int n = 0;
        rte::GetListItemCount(panel, ui::REVIEWP_EVENTS, &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            std::string label;
            rte::GetListItemLabel(panel, ui::REVIEWP_EVENTS, i, &label);
            out.push_back(label);
        }
        return out;
    }

    // Mean, min and max of delta E over readings [a, b) by the rule (the damaged line has none), as
    // the window shows them (delta E with one decimal more than a reading: three).
    struct Figures {
        std::string count, mean, min, max;
        double meanValue = 0;
    };
    static Figures Expected(int a, int b) {
        double sum = 0, lo = 1e9, hi = -1e9;
        int n = 0;
        for (int i = a; i < b; ++i) {
            if (i == kDamaged) continue;
            // The file holds three decimals; so do these values.
            const double v = std::round(DeltaE(i) * 1000) / 1000;
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++n;
        }
        auto fixed = [](double v) {
            std::ostringstream s;
            s.setf(std::ios::fixed);
            s.precision(3);
            s << v;
            return s.str();
        };
        return {std::to_string(n), fixed(sum / n), fixed(lo), fixed(hi), sum / n};
    }

    void ExpectStatistics(int panel, int a, int b) {
        ASSERT_TRUE(review::WaitForStatistics(panel, kWaitSeconds));
        const Figures f = Expected(a, b);
        EXPECT_EQ(Shown(panel, ui::REVIEWP_COUNT), f.count);
        // Shown with three decimals: the mean by the rule, rounded (a sum in another order may land
        // on the other side of a last digit's half).
        EXPECT_NEAR(std::stod(Shown(panel, ui::REVIEWP_MEAN)), f.meanValue, 0.0005 + 1e-9);
        EXPECT_EQ(Shown(panel, ui::REVIEWP_MIN), f.min);
        EXPECT_EQ(Shown(panel, ui::REVIEWP_MAX), f.max);
    }

    // The readings [from, to) the view shows.
    static void InView(const review::ViewRange& v, int* from, int* to) {
        *from = int(std::floor(v.first));
        *to = std::min(kReadings, int(std::ceil(v.last)));
    }
};

TEST_F(ReviewWindowTest, OpensFromAnyFileOfTheRunWithTheWholeRunItsEventsAndStatistics) {
    MakeRun();
    WriteFile(run / "B17_Run statistics.csv", "Sensor,Name\r\n");
    for (const char* from : {"B17_Line B.dat", "B17_events.log", "B17_Run statistics.csv"}) {
        SCOPED_TRACE(from);
        const int panel = Open(run / from);
        // The run's first sensor, all its readings (the damaged line among them), from the run's folder.
        EXPECT_EQ(review::ReviewSensor(panel), 1);
        EXPECT_EQ(review::ReviewReadings(panel), std::uint64_t(kReadings));
        EXPECT_EQ(review::ReviewView(panel), review::WholeRun(kReadings));
        EXPECT_NE(Shown(panel, ui::REVIEWP_VIEW).find("Readings 1 to 5 000 of 5 000 (the whole run)"),
                  std::string::npos)
            << Shown(panel, ui::REVIEWP_VIEW);
        EXPECT_NE(Shown(panel, ui::REVIEWP_RUN)
                      .find("Run \"B17\" in " + run.string() + "     Start 03-25-2014 07:09:00"),
                  std::string::npos)
            << Shown(panel, ui::REVIEWP_RUN);
        ExpectStatistics(panel, 0, kReadings);
        EXPECT_EQ(Shown(panel, ui::REVIEWP_STATSLABEL), "Statistics of the whole run");
        // Two spikes above the tolerance of 1.
        EXPECT_EQ(Shown(panel, ui::REVIEWP_OUT), "2 (0.0 %)");
        // The damaged line, by file and line, and the log's events.
        const std::string damaged = (run / "B17_Line A.dat").string() + ", line " +
                                    std::to_string(kHeaderLines + kDamaged + 1) + ": value 2 (CSY)";
        EXPECT_NE(Shown(panel, ui::REVIEWP_PROBLEM).find(damaged), std::string::npos)
            << Shown(panel, ui::REVIEWP_PROBLEM);
        const std::vector<std::string> events = Events(panel);
        ASSERT_GE(events.size(), 12u);
        EXPECT_NE(events[0].find(damaged), std::string::npos) << events[0];
        bool gap = false;
        for (const std::string& e : events)
            gap =
                gap || e.find("[1] Sensor 1 (Line A): gap: drop-out after reading 2500") != std::string::npos;
        EXPECT_TRUE(gap);
        rte::testing::UserClosePanel(panel);
        EXPECT_EQ(review::ReviewCount(), 0);
    }
}

TEST_F(ReviewWindowTest, ZoomsWithTheWheelARangeAndKeysDownToSingleReadings) {
    MakeRun();
    const int panel = Open(run / "B17_Line A.dat");
    const int chart = ui::REVIEWP_CHART;
    // The wheel zooms in around the pointer: the reading under it stays under it.
    review::ViewRange before = review::ReviewView(panel);
    ASSERT_EQ(rte::testing::UserWheel(panel, chart, 0.25, 3), 0);
    review::ViewRange after = review::ReviewView(panel);
    EXPECT_NEAR(after.Width(), before.Width() * std::pow(0.8, 3), 1.0);
    EXPECT_NEAR(after.first + 0.25 * after.Width(), before.first + 0.25 * before.Width(), 1.0);
    // A dragged range is shown alone.
    before = after;
    ASSERT_EQ(rte::testing::UserDragRange(panel, chart, 0.2, 0.6), 0);
    after = review::ReviewView(panel);
    EXPECT_NEAR(after.first, before.first + 0.2 * before.Width(), before.Width() / 500);
    EXPECT_NEAR(after.last, before.first + 0.6 * before.Width(), before.Width() / 500);
    int a = 0, b = 0;
    InView(after, &a, &b);
    ExpectStatistics(panel, a, b);
    // Down to single readings with the wheel.
    for (int i = 0; i < 60 && review::ReviewView(panel).Width() > 40; ++i)
        rte::testing::UserWheel(panel, chart, 0.5, 1);
    const review::ViewRange narrow = review::ReviewView(panel);
    ASSERT_LE(narrow.Width(), 40.0);
    EXPECT_NE(Shown(panel, ui::REVIEWP_VIEW).find("single readings"), std::string::npos);
    // The reading under the pointer: its number, line, time and values as the file has them.
    rte::testing::UserPointAt(panel, chart, 0.5, 0);
    const int reading = int(std::floor(narrow.first + 0.5 * narrow.Width()));
    const std::string shown = Shown(panel, ui::REVIEWP_READING);
    EXPECT_NE(shown.find("(line "), std::string::npos) << shown;
    EXPECT_NE(shown.find("03-25-2014 " + Time(reading / 10)), std::string::npos) << shown;
    std::ostringstream de;
    de.setf(std::ios::fixed);
    de.precision(3);
    de << DeltaE(reading);
    EXPECT_NE(shown.find("\xCE\x94"
                         "E " +
                         de.str()),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("a* 20.00"), std::string::npos) << shown;
    InView(narrow, &a, &b);
    ExpectStatistics(panel, a, b);
    // Keys: a page to the right, then Home for the whole run.
    rte::testing::UserKey(panel, chart, "PgDown");
    EXPECT_NEAR(review::ReviewView(panel).first, narrow.last, 1e-6);
    rte::testing::UserKey(panel, chart, "Home");
    EXPECT_EQ(review::ReviewView(panel), review::WholeRun(kReadings));
    // Panning with the right button keeps the width.
    rte::testing::UserDragRange(panel, chart, 0.4, 0.5);
    before = review::ReviewView(panel);
    rte::testing::UserPan(panel, chart, -0.3);
    after = review::ReviewView(panel);
    EXPECT_NEAR(after.Width(), before.Width(), 1e-6);
    EXPECT_NEAR(after.first - before.first, 0.3 * before.Width(), before.Width() / 100);
    // The buttons do what the keys do.
    rte::testing::UserClick(panel, ui::REVIEWP_WHOLE);
    EXPECT_EQ(review::ReviewView(panel), review::WholeRun(kReadings));
    rte::testing::UserClick(panel, ui::REVIEWP_ZOOMIN);
    EXPECT_DOUBLE_EQ(review::ReviewView(panel).Width(), kReadings / 2.0);
}

TEST_F(ReviewWindowTest, AnEventChosenInTheListIsShownOnItsSensorsAxis) {
    MakeRun();
    const int panel = Open(run / "B17_events.log");
    const std::vector<std::string> events = Events(panel);
    int gap = -1;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].find("gap: drop-out after reading 2500") != std::string::npos) gap = int(i);
    ASSERT_GE(gap, 0);
    ASSERT_EQ(rte::testing::UserSelectListItem(panel, ui::REVIEWP_EVENTS, gap), 0);
    const review::ViewRange v = review::ReviewView(panel);
    EXPECT_LT(v.Width(), kReadings / 2.0);
    EXPECT_NEAR((v.first + v.last) / 2, 2500.0, 1.0);
    // Choosing the other sensor shows its readings.
    ASSERT_EQ(rte::testing::UserSelectListItem(panel, ui::REVIEWP_SENSORS, 1), 0);
    EXPECT_EQ(review::ReviewSensor(panel), 2);
    EXPECT_EQ(review::ReviewReadings(panel), 300u);
}

TEST_F(ReviewWindowTest, ThePdfAndTheCsvOfTheView) {
    MakeRun();
    const int panel = Open(run / "B17_Line A.dat");
    rte::testing::UserDragRange(panel, ui::REVIEWP_CHART, 0.2, 0.4); // readings 1001 to 2000
    const review::ViewRange v = review::ReviewView(panel);
    int a = 0, b = 0;
    InView(v, &a, &b);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    // Not over a file of the run: refused, nothing written.
    const std::string data = ReadFile(run / "B17_Line A.dat");
    dialogs.fileAnswers.push_back({1, (run / "B17_Line A.dat").string()});
    rte::testing::UserClick(panel, ui::REVIEWP_CSV);
    EXPECT_EQ(ReadFile(run / "B17_Line A.dat"), data);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown.back().text.find("That is a file of the run"), std::string::npos);

    dialogs.fileAnswers.push_back({2, (out / "view.pdf").string()});
    rte::testing::UserClick(panel, ui::REVIEWP_PDF);
    ASSERT_TRUE(fs::exists(out / "view.pdf")) << dialogs.shown.back().text;
    const Figures f = Expected(a, b);
    std::string text = PageText(out / "view.pdf");
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    for (const std::string& want :
         {std::string("RunReview"), std::string("Sensor1:LineA"),
          "Readings" + std::to_string(a + 1) + "to" + std::to_string(b) + "of5000", "Readings:" + f.count,
          "MaxdeltaE:" + f.max, "MindeltaE:" + f.min, std::string("Tolerance:1.00")})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    dialogs.fileAnswers.push_back({2, (out / "view.csv").string()});
    rte::testing::UserClick(panel, ui::REVIEWP_CSV);
    const std::vector<std::string> lines = SplitLines(ReadFile(out / "view.csv"));
    ASSERT_EQ(lines.size(), std::size_t(b - a + 1));
    EXPECT_EQ(lines[0], "Reading,Date,Time,\"CSX\",\"CSY\",\"CSI\",\"delta E\",\"Int 10\"");
    const std::vector<std::string> fileLines = SplitLines(data);
    for (int i : {a, (a + b) / 2, b - 1}) {
        std::string want = fileLines[std::size_t(kHeaderLines + i)];
        std::replace(want.begin(), want.end(), '\t', ',');
        want.pop_back(); // the trailing tab
        EXPECT_EQ(lines[std::size_t(i - a + 1)], std::to_string(i + 1) + "," + want);
    }
}

TEST_F(ReviewWindowTest, ARunStillRecordedIsFollowedAsItsFilesGrow) {
    // The window looks for more on its timer by the engine's clock: here only when the test says.
    rte::ScopedClock fake(clock);
    MakeRun(false);
    // The last line is being written.
    std::string bytes = DataBytes("Line A", kReadings, true);
    const std::string whole = bytes;
    bytes.resize(bytes.size() - 9);
    WriteFile(run / "B17_Line A.dat", bytes);
    const int panel = Open(run / "B17_Line A.dat");
    EXPECT_EQ(review::ReviewReadings(panel), std::uint64_t(kReadings - 1));
    EXPECT_NE(Shown(panel, ui::REVIEWP_VIEW).find("being recorded"), std::string::npos);
    bool told = false;
    for (const std::string& e : Events(panel))
        told = told || e.find("line " + std::to_string(kHeaderLines + kReadings) +
                              ": the last line is not complete yet") != std::string::npos;
    EXPECT_TRUE(told);
    // The rest of the line and 100 more readings come; the whole run stays whole.
    std::ofstream(run / "B17_Line A.dat", std::ios::binary | std::ios::app)
        << whole.substr(bytes.size()) << DataBytes("Line A", kReadings + 100, true).substr(whole.size());
    std::ofstream(run / "B17_events.log", std::ios::binary | std::ios::app) << LogLine(600, "Run paused");
    review::FollowNow(panel);
    EXPECT_EQ(review::ReviewReadings(panel), std::uint64_t(kReadings + 100));
    EXPECT_EQ(review::ReviewView(panel), review::WholeRun(kReadings + 100));
    EXPECT_NE(Events(panel).back().find("Run paused"), std::string::npos);
    // The statistics follow too: the new readings counted in the order they came.
    ASSERT_TRUE(review::WaitForStatistics(panel, kWaitSeconds));
    EXPECT_EQ(Shown(panel, ui::REVIEWP_COUNT), std::to_string(kReadings + 100 - 1));

    // On its own, by the window's timer: half a second after it last looked, it looks again.
    const std::string grown = DataBytes("Line A", kReadings + 300, true);
    std::ofstream(run / "B17_Line A.dat", std::ios::binary | std::ios::app)
        << grown.substr(DataBytes("Line A", kReadings + 100, true).size());
    std::ofstream(run / "B17_events.log", std::ios::binary | std::ios::app) << LogLine(700, "Run stopped");
    rte::testing::ProcessPending();
    EXPECT_EQ(review::ReviewReadings(panel), std::uint64_t(kReadings + 100));
    clock.advance(0.6);
    EXPECT_TRUE(
        PumpEventsUntil([&] { return review::ReviewReadings(panel) == std::uint64_t(kReadings + 300); }));
    EXPECT_EQ(review::ReviewView(panel), review::WholeRun(kReadings + 300));
    EXPECT_TRUE(
        PumpEventsUntil([&] { return Events(panel).back().find("Run stopped") != std::string::npos; }));
    EXPECT_EQ(Shown(panel, ui::REVIEWP_VIEW).find("being recorded"), std::string::npos)
        << Shown(panel, ui::REVIEWP_VIEW);
}

TEST_F(ReviewWindowTest, BadInputIsSaidByFileAndLineAndTheRestOfTheRunIsShownUntouched) {
    // Sensor 1 with a damaged line and a cut last line; sensor 2's file is missing; sensor 3's is
    // empty; sensor 4's is another program's; sensor 5's has columns this program does not write.
    std::string a = DataBytes("Line A", kReadings, true);
    a += "03-25-2014\t08:00:00\t20.0";
    WriteFile(run / "B17_Line A.dat", a);
    WriteFile(run / "B17_Line C.dat", "");
    WriteFile(run / "B17_Line D.dat", "Date;Time;L;a;b\r\n1;2;3;4;5\r\n");
    WriteFile(run / "B17_Line E.dat",
              "\tData Monitoring Results \r\n\r\nSensor:\tLine E\r\n\r\nDATE\tTIME\tHue\tChroma\t\r\n"
              "03-25-2014\t07:09:00\t1.0\t2.0\t\r\n");
    std::string log = LogBytes(true);
    for (int n : {3, 4, 5})
        log += LogLine(0, "Sensor " + std::to_string(n) + " (Line " + char('A' + n - 1) +
                              "): TCP, line check \"KX\", file /gone/B17_Line " + char('A' + n - 1) + ".dat");
    WriteFile(run / "B17_events.log", log);
    // What the run's folder holds, byte for byte, before the review.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(run))
        before[e.path().filename().string()] = ReadFile(e.path());

    const int panel = Open(run / "B17_events.log");
    EXPECT_EQ(review::ReviewSensor(panel), 1);
    EXPECT_EQ(review::ReviewReadings(panel), std::uint64_t(kReadings));
    const std::vector<std::string> events = Events(panel);
    auto said = [&](const std::string& what) {
        for (const std::string& e : events)
            if (e.find(what) != std::string::npos) return true;
        ADD_FAILURE() << "not said: " << what;
        return false;
    };
    const std::string file = (run / "B17_Line ").string();
    said(file + "A.dat, line " + std::to_string(kHeaderLines + kDamaged + 1) +
         ": value 2 (CSY), \"broken\", is no number");
    said(file + "A.dat, line " + std::to_string(kHeaderLines + kReadings + 1) +
         ": the last line is cut short");
    said(file + "B.dat: the data file of Sensor 2 (Line B), which the run's log names, is missing");
    said(file + "C.dat: the file is empty (0 bytes)");
    said(file + "D.dat, line 1: no data file of KALORIX Monitoring: line 1 is \"Date;Time;L;a;b\"");
    said(file + "E.dat, line 5: column 1, \"Hue\", is no column KALORIX Monitoring writes");
    said(file + "E.dat, line 5: the file has neither delta E nor the colour values");
    // The rest of the run: sensor 1 whole, and the statistics of its good lines.
    ExpectStatistics(panel, 0, kReadings);
    // A sensor without a readable file shows that it has nothing to show.
    ASSERT_EQ(rte::testing::UserSelectListItem(panel, ui::REVIEWP_SENSORS, 1), 0);
    EXPECT_EQ(Shown(panel, ui::REVIEWP_VIEW), "No readings to show");
    rte::testing::UserClosePanel(panel);

    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(run))
        after[e.path().filename().string()] = ReadFile(e.path());
    EXPECT_EQ(after, before);
}

// A file chosen alone that gives no readings: the window says why, by file and line, and that it has
// nothing to show (not that it is still reading); nothing is written beside the file.
TEST_F(ReviewWindowTest, AFileAloneWithoutReadingsSaysWhyInsteadOfReadingForever) {
    struct Case {
        const char* name;
        std::string bytes; // empty: no file at all
        std::string said;
    };
    const std::vector<Case> cases = {
        {"empty.dat", "\x01", ": the file is empty (0 bytes)"},
        {"notes.txt", "#include <cstdio>\nint main() {}\n", ", line 1: no data file of KALORIX Monitoring"},
        {"gone.dat", "", ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = run / c.name;
        if (c.bytes == "\x01")
            WriteFile(file, "");
        else if (!c.bytes.empty())
            WriteFile(file, c.bytes);
        const auto before = std::distance(fs::directory_iterator(run), fs::directory_iterator());
        const int panel = Open(file);
        EXPECT_EQ(Shown(panel, ui::REVIEWP_VIEW), "No readings to show");
        EXPECT_NE(Shown(panel, ui::REVIEWP_PROBLEM).find(file.string() + c.said), std::string::npos)
            << Shown(panel, ui::REVIEWP_PROBLEM);
        rte::testing::UserClosePanel(panel);
        EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), before);
    }
}

// The main window's View menu ends with the review; a run is looked at while the main window goes on.
TEST_F(ReviewWindowTest, TheViewMenuOpensAReviewBesideTheMainWindow) {
    ASSERT_EQ(Start(), 0);
    MakeRun();
    dialogs.fileAnswers.push_back({1, (run / "B17_Line A.dat").string()});
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_VIEW_REVIEW), 0);
    ASSERT_EQ(review::ReviewCount(), 1);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    // The main window still takes its menus.
    EXPECT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_VIEW_ALL), 0);
    int shown = 0;
    rte::GetPanelAttribute(ui::Panels().PAGEP[2], rte::ATTR_PANEL_VISIBLE, &shown);
    EXPECT_EQ(shown, 1);
}

} // namespace
