// A run's log read back (its events, settings and gaps, figures exact), and a run's files found from
// any one of them: numbered unattended runs, sensor names with underscores, a file of another
// program, an empty file, a data file the log names but that is missing, no log at all.
#include "recording/OutputFormat.h"
#include "recording/RunReportFormat.h"
#include "review/EventLog.h"
#include "review/RunFiles.h"
#include "sensors/LinkGaps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each gap and settings record goes out as log text and is read back, and the doubles are compared
// with EXPECT_EQ, without tolerance. The text must therefore carry enough digits to give back the
// very same double; a shorter number format would fail here.
TEST(ReviewRunLog, GapAndSettingsLinesGiveBackTheirFiguresExactly) {
    // The figures are chosen to be hard to write: 3.0000000001 is lost with fewer than eleven
    // significant digits, and 2.0 / 3.0 has no finite decimal form. The rows also mix both kinds,
    // interval and frame timing, a period of 0 and a gap ended by a frame.
    std::vector<sensors::LinkGap> gaps = {
        {.kind = sensors::GapKind::DropOut, .readingsBefore = 16, .seconds = 1.0, .period = 0.125},
        {.kind = sensors::GapKind::Silence,
         .readingsBefore = 32,
         .seconds = 3.0000000001,
         .period = 0.125,
         .endedByFrame = true},
        {.kind = sensors::GapKind::DropOut,
         .readingsBefore = 7,
         .seconds = 12.5,
         .interval = true,
         .cycles = 2},
        {.kind = sensors::GapKind::Silence, .readingsBefore = 1, .seconds = 2.0 / 3.0, .period = 0.0},
    };
    for (sensors::LinkGap g : gaps) {
        // g is a copy, so closing it here leaves the table as it was for the exact text check
        // after the loop.
        g.open = false;
        const std::string text = sensors::GapLogText(g);
        sensors::LinkGap back;
        ASSERT_TRUE(sensors::GapFromLogText(text, &back)) << text;
        EXPECT_EQ(back.kind, g.kind) << text;
        EXPECT_EQ(back.readingsBefore, g.readingsBefore) << text;
        EXPECT_EQ(back.seconds, g.seconds) << text;
        EXPECT_EQ(back.interval, g.interval) << text;
        EXPECT_EQ(back.period, g.period) << text;
        EXPECT_EQ(back.cycles, g.cycles) << text;
        EXPECT_EQ(back.endedByFrame, g.endedByFrame) << text;
        EXPECT_EQ(back.Missed(), g.Missed()) << text;
    }
    // The wording is fixed to the letter because the reader parses it. The count: 3 s hold 24
    // periods of 0.125 s, and the frame that ended the silence is one of those, which leaves 23
    // missed.
    EXPECT_EQ(
        sensors::GapLogText(gaps[1]),
        "gap: silence after reading 32, 3.0000000001 s, frame period 0.125 s, ended by a frame: about 23 "
        "readings missed");
    // A reading number that does not parse makes the whole line no gap, although its beginning
    // fits.
    sensors::LinkGap none;
    EXPECT_FALSE(sensors::GapFromLogText("gap: drop-out after reading x", &none));

    // In doubles 0.1 + 0.2 is not 0.3 but 0.30000000000000004, so this set value needs all 17
    // significant digits to come back unchanged, while 359.0 is written without a decimal point.
    recording::SensorSettings s{3, {12.5, 359.0, 0.1 + 0.2}, 1.5};
    recording::SensorSettings back;
    bool atStop = false;
    const std::string text = recording::SettingsLogText(s, true);
    EXPECT_EQ(
        text,
        "settings at the stop: colour space L*C*h*, set values 12.5 359 0.30000000000000004, tolerance 1.5");
    // atStop starts as false, so the true expected next can come only from the words "at the stop"
    // in the text.
    ASSERT_TRUE(recording::SettingsFromLogText(text, &back, &atStop));
    EXPECT_TRUE(atStop);
    EXPECT_EQ(back.colourSpace, 3);
    EXPECT_EQ(back.setValues, s.setValues);
    EXPECT_EQ(back.tolerance, 1.5);
    // The line is well formed except for a colour space name the reader does not know, and that
    // alone must refuse it.
    EXPECT_FALSE(recording::SettingsFromLogText(
        "settings: colour space Munsell, set values 1 2 3, tolerance 1", &back, &atStop));
}

