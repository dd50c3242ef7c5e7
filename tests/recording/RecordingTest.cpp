// Recording runs from end to end: the data-recording menu drives the program against simulated
// sensors over TCP and pseudo-terminals, and the output files are read back.
#include "tests/common/RecordingFixture.h"

#include "tests/common/FakeSensor.h"
#include "app/Measurements.h"

#include <set>

namespace {

using kxtest::RecordingTest;
using kxtest::SplitFields;
using kxtest::SplitLines;

enum class Line { Tcp, Serial };
void PrintTo(Line l, std::ostream* os) {
    *os << (l == Line::Tcp ? "Tcp" : "Serial");
}

std::string LineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Serial";
}

class IntervalRunTest : public RecordingTest, public ::testing::WithParamInterface<Line> {};

// Mode 0 with five values: five broadcasts, five rounds of reads, five lines per file, then the
// run ends by itself and the menus are as before. Menus dimmed by the password protection stay so.
TEST_P(IntervalRunTest, CountedRunRecordsExactlyFiveValues) {
    const bool serial = GetParam() == Line::Serial;
    ASSERT_TRUE(StartSim(serial ? 0 : 3, serial ? 3 : 0));
    ui::PanelHandles& a = ui::Panels();
    rte::SetMenuBarAttribute(a.menuBar, ui::MENU_FILE, rte::ATTR_DIMMED, 1);
    rte::SetMenuBarAttribute(a.menuBar, ui::MENU_CONFIGURE, rte::ATTR_DIMMED, 1);

    std::map<int, int> dimmedWhileRunning;
    double interval = 0;
    int timerOn = -1;
    TickWhenRepliesIn([&](int cycle) {
        if (cycle == 1) {
            for (int item : {ui::MENU_DATAREC_START, ui::MENU_DATAREC_PAUSE, ui::MENU_DATAREC_CONTINUE,
                             ui::MENU_DATAREC_STOP, ui::MENU_FILE, ui::MENU_CONFIGURE, ui::MENU_PASSWORD,
                             ui::MENU_PRINT, ui::MENU_VIEW})
                dimmedWhileRunning[item] = Dimmed(item);
            rte::GetCtrlAttribute(a.MAINP, ui::MAINP_TIMER, rte::ATTR_INTERVAL, &interval);
            rte::GetCtrlAttribute(a.MAINP, ui::MAINP_TIMER, rte::ATTR_ENABLED, &timerOn);
        }
        return true;
    });

    ASSERT_EQ(RunRecording(), 0);

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(recording::Run().cycleCounter, 5);
    EXPECT_EQ(recording::Run().recordingActive, 0);
    for (int n = 1; n <= 3; ++n) {
        std::vector<std::string> lines = DataLines(FileOf(n));
        ASSERT_EQ(lines.size(), 5u) << "sensor " << n;
        for (int i = 0; i < 5; ++i) {
            std::vector<std::string> f = SplitFields(lines[std::size_t(i)]);
            ASSERT_EQ(f.size(), 6u) << lines[std::size_t(i)]; // date, time, 3 columns, "" after the last TAB
            EXPECT_EQ(f[0], "03-25-2014");
            EXPECT_EQ(f[1], "14:07:09");
            EXPECT_EQ(f[3], std::to_string(i + 1)) << "sequence number of sensor " << n;
            EXPECT_EQ(f[4], std::to_string(n)) << "sensor number";
        }
        // Autosend off and the line check at the start, then one order per cycle; nothing at the end.
        EXPECT_TRUE(PumpUntil([&] { return Counts(n).framesReceived >= 7; }));
        EXPECT_EQ(Counts(n).framesReceived, 7u);
        EXPECT_EQ(Counts(n).measurementFramesSent, 5u);
        EXPECT_EQ(display::State().measurementCount[std::size_t(n - 1)], 5.0);
    }

    EXPECT_EQ(dimmedWhileRunning[ui::MENU_DATAREC_START], 1);
    EXPECT_EQ(dimmedWhileRunning[ui::MENU_DATAREC_PAUSE], 0);
    EXPECT_EQ(dimmedWhileRunning[ui::MENU_DATAREC_CONTINUE], 1);
    EXPECT_EQ(dimmedWhileRunning[ui::MENU_DATAREC_STOP], 0);
    for (int menu : {ui::MENU_FILE, ui::MENU_CONFIGURE, ui::MENU_PASSWORD, ui::MENU_PRINT})
        EXPECT_EQ(dimmedWhileRunning[menu], 1) << menu;
    EXPECT_EQ(dimmedWhileRunning[ui::MENU_VIEW], 0);
    EXPECT_EQ(interval, 3600.0);
    EXPECT_EQ(timerOn, 1);

    // No run: Start back, the others dimmed, the four menus as they were before.
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_START), 0);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_PAUSE), 1);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_CONTINUE), 1);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_STOP), 1);
    EXPECT_EQ(Dimmed(ui::MENU_FILE), 1);
    EXPECT_EQ(Dimmed(ui::MENU_CONFIGURE), 1);
    EXPECT_EQ(Dimmed(ui::MENU_PASSWORD), 0);
    EXPECT_EQ(Dimmed(ui::MENU_PRINT), 0);
    rte::GetCtrlAttribute(a.MAINP, ui::MAINP_TIMER, rte::ATTR_ENABLED, &timerOn);
    EXPECT_EQ(timerOn, 0);
    // Every link closed.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(slot(n).tcpConnected, 0);
        if (serial) {
            EXPECT_EQ(rte::GetInQLen(slot(n).comPort), rte::COM_PORT_NOT_OPEN);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recording, IntervalRunTest, ::testing::Values(Line::Tcp, Line::Serial), LineName);

// The delta E in a sensor's file is, reading by reading, the one its display panel shows: the
// measurement path records the reading the display has computed delta E for. Each reading's shown
// value is taken right after the program has handled it (the test's own sink around the program's).
std::vector<std::pair<int, double>>* shownDeltaE = nullptr;

void TakeAndNoteShownDeltaE(int n, const sensors::MeasurementRecord& record) {
    core::TakeMeasurement(n, record);
    double shown = -1.0;
    rte::GetCtrlVal(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_DELTAE, &shown);
    shownDeltaE->emplace_back(n, shown);
}

TEST_F(RecordingTest, FileHoldsTheDeltaEShownOnThePanel) {
    ASSERT_TRUE(StartSim(2, 0));
    ui::PanelHandles& a = ui::Panels();
    const double set[2][3] = {{1.5, -2.25, 40.0}, {-3.0, 0.5, 55.5}};
    for (int n = 1; n <= 2; ++n) {
        const int panel = a.PAGEPC4[std::size_t(n - 1)];
        rte::SetCtrlVal(panel, ui::PAGEPC4_SETVAL1, set[n - 1][0]);
        rte::SetCtrlVal(panel, ui::PAGEPC4_SETVAL2, set[n - 1][1]);
        rte::SetCtrlVal(panel, ui::PAGEPC4_SETVAL3, set[n - 1][2]);
    }
    SelectColumns({7, 14}); // DATA7 (delta E) and the sensor number
    SetRecording(0, 4, 3600);
    std::vector<std::pair<int, double>> shown;
    shownDeltaE = &shown;
    sensors::SetMeasurementSink(TakeAndNoteShownDeltaE);
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    sensors::SetMeasurementSink(core::TakeMeasurement);
    shownDeltaE = nullptr;

    for (int n = 1; n <= 2; ++n) {
        std::vector<double> onPanel;
        for (const auto& [sensor, deltaE] : shown)
            if (sensor == n) onPanel.push_back(deltaE);
        const std::vector<std::string> lines = DataLines(FileOf(n));
        ASSERT_EQ(lines.size(), 4u) << "sensor " << n;
        ASSERT_EQ(onPanel.size(), lines.size()) << "sensor " << n;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> f = SplitFields(lines[i]);
            ASSERT_EQ(f.size(), 5u) << lines[i];
            EXPECT_EQ(f[3], std::to_string(n)) << lines[i];
            EXPECT_GT(onPanel[i], 0.0) << "the set values make delta E non-zero";
            // The file holds three decimals.
            EXPECT_NEAR(std::stod(f[2]), onPanel[i], 0.0005) << "sensor " << n << ", reading " << i + 1;
        }
    }
}