TEST(ReviewRunLog, EventsSettingsAndGapsOfARun) {
    // Sensor 1's name has brackets of its own, so the name does not end at the first closing
    // bracket: "Sensor 1 (Line (A)): " must give "Line (A)". The last line has no line end, as
    // when the log is read while it is being written.
    const std::string log =
        "03-25-2014 14:07:00\tRun started (triggered mode)\r\n"
        "03-25-2014 14:07:00\tParameter 1: B17\r\n"
        "03-25-2014 14:07:00\tParameter 6: Shift = 2\r\n"
        "03-25-2014 14:07:00\tSensor 1 (Line (A)): TCP 127.0.0.1:10001, line check \"KX\", file /d/B17_Line "
        "(A).dat\r\n"
        "03-25-2014 14:07:00\tSensor 2 (Line B): COM 12 (/dev/pts/3), line check \"KX\", file data/B17_Line "
        "B.dat\r\n"
        "03-25-2014 14:07:00\tSensor 1 (Line (A)): settings: colour space L*a*b*, set values 20 10 50, "
        "tolerance 1\r\n"
        "03-25-2014 14:07:00\tSensor 2 (Line B): settings: colour space x y Y, set values 0.3 0.3 50, "
        "tolerance 0.01\r\n"
        "03-25-2014 14:07:02\tSensor 1 (Line (A)): drop-out: the connection was closed; next try in 1.0 s\r\n"
        "03-25-2014 14:07:03\tSensor 1 (Line (A)): gap: drop-out after reading 16, 1 s, frame period 0.125 "
        "s: about 8 "
        "readings missed\r\n"
        "03-25-2014 14:07:03\tSensor 1 (Line (A)): reconnected after 1.0 s (try 1), line check \"KX\"; "
        "autosend on\r\n"
        "03-25-2014 14:07:04\tRun paused\r\n"
        "garbage without a stamp\r\n"
        "03-25-2014 14:07:05\tRun continued\r\n"
        "03-25-2014 14:07:06\tSensor 2 (Line B): silent: no frame for 2.1 s; line check in 1.0 s\r\n"
        "03-25-2014 14:07:09\tSensor 2 (Line B): gap: silence after reading 32, 3 s, frame period 0.125 s, "
        "ended by a "
        "frame: about 23 readings missed\r\n"
        "03-25-2014 14:07:09\tSensor 2 (Line B): frames again after 3.0 s of silence\r\n"
        "03-25-2014 14:07:10\tRun stopped\r\n"
        "03-25-2014 14:07:10\tSensor 1 (Line (A)): good frames 52, bad header CRCs 0\r\n"
        "03-25-2014 14:07:10\tSensor 1 (Line (A)): settings at the stop: colour space L*a*b*, set values "
        "20.5 10 50, "
        "tolerance 1\r\n"
        "03-25-2014 14:07:11\tSensor 2 (Line B): drop-ou"; // being written
    // The unfinished last line must leave no trace: it is no problem, no event and no second gap
    // of sensor 2.
    const review::RunLogContents c = review::ReadRunLog(log, "x_events.log");
    EXPECT_TRUE(c.started);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.start, "03-25-2014 14:07:00");
    EXPECT_EQ(c.stop, "03-25-2014 14:07:10");
    // A parameter line comes back without its stamp and with a tab in place of the space after the
    // colon; the text behind it, "Shift = 2", stays as it is.
    EXPECT_EQ(c.parameterLines, (std::vector<std::string>{"Parameter 1:\tB17", "Parameter 6:\tShift = 2"}));
    ASSERT_EQ(c.problems.size(), 1u);
    EXPECT_EQ(c.problems[0].line, 12u);
    // The sensors sit at their number minus one, so sensor 1 is at index 0.
    const review::LogSensor& a = c.sensors[0];
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.name, "Line (A)");
    EXPECT_EQ(a.file, "/d/B17_Line (A).dat");
    EXPECT_TRUE(a.settingsKnown);
    EXPECT_TRUE(a.settingsAtStop);
    // The settings at the stop come after "Run stopped" and still count: they replace those of the
    // start, so the first set value is 20.5 and not 20.
    EXPECT_EQ(a.settings.setValues[0], 20.5);
    EXPECT_TRUE(a.gapsKnown);
    // The drop-out line and the gap line a second later tell of the same break, so they count
    // once. Its 1 s at a period of 0.125 s makes 8 missed readings.
    EXPECT_EQ(a.gaps.DropOuts(), 1u);
    EXPECT_EQ(a.gaps.Seconds(), 1.0);
    EXPECT_EQ(a.gaps.Missed(), 8);
    const review::LogSensor& b = c.sensors[1];
    EXPECT_EQ(b.file, "data/B17_Line B.dat");
    // 0 is a real colour space here, x y Y, so it must not be taken for missing settings.
    EXPECT_EQ(b.settings.colourSpace, 0);
    EXPECT_FALSE(b.settingsAtStop);
    // Three lines belong to this silence (silent, gap, frames again), yet it counts once and one
    // gap is kept.
    EXPECT_EQ(b.gaps.Silences(), 1u);
    EXPECT_EQ(b.gaps.Missed(), 23);
    ASSERT_EQ(b.gaps.Kept().size(), 1u);
    EXPECT_EQ(b.gaps.Kept()[0].readingsBefore, 32u);
    // A sensor the log does not name keeps its place in the array with number 0.
    EXPECT_EQ(c.sensors[2].number, 0);
    // Every line with a stamp is an event, each of its kind.
    std::vector<review::EventKind> kinds;
    for (const review::Event& e : c.events)
        kinds.push_back(e.kind);
    using K = review::EventKind;
    // The order is that of the log: 19 complete lines less the one without a stamp give 18 events.
    // A new kind of line or a changed wording shows up here as a shifted or different entry.
    EXPECT_EQ(kinds, (std::vector<K>{K::RunStarted, K::Parameter, K::Parameter, K::SensorLink, K::SensorLink,
                                     K::Settings, K::Settings, K::DropOut, K::Gap, K::Reconnected, K::Paused,
                                     K::Continued, K::Silent, K::Gap, K::FramesAgain, K::RunStopped,
                                     K::LinkHealth, K::Settings}));
    // Event 8 is sensor 1's gap line, and its reading is the 16 of "after reading 16". Event 10 is
    // the pause, which concerns the whole run and so has sensor 0.
    EXPECT_EQ(c.events[8].reading, 16);
    EXPECT_EQ(c.events[8].sensor, 1);
    EXPECT_EQ(c.events[10].sensor, 0);
}