// The real recording timer paces the cycles: two values at one second take two ticks.
TEST_F(RecordingTest, RecordingTimerPacesTheCycles) {
    ASSERT_TRUE(StartSim(1, 0));
    SetRecording(0, 2, 1);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunRecording(), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.9);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 2u);
    int timerOn = -1;
    rte::GetCtrlAttribute(ui::Panels().MAINP, ui::MAINP_TIMER, rte::ATTR_ENABLED, &timerOn);
    EXPECT_EQ(timerOn, 0);
}

// A triggered run records every frame a sensor sent from the first on: the frames that came in
// the same read as the autosend-on reply, and a burst (beyond what one TCP notification takes)
// that is already in the program when Stop comes. The fields take the newest reading of each pass
// of the loop: between passes and after the run they show the last reading taken.
TEST_F(RecordingTest, TriggeredRunRecordsEveryFrameFromTheFirstToStop) {
    using kxtest::FakeSensor;
    using kxtest::Frame;
    FakeSensor f(FakeSensor::Kind::Tcp);
    ASSERT_TRUE(f.ok());
    f.SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, std::string("FAKE\0", 5))});
    std::string first;
    for (int i = 1; i <= 2; ++i)
        first += Frame(com232::ORDER_READ_DATA, 0, kxtest::Record(i));
    f.SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 1, "") + first});
    SetName(1, "Sensor 1");
    UseTcp(1, f.tcpPort());
    SelectColumns({1, 2, 3, 7});
    SetRecording(2, 0, 1);
    const int panel = ui::Panels().PAGEPC4[0];
    auto field = [&](int id) { return rte::CtrlValue<double>(panel, id); };
    std::string burst;
    for (int i = 3; i <= 40; ++i)
        burst += Frame(com232::ORDER_READ_DATA, 0, kxtest::Record(i));
    When(
        "the first two frames",
        [&] { return recording::Run().loopRunning && display::State().measurementCount[0] >= 2; },
        [&] {
            EXPECT_EQ(field(ui::PAGEPC4_COUNT), display::State().measurementCount[0]);
            f.Send(burst);
            // The burst reaches the program; Stop comes before the loop polls again.
            EXPECT_TRUE(PumpUntil([&] { return slot(1).rxBuffer.count() >= 1000; }));
            for (int i = 0; i < 5; ++i)
                rte::ProcessSystemEvents();
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
        });
    ASSERT_EQ(RunRecording(), 0);
    const std::vector<std::string> lines = DataLines(FileOf(1));
    ASSERT_EQ(lines.size(), 40u);
    const std::vector<std::string> last = SplitFields(lines.back());
    ASSERT_EQ(last.size(), 7u) << lines.back();
    EXPECT_EQ(field(ui::PAGEPC4_COUNT), 40.0);
    EXPECT_EQ(rte::CtrlValue<double>(ui::Panels().PAGEPC8[0], ui::PAGEPC8_COUNT), 40.0);
    const int shown[] = {ui::PAGEPC4_PRESVAL1, ui::PAGEPC4_PRESVAL2, ui::PAGEPC4_PRESVAL3,
                         ui::PAGEPC4_DELTAE};
    for (std::size_t k = 0; k < 4; ++k) // the file holds three decimals
        EXPECT_NEAR(field(shown[k]), std::stod(last[2 + k]), 0.0005) << "field " << k + 1;
    EXPECT_NEAR(rte::CtrlValue<double>(ui::Panels().PAGEPC8[0], ui::PAGEPC8_DELTAE), std::stod(last[5]),
                0.0005);
}

// Mode 1 runs until Stop; the cycle that was waiting still reads the replies that are in.
TEST_F(RecordingTest, ContinuousRunEndsAtStopAfterReadingTheWaitingCycle) {
    ASSERT_TRUE(StartSim(2, 0));
    SetRecording(1, 2, 3600); // the count does not apply in mode 1
    TickWhenRepliesIn([&](int cycle) {
        if (cycle < 4) return true;
        EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(recording::Run().cycleCounter, 4);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 4u);
    EXPECT_EQ(DataLines(FileOf(2)).size(), 4u);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_START), 0);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_STOP), 1);
}

// A pause in an interval run sends no order until Continue; the replies to the last order are
// read after Continue. The Print menu is open during the pause only.
TEST_F(RecordingTest, PauseInIntervalRunHoldsTheOrdersUntilContinue) {
    ASSERT_TRUE(StartSim(1, 0));
    SetRecording(0, 3, 3600);
    std::uint64_t ordersAtPause = 0;
    std::size_t linesAtPause = 0;
    int printDuringPause = -1, continueDuringPause = -1, pauseDuringPause = -1;
    bool paused = false;
    int passes = 0;
    TickWhenRepliesIn([&](int cycle) {
        if (cycle != 2 || paused) return true;
        paused = true;
        EXPECT_EQ(Choose(ui::MENU_DATAREC_PAUSE), 0);
        printDuringPause = Dimmed(ui::MENU_PRINT);
        continueDuringPause = Dimmed(ui::MENU_DATAREC_CONTINUE);
        pauseDuringPause = Dimmed(ui::MENU_DATAREC_PAUSE);
        ordersAtPause = Counts(1).framesReceived;
        linesAtPause = DataLines(FileOf(1)).size();
        Tick(); // the tick comes, but the paused cycle goes on waiting
        // Many more ticks' worth of time: still no new order, no new line.
        When(
            "50 passes of the event loop during the pause", [&] { return ++passes > 50; },
            [&] {
                EXPECT_EQ(Counts(1).framesReceived, ordersAtPause);
                EXPECT_EQ(DataLines(FileOf(1)).size(), linesAtPause);
                EXPECT_EQ(recording::Run().waitForTick, 0);
                EXPECT_EQ(Choose(ui::MENU_DATAREC_CONTINUE), 0);
                EXPECT_EQ(Dimmed(ui::MENU_PRINT), 1);
                EXPECT_EQ(Dimmed(ui::MENU_DATAREC_CONTINUE), 1);
            });
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(printDuringPause, 0);
    EXPECT_EQ(continueDuringPause, 0);
    EXPECT_EQ(pauseDuringPause, 1);
    EXPECT_EQ(linesAtPause, 1u);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 3u);
    EXPECT_EQ(Dimmed(ui::MENU_PRINT), 0);
}

class TriggeredRunTest : public RecordingTest, public ::testing::WithParamInterface<Line> {};

// A triggered run with Pause and Continue: autosend goes off and on at every sensor, no frame is
// lost while the program keeps up, and the header-only answers to the autosend orders never
// become a line.
TEST_P(TriggeredRunTest, PauseAndContinueSwitchAutosendAndLoseNoFrame) {
    const bool serial = GetParam() == Line::Serial;
    ASSERT_TRUE(StartSim(serial ? 0 : 2, serial ? 2 : 0, 200.0));
    SetRecording(2, 1, 1);
    auto lines = [&](int n) { return DataLines(FileOf(n)).size(); };
    enum { Running1, Paused, Running2, Done } phase = Running1;
    std::size_t atPause1 = 0, atPause2 = 0;
    bool autosendOffSeen = false, printOpen = false;
    kxtest::Deadline deadline; // for each phase
    auto next = [&](auto to) {
        phase = to;
        deadline.Restart();
    };
    rte::testing::Repeat(1, [&] {
        if (phase != Done && deadline.Passed()) {
            const char* waitingFor[] = {"20 lines from each sensor",
                                        "autosend off at both sensors after Pause",
                                        "20 more lines from each sensor after Continue"};
            ADD_FAILURE() << "waited " << deadline.seconds() << " s of real time for " << waitingFor[phase]
                          << " (lines: " << lines(1) << ", " << lines(2) << ")";
            GiveUpRun();
            phase = Done;
            return false;
        }
        switch (phase) {
        case Running1:
            if (lines(1) >= 20 && lines(2) >= 20) {
                EXPECT_TRUE(sim->sensor(1)->autosendOn() && sim->sensor(2)->autosendOn());
                EXPECT_EQ(Choose(ui::MENU_DATAREC_PAUSE), 0);
                printOpen = Dimmed(ui::MENU_PRINT) == 0;
                next(Paused);
            }
            return true;
        case Paused:
            if (!sim->sensor(1)->autosendOn() && !sim->sensor(2)->autosendOn()) {
                autosendOffSeen = true;
                atPause1 = lines(1);
                atPause2 = lines(2);
                EXPECT_EQ(Choose(ui::MENU_DATAREC_CONTINUE), 0);
                next(Running2);
            }
            return true;
        case Running2:
            if (lines(1) >= atPause1 + 20 && lines(2) >= atPause2 + 20) {
                EXPECT_TRUE(sim->sensor(1)->autosendOn() && sim->sensor(2)->autosendOn());
                EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
                next(Done);
            }
            return phase != Done;
        case Done:
            return false;
        }
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(phase, Done);
    EXPECT_TRUE(autosendOffSeen);
    EXPECT_TRUE(printOpen);
    EXPECT_TRUE(PumpUntil([&] { return !sim->sensor(1)->autosendOn() && !sim->sensor(2)->autosendOn(); }));

    for (int n = 1; n <= 2; ++n) {
        std::vector<std::string> data = DataLines(FileOf(n));
        ASSERT_GE(data.size(), 40u);
        int gaps = 0;
        long last = 0;
        for (const std::string& l : data) {
            std::vector<std::string> f = SplitFields(l);
            ASSERT_EQ(f.size(), 6u) << l;
            EXPECT_EQ(f[4], std::to_string(n)) << "a line without a measurement: " << l;
            long seq = std::stol(f[3]);
            if (last != 0 && seq != last + 1) ++gaps;
            last = seq;
        }
        // The only frames not recorded are those on their way while autosend went off.
        EXPECT_LE(gaps, 1) << "sensor " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Recording, TriggeredRunTest, ::testing::Values(Line::Tcp, Line::Serial), LineName);

class UnreachableTest : public RecordingTest, public ::testing::WithParamInterface<bool> {};

// Sensor 2 does not answer. Yes: the run goes on with sensors 1 and 3, sensor 2 shows its failure
// throughout and gets no file. No: "Recording aborted.", nothing is recorded, sensor 3 is not tried.
TEST_P(UnreachableTest, SecondSensorUnreachable) {
    const bool proceed = GetParam();
    kxsim::SensorFaults silent;
    silent.silent = true;
    ASSERT_TRUE(StartSim(3, 0, 20.0, {{2, silent}}));
    clock.autoAdvance = 0.01; // sensor 2's exchanges wait out their time limits
    SetRecording(0, 3, 3600);
    SetName(2, "Dryer inlet");
    dialogs.confirmAnswers = {proceed};
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);

    EXPECT_EQ(dialogs.count("ATTENTION!",
                            "Can not establish connection to Sensor:\nDryer inlet\nPlease check "
                            "connection or disable sensor.\n\nDo you want to proceed anyway?"),
              1);
    std::string status;
    rte::GetCtrlVal(ui::Panels().PAGEPC4[1], ui::PAGEPC4_STATUS, &status);
    EXPECT_EQ(status, "CONNECTION FAILURE");
    int failure = 0;
    rte::GetCtrlAttribute(ui::Panels().PAGEPC4[1], ui::PAGEPC4_FAILLED, rte::ATTR_VISIBLE, &failure);
    EXPECT_EQ(failure, 1);
    EXPECT_FALSE(std::filesystem::exists(FileOf(2)));
    if (proceed) {
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(DataLines(FileOf(1)).size(), 3u);
        EXPECT_EQ(DataLines(FileOf(3)).size(), 3u);
    } else {
        EXPECT_EQ(dialogs.count("INFO!", "Recording aborted."), 1);
        EXPECT_TRUE(std::filesystem::is_empty(out));
        EXPECT_EQ(Counts(3).framesReceived, 0u);
        EXPECT_FALSE(sim->sensor(3)->autosendOn());
    }
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_START), 0);
    EXPECT_EQ(Dimmed(ui::MENU_FILE), 0);
    EXPECT_EQ(slot(1).tcpConnected, 0);
}

INSTANTIATE_TEST_SUITE_P(Recording, UnreachableTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

// Saving off: no dialog, no file, and every path reads "Data saving is disabled".
TEST_F(RecordingTest, SavingOffWritesNoFile) {
    ASSERT_TRUE(StartSim(2, 0));
    rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_SAVEDATA, 0);
    // Would ask for a name if saving were on.
    rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_FILEMANUAL, 1);
    SetRecording(0, 2, 3600);
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    for (const auto& p : recording::Output().outputFilePaths)
        EXPECT_EQ(p, "Data saving is disabled");
    EXPECT_EQ(display::State().measurementCount[0], 2.0); // the run itself took place
}