// A run whose log ends in the middle of a drop-out (a power cut): the drop-out counts, its length is
// not known.
TEST(ReviewRunLog, ADropOutWithoutItsGapLineCountsAsOpen) {
    const std::string log =
        "03-25-2014 14:07:00\tRun started (interval mode, every 1 s)\r\n"
        "03-25-2014 14:07:00\tSensor 1 (A): settings: colour space L*a*b*, set values 0 0 0, tolerance 1\r\n"
        "03-25-2014 14:07:02\tSensor 1 (A): drop-out: no answer to an order; next try in 1.0 s\r\n";
    const review::RunLogContents c = review::ReadRunLog(log, "x");
    EXPECT_FALSE(c.stopped);
    // The drop-out line alone opens the gap. Its seconds stay 0, for the "1.0 s" in that line is
    // the wait until the next try and not a length.
    EXPECT_EQ(c.sensors[0].gaps.DropOuts(), 1u);
    EXPECT_TRUE(c.sensors[0].gaps.Open());
    EXPECT_EQ(c.sensors[0].gaps.Seconds(), 0.0);
}

// Gives each test an empty folder of its own for small run files. The process number in its name
// keeps test programs that run at the same time apart.
class ReviewRunFiles : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kx-runfiles-" + std::to_string(::getpid()));
        // Clears what an aborted earlier process with the same number may have left; a stray file
        // would be found as part of a run.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps each \r\n as written, and the temporary stream closes at the end of
        // the statement, so the file is complete before it is read.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Writes a real header with the sensor's name and one reading that has just the delta E
    // column. File name and header name are given separately, so that a test can let them
    // disagree.
    void DataFile(const std::string& name, const std::string& sensor) {
        recording::HeaderInfo h;
        h.sensorName = sensor;
        h.saveColumn[6] = true;
        h.columnTitles[6] = "delta E";
        std::string bytes;
        recording::AppendHeader(bytes, h);
        Write(name, bytes + "03-25-2014\t14:07:09\t0.100\t\r\n");
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(ReviewRunFiles, FromAnyFileOfARunWithItsLog) {
    DataFile("B17_Line A.dat", "Line A");
    DataFile("B17_Line_2.dat", "Line_2");   // a name with an underscore and a digit: not a run number
    DataFile("B17_Line A_2.dat", "Line A"); // the next run's
    // The sensor numbers 3 and 5 differ from the places 1 and 2, which tells numbers read from the
    // log from counted ones. The recorded folder does not hold the files, as after a run was
    // moved.
    Write(
        "B17_events.log",
        "03-25-2014 14:07:00\tRun started (triggered mode)\r\n"
        "03-25-2014 14:07:00\tSensor 3 (Line A): TCP, line check \"KX\", file /elsewhere/B17_Line A.dat\r\n"
        "03-25-2014 14:07:00\tSensor 5 (Line_2): TCP, line check \"KX\", file /elsewhere/B17_Line_2.dat\r\n");
    Write("B17_Run statistics.csv", "Sensor,Name,Colour space\r\n");
    for (const char* from :
         {"B17_Line A.dat", "B17_Line_2.dat", "B17_events.log", "B17_Run statistics.csv"}) {
        SCOPED_TRACE(from);
        const review::RunFiles f = review::FindRunFiles(P(from));
        // The text behind << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(f.problems.empty()) << review::ProblemText(f.problems.front());
        // The prefix is the full path up to and including the underscore, and the number is what
        // follows the rest of the name: empty for the first run, "_2" for the second. The log's
        // path is prefix, "events", number and ".log".
        EXPECT_EQ(f.prefix, P("B17_"));
        EXPECT_EQ(f.number, "");
        EXPECT_EQ(f.PathOf(review::Sibling::Log), P("B17_events.log"));
        EXPECT_TRUE(f.Present(review::Sibling::Log));
        EXPECT_TRUE(f.Present(review::Sibling::Statistics));
        EXPECT_FALSE(f.Present(review::Sibling::Report));
        // In the run's folder as it is now, with the numbers the log gives.
        ASSERT_EQ(f.data.size(), 2u);
        EXPECT_EQ(f.data[0].number, 3);
        EXPECT_EQ(f.data[0].path, P("B17_Line A.dat"));
        EXPECT_EQ(f.data[0].recordedPath, "/elsewhere/B17_Line A.dat");
        EXPECT_EQ(f.data[1].number, 5);
        EXPECT_EQ(f.data[1].path, P("B17_Line_2.dat"));
        EXPECT_FALSE(f.numbersGuessed);
    }
}

// Without a log, the sensor name in each header decides where the name ends and the run number
// begins. "B17_Line_2.dat" with sensor "Line_2" has no number left over, while "B17_Line B_2.dat"
// with sensor "Line B" leaves "_2".
TEST_F(ReviewRunFiles, NumberedRunWithoutLogFoundByTheHeadersOfItsFiles) {
    DataFile("B17_Line A.dat", "Line A");
    DataFile("B17_Line A_2.dat", "Line A");
    DataFile("B17_Line B_2.dat", "Line B");
    DataFile("B17_Line_2.dat", "Line_2"); // run 1's, not run 2's
    // The name would fit run 2, but there is no header to confirm it, so the file is left out.
    Write("B17_Other_2.dat", "not a data file\r\n");
    Write("B17_Run report_2.pdf", "%PDF-1.4");
    const review::RunFiles f = review::FindRunFiles(P("B17_Run report_2.pdf"));
    EXPECT_EQ(f.prefix, P("B17_"));
    EXPECT_EQ(f.number, "_2");
    // The path is worked out from prefix and number even though there is no such file; Present
    // tells the two apart.
    EXPECT_EQ(f.PathOf(review::Sibling::Log), P("B17_events_2.log"));
    EXPECT_FALSE(f.Present(review::Sibling::Log));
    ASSERT_EQ(f.data.size(), 2u);
    // A directory listing has no fixed order, so the result must be sorted for these places, and
    // the guessed numbers 1 and 2, to hold.
    EXPECT_EQ(f.data[0].path, P("B17_Line A_2.dat"));
    EXPECT_EQ(f.data[1].path, P("B17_Line B_2.dat"));
    EXPECT_TRUE(f.numbersGuessed);
    EXPECT_EQ(f.data[0].number, 1);
    EXPECT_EQ(f.data[1].number, 2);
    // From one of its data files: the same run.
    const review::RunFiles g = review::FindRunFiles(P("B17_Line B_2.dat"));
    EXPECT_EQ(g.number, "_2");
    EXPECT_EQ(g.data.size(), 2u);
}

TEST_F(ReviewRunFiles, FilesThatAreNoRunsAreSaidByNameAndLine) {
    Write("empty.dat", "");
    Write("table.csv", "a,b,c\r\n1,2,3\r\n");
    DataFile("renamed.dat", "Line A");
    DataFile("B17_Line A.dat", "Line A");
    // Sensor 2 stands before sensor 1 here, and the data files are still expected in the order of
    // their numbers.
    Write("B17_events.log",
          "03-25-2014 14:07:00\tSensor 2 (Line B): TCP, line check \"KX\", file /x/B17_Line B.dat\r\n"
          "03-25-2014 14:07:00\tSensor 1 (Line A): TCP, line check \"KX\", file /x/B17_Line A.dat\r\n");
    struct Case {
        std::string file;
        std::string want;
    };
    // The last file asked for is itself good; the problem concerns its missing neighbour, which
    // the log names.
    for (const Case& c : std::vector<Case>{
             {"empty.dat", "empty.dat: the file is empty (0 bytes)"},
             {"table.csv", "table.csv, line 1: no data file of KALORIX Monitoring: line 1 is \"a,b,c\""},
             {"renamed.dat", "renamed.dat: the file's name does not end in its sensor's name \"Line A\""},
             {"missing.dat", "missing.dat: the file does not exist"},
             {"B17_Line A.dat",
              "B17_Line B.dat: the data file of Sensor 2 (Line B), which the run's log names, is missing"},
         }) {
        SCOPED_TRACE(c.file);
        const review::RunFiles f = review::FindRunFiles(P(c.file));
        ASSERT_FALSE(f.problems.empty());
        // Searched as a part of the text, because the test's folder stands before the file name.
        EXPECT_NE(review::ProblemText(f.problems[0]).find(c.want), std::string::npos)
            << review::ProblemText(f.problems[0]);
    }
    // The missing sensor is kept, the rest of the run found.
    const review::RunFiles f = review::FindRunFiles(P("B17_Line A.dat"));
    ASSERT_EQ(f.data.size(), 2u);
    EXPECT_EQ(f.data[0].number, 1);
    EXPECT_TRUE(f.data[0].present);
    EXPECT_FALSE(f.data[1].present);
}

TEST(ReviewStatisticsCsv, SensorsAndTheirSettings) {
    // The first name holds a comma and doubled quotes inside a quoted field: the comma must not
    // split it, and each doubled quote stands for one. Sensor 3 has its settings fields empty.
    const std::string csv =
        "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings\r\n"
        "1,\"Line \"\"A\"\", top\",\"L*a*b*\",0.000000,-1.500000,50.000000,4.000000,4\r\n"
        "3,\"B\",,,,,,0\r\n";
    const std::vector<review::CsvSensor> s = review::ReadStatisticsCsv(csv);
    // The title line is no sensor. The list has no empty places, so sensor 3 is at index 1, unlike
    // the sensors of a log.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "Line \"A\", top");
    EXPECT_TRUE(s[0].settingsKnown);
    EXPECT_EQ(s[0].settings.setValues[1], -1.5);
    EXPECT_EQ(s[0].settings.tolerance, 4.0);
    EXPECT_EQ(s[1].number, 3);
    // Empty fields mean that the settings are not known, not that they are 0.
    EXPECT_FALSE(s[1].settingsKnown);
}

} // namespace