class ExistingFileTest : public RecordingTest, public ::testing::WithParamInterface<bool> {};

// Existing files are listed once, one path per line in sensor order. Yes overwrites them; No
// keeps them untouched and the run is not started.
TEST_P(ExistingFileTest, ExistingFilesNeedConsent) {
    const bool overwrite = GetParam();
    ASSERT_TRUE(StartSim(3, 0));
    SetRecording(0, 1, 3600);
    kxtest::WriteFile(FileOf(1), "old one");
    kxtest::WriteFile(FileOf(3), "old three");
    dialogs.confirmAnswers = {overwrite};
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);

    const std::string question =
        "Attention! The following file(s) already exist(s):\r\n" + FileOf(1).string() + "\r\n" +
        FileOf(3).string() + "\r\n\r\nDo you want to delete the existing file(s) and run the data recording?";
    EXPECT_EQ(dialogs.count("ATTENTION!", question), 1);
    if (overwrite) {
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(kxtest::ReadFile(FileOf(1)).rfind("\tData Monitoring Results \r\n", 0), 0u);
        EXPECT_EQ(DataLines(FileOf(1)).size(), 1u);
        EXPECT_EQ(DataLines(FileOf(3)).size(), 1u);
    } else {
        EXPECT_EQ(dialogs.count(
                      "ATTENTION!",
                      "No file name or an existing file name was selected. \nRecording will not be done."),
                  1);
        EXPECT_EQ(kxtest::ReadFile(FileOf(1)), "old one");
        EXPECT_EQ(kxtest::ReadFile(FileOf(3)), "old three");
        EXPECT_FALSE(std::filesystem::exists(FileOf(2)));
        EXPECT_EQ(recording::Output().outputFilePaths[1],
                  FileOf(2).string()); // the new paths are set already
        EXPECT_TRUE(PumpUntil([&] { return Counts(1).framesReceived >= 2; }));
        EXPECT_EQ(Counts(1).measurementFramesSent, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Recording, ExistingFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

// A forbidden character in an enabled parameter 1..5 refuses the run before anything else: no
// prompt for parameters 6..10, no connection, no file.
TEST_F(RecordingTest, ForbiddenCharacterInParameter3RefusesTheRun) {
    ASSERT_TRUE(StartSim(1, 0));
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_ENABLE3, 1);
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT3, "B17.2");
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_ENABLE4, 1);
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT4, "x/y"); // after 3: not examined
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_ENABLE6, 1);
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT6, "Shift");
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.count("ATTENTION!", "Don't use the signs / \\ : . * ? \" < > | for Parameter 3"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(out));
    rte::testing::ProcessPending();
    EXPECT_EQ(Counts(1).framesReceived, 0u);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_START), 0);
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_STOP), 1);
    EXPECT_EQ(Dimmed(ui::MENU_CONFIGURE), 0);
}

// A sensor name that holds a forbidden character (a configuration file puts it on the display
// panel unchecked) would lead the file out of the output directory: the run is refused, naming the
// sensor, and nothing is written anywhere.
TEST_F(RecordingTest, SensorNameWithForbiddenCharacterRefusesTheRun) {
    ASSERT_TRUE(StartSim(2, 0));
    std::filesystem::create_directories(dir / "elsewhere");
    SetName(2, "../elsewhere/x");
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
    EXPECT_NE(dialogs.shown[0].text.find("Sensor 2"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("\"../elsewhere/x\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_EQ(Dimmed(ui::MENU_DATAREC_START), 0);
    EXPECT_TRUE(PumpUntil([&] { return Counts(2).framesReceived >= 2; }));
    EXPECT_EQ(Counts(1).measurementFramesSent, 0u);
}

// Two sensors with one name would share one file, the second header replacing the first and the
// records of both mixed: refused.
TEST_F(RecordingTest, TwoSensorsWithOneNameAreRefused) {
    ASSERT_TRUE(StartSim(2, 0));
    SetName(1, "Line");
    SetName(2, "Line");
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("Sensor 1 and Sensor 2"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Manual naming: the dialog starts in the program's directory, without a preset name or filter;
// the chosen name is cut before its first dot. Cancelling gives the no-file message.
TEST_F(RecordingTest, ManualNaming) {
    ASSERT_TRUE(StartSim(2, 0));
    SetRecording(0, 1, 3600);
    rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_FILEMANUAL, 1);
    rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_FILEAUTO, 0);
    std::filesystem::create_directories(dir / "data.old");
    dialogs.fileAnswers = {{rte::VAL_NEW_FILE_SELECTED, (dir / "data.old" / "run.txt").string()},
                           {rte::VAL_NO_FILE_SELECTED, ""}};
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const rte::FileSelectRequest& r = dialogs.fileRequests[0];
    EXPECT_EQ(r.title, "OUTPUT FILE NAME");
    EXPECT_EQ(r.defaultDirectory, dir.string());
    EXPECT_EQ(r.defaultFileSpec, "");
    EXPECT_EQ(r.fileTypeList, "");
    EXPECT_TRUE(r.allowCancel);
    EXPECT_TRUE(r.allowMakeDirectory);
    EXPECT_FALSE(r.restrictExtension);
    EXPECT_EQ(ui::Paths().currentPath, (dir / "data.old" / "run.txt").string());
    EXPECT_EQ(DataLines(dir / "data.old" / "run_Sensor 1.dat").size(), 1u);
    EXPECT_EQ(DataLines(dir / "data.old" / "run_Sensor 2.dat").size(), 1u);

    const auto paths = recording::Output().outputFilePaths;
    ASSERT_EQ(RunRecording(), 0);
    EXPECT_EQ(
        dialogs.count("ATTENTION!",
                      "No file name or an existing file name was selected. \nRecording will not be done."),
        1);
    EXPECT_EQ(recording::Output().outputFilePaths, paths);
}

// The worked example of the file format, byte for byte, with the date and time of the test clock:
// sensor "Line 1", parameter 1 "B17", parameter 6 "Shift" typed as 2 (after a refused answer),
// DATA1 and DATA8 under the titles V1 and N8.
TEST_F(RecordingTest, WorkedExampleFileByteForByte) {
    using kxtest::FakeSensor;
    using kxtest::Frame;
    FakeSensor sensor(FakeSensor::Kind::Tcp);
    ASSERT_TRUE(sensor.ok());
    std::string record(48, '\0');
    const std::int32_t data1 = 3088384; // 47.125 * 65536
    for (int i = 0; i < 4; ++i)
        record[std::size_t(i)] = char((data1 >> (8 * i)) & 0xFF);
    record[28] = char(0xF4); // DATA8 = -12
    record[29] = char(0xFF);
    sensor.SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 0, "")});
    sensor.SetReply(com232::ORDER_CHECK_LINE,
                    {Frame(com232::ORDER_CHECK_LINE, 0, std::string("LINE 1") + '\0')});
    sensor.SetReply(com232::ORDER_READ_DATA, {Frame(com232::ORDER_READ_DATA, 0, record)});
    UseTcp(1, sensor.tcpPort());
    SetName(1, "Line 1");
    ui::PanelHandles& a = ui::Panels();
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_ENABLE1, 1);
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT1, "B17");
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT2, "not enabled");
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_ENABLE6, 1);
    rte::SetCtrlVal(a.PRODPARAP, ui::PRODPARAP_TEXT6, "Shift");
    SelectColumns({1, 8});
    rte::SetCtrlAttribute(a.OUTPUTP, ui::OUTPUTP_SAVEDATA1, rte::ATTR_LABEL_TEXT, "V1");
    rte::SetCtrlAttribute(a.OUTPUTP, ui::OUTPUTP_SAVEDATA8, rte::ATTR_LABEL_TEXT, "N8");
    SetRecording(0, 1, 3600);
    dialogs.promptAnswers = {"2.5", "2"};
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);

    std::vector<std::string> prompts;
    for (const auto& d : dialogs.shown)
        prompts.push_back(d.kind + "|" + d.title + "|" + d.text);
    EXPECT_EQ(prompts, (std::vector<std::string>{
                           "prompt|Insert Product Parameter|Shift",
                           "message|ATTENTION!|Don't use the signs / \\ : . * ? \" < > | for Parameter 6",
                           "prompt|Insert Product Parameter|Shift"}));
    EXPECT_EQ(kxtest::ReadFile(out / "_Line 1.dat"), "\tData Monitoring Results \r\n"
                                                     "\r\n"
                                                     "Sensor:\tLine 1\r\n"
                                                     "Parameter 1:\tB17\r\n"
                                                     "Parameter 6:\tShift = 2\r\n"
                                                     "\r\n"
                                                     "DATE\tTIME\tV1\tN8\t\r\n"
                                                     "03-25-2014\t14:07:09\t47.125\t-12\t\r\n");
    EXPECT_EQ(config::Copies().prodParaText[5], "2");
    EXPECT_EQ(recording::Output().parameterNames[0], "Shift");
}

// Closing the main window during a run ends the run normally: the loop ends, every link is closed,
// the data written so far stays, and the event loop returns 0.
TEST_F(RecordingTest, ClosingTheMainWindowEndsTheRunAndTheProgram) {
    ASSERT_TRUE(StartSim(2, 0));
    SetRecording(1, 1, 3600);
    TickWhenRepliesIn([&](int cycle) {
        if (cycle < 3) return true;
        EXPECT_EQ(rte::testing::UserClosePanel(ui::Panels().MAINP), 0);
        return false;
    });
    When(
        "the event loop to turn", [] { return true; }, [&] { RunRecording(); });
    EXPECT_EQ(RunUserInterface("closing the main window after the third cycle"), 0);
    EXPECT_FALSE(recording::Run().runExists);
    EXPECT_EQ(recording::Run().recordingActive, 0);
    EXPECT_EQ(DataLines(FileOf(1)).size(), 3u);
    EXPECT_EQ(DataLines(FileOf(2)).size(), 3u);
    EXPECT_EQ(slot(1).tcpConnected, 0);
    EXPECT_EQ(slot(2).tcpConnected, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "PanelSettings.cfg"));
}

// Closing the main window while the sensors are still being connected: the loop never starts.
TEST_F(RecordingTest, ClosingTheMainWindowWhilePreparingStartsNoLoop) {
    kxsim::SensorFaults slow;
    slow.delayMs = 100;
    ASSERT_TRUE(StartSim(2, 0, 20.0, {{2, slow}}));
    clock.autoAdvance = 0.0001;
    SetRecording(1, 1, 3600);
    When(
        "sensor 2 to show TRY",
        [&] {
            std::string st;
            rte::GetCtrlVal(ui::Panels().PAGEPC4[1], ui::PAGEPC4_STATUS, &st);
            return st == "TRY";
        },
        [&] { rte::testing::UserClosePanel(ui::Panels().MAINP); });
    When(
        "the event loop to turn", [] { return true; }, [&] { RunRecording(); });
    EXPECT_EQ(RunUserInterface("closing the main window while sensor 2 is being connected"), 0);
    EXPECT_FALSE(recording::Run().runExists);
    EXPECT_FALSE(std::filesystem::exists(FileOf(1)));
    rte::testing::ProcessPending();
    EXPECT_EQ(Counts(1).measurementFramesSent, 0u);
}

} // namespace
