// The alarms in real recording runs against the sensor simulator: a drifting sensor's process alarm
// comes before its first reading out of tolerance, every change is in <base>_alarms.csv, and the
// operator acknowledges through the alarm list's own widgets, by keyboard and by button.
#include "tests/common/PdfText.h"
#include "tests/common/RecordingFixture.h"

#include "alarms/AlarmPanelIds.h"
#include "alarms/AlarmRecords.h"
#include "alarms/AlarmSettings.h"
#include "alarms/Alarms.h"
#include "config/ConfigPanels.h"
#include "process/Watch.h"

#include <pwd.h>
#include <unistd.h>

namespace {

using kxtest::RecordingTest;
using kxtest::SplitFields;
using kxtest::SplitLines;

// The fields of one CSV line as RFC 4180 has them (quoted fields, doubled quotes inside).
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The account the test runs as, from the system's user database.
std::string SystemUser() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? pw->pw_name : "";
}

class AlarmsRunTest : public RecordingTest {
  protected:
    int AlarmList() { return alarms::State().ALARMP; }
    std::string Cell(int row, int column) {
        std::string text;
        rte::GetTableCellText(AlarmList(), alarms::ALARMP_LIST, row, column, &text);
        return text;
    }
    int Rows() {
        int rows = 0;
        rte::GetTableRowCount(AlarmList(), alarms::ALARMP_LIST, &rows);
        return rows;
    }
    std::string Banner() { return rte::testing::ShownText(ui::Panels().MAINP, ui::MAINP_ALARMBANNER); }
};

// Sensor 1 (TCP) drifts away in a* from frame 1300 on, 0.01 per frame; sensor 2 (serial) goes on as
// usual. The simulated colour wanders slowly (its readings are correlated over about 100 frames),
// so sensor 1's points are means of 20 readings and its reference is its first 60 points (1200
// readings, many times that span); its tolerance is wide enough that the wander never leaves it. Its process
// alarm must be raised after the drift began and before the first line of its data file whose delta E is out
// of tolerance; its tolerance alarm comes with the third line in a row out of tolerance. Then the list shows
// the alarms, newest first; Enter in the list acknowledges the one picked, "Acknowledge all" the rest, each
// as the system's user.
TEST_F(AlarmsRunTest, DriftingSensorsProcessAlarmComesBeforeItsFirstReadingOutOfToleranceAndIsAcknowledged) {
    kxsim::SensorFaults drift;
    drift.driftPerFrame = 0.01;
    drift.driftAfterFrames = 1300;
    ASSERT_TRUE(StartSim(1, 1, 20.0, {{1, drift}}));
    const kxsim::SensorOptions sim1 = kxsim::defaultSensorOptions(1, 1, 20.0, 1.0);
    const int page = ui::Panels().PAGEPC4[0];
    rte::SetCtrlVal(page, ui::PAGEPC4_SETVAL1, sim1.setA);
    rte::SetCtrlVal(page, ui::PAGEPC4_SETVAL2, sim1.setB);
    rte::SetCtrlVal(page, ui::PAGEPC4_SETVAL3, sim1.setL);
    // Wide enough that the sensor's usual wander never leaves it: only the drift does.
    const double tolerance = 3.0;
    rte::SetCtrlVal(Group(1), ui::SENSGROUPP_TOLERANCE, tolerance);
    config::InitConfVal(false); // as the field's own callback does
    process::WatchSettings& s1 = alarms::State().settings[0];
    s1.subgroupReadings = 20;
    s1.referencePoints = 60;
    SelectColumns({7, 10}); // the delta E shown and the simulator's sequence number
    const int cycles = 1700;
    SetRecording(0, cycles, 3600);
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(recording::Run().cycleCounter, cycles);

    // The first reading of sensor 1 out of tolerance, by its data file.
    const std::vector<std::string> data = DataLines(FileOf(1));
    ASSERT_EQ(data.size(), std::size_t(cycles));
    int firstOut = 0, thirdInARow = 0, inARow = 0;
    for (std::size_t i = 0; i < data.size() && thirdInARow == 0; ++i) {
        const bool out = std::stod(SplitFields(data[i])[2]) > tolerance;
        inARow = out ? inARow + 1 : 0;
        if (out && firstOut == 0) firstOut = int(i) + 1;
        if (inARow == 3) thirdInARow = int(i) + 1;
    }
    ASSERT_GT(firstOut, 1300) << "the sensor left its tolerance before it drifted";

    // The alarms of the run, by its alarms file: header, CR LF lines, one per change.
    const std::string csv = kxtest::ReadFile(recording::Output().runAlarmsPath);
    ASSERT_FALSE(csv.empty()) << recording::Output().runAlarmsPath;
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitLines(csv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0] + "\r\n", std::string(alarms::kAlarmsCsvHeader));
    int processRaised = 0, toleranceRaised = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = CsvFields(lines[i]);
        ASSERT_EQ(f.size(), 13u) << lines[i];
        if (f[2] != "1" || f[5] != "Raised") continue;
        if (f[4] == "Process" && processRaised == 0) processRaised = std::stoi(f[10]);
        if (f[4] == "Tolerance" && toleranceRaised == 0) toleranceRaised = std::stoi(f[10]);
        EXPECT_EQ(f[3], "Sensor 1");
        EXPECT_EQ(f[6], "Active, unacknowledged");
    }
    EXPECT_GT(processRaised, 1300) << "a process alarm before the drift began";
    EXPECT_LT(processRaised, firstOut) << "the process alarm did not warn before the tolerance broke";
    EXPECT_EQ(toleranceRaised, thirdInARow) << "3 readings in a row out of tolerance";
    // The run log says it too.
    const std::string log = kxtest::ReadFile(recording::Output().runLogFile);
    EXPECT_NE(log.find("Alarm raised: Sensor 1 (Sensor 1), process alarm"), std::string::npos);

    // The run report lists each sensor's alarms and charts sensor 1's T² with its reference.
    const std::string report = kxtest::PageText(recording::Output().runReportPath);
    EXPECT_NE(report.find("Alarms: "), std::string::npos) << report;
    EXPECT_NE(report.find("Process: "), std::string::npos) << report;
    EXPECT_NE(report.find("Hotelling T2; dashed: limit; shaded: the reference"), std::string::npos) << report;

    // The run has ended: its alarms are cleared, and wait for an acknowledgement.
    rte::testing::ProcessPending();
    alarms::ShowAlarms();
    const int waiting = process::UnacknowledgedCount();
    ASSERT_GE(waiting, 2);
    EXPECT_EQ(process::ActiveCount(), 0);
    EXPECT_EQ(Banner(), std::to_string(waiting) + " ALARMS TO ACKNOWLEDGE (F9)");

    // The list, from the View menu: newest first, the first row picked.
    ASSERT_EQ(Choose(ui::MENU_VIEW_ALARMS), 0);
    int visible = 0;
    rte::GetPanelAttribute(AlarmList(), rte::ATTR_PANEL_VISIBLE, &visible);
    ASSERT_EQ(visible, 1);
    ASSERT_EQ(Rows(), process::Watch().occurrenceCount);
    const std::uint32_t newest = alarms::State().rowIds.front();
    EXPECT_EQ(Cell(1, 6), "Cleared, unacknowledged");
    // By keyboard: Home picks the first row, Down the second; Enter acknowledges the one picked.
    ASSERT_EQ(rte::testing::UserPressKey(AlarmList(), alarms::ALARMP_LIST, "Home"), 0);
    ASSERT_EQ(rte::testing::UserPressKey(AlarmList(), alarms::ALARMP_LIST, "Down"), 0);
    const std::uint32_t second = alarms::State().rowIds[1];
    ASSERT_EQ(rte::testing::UserPressKey(AlarmList(), alarms::ALARMP_LIST, "Return"), 0);
    ASSERT_TRUE(PumpUntil([&] { return process::UnacknowledgedCount() == waiting - 1; }));
    const process::AlarmOccurrence* acked = process::FindOccurrence(second);
    ASSERT_NE(acked, nullptr);
    EXPECT_EQ(acked->state, process::AlarmState::Normal);
    EXPECT_EQ(acked->User(), SystemUser());
    EXPECT_EQ(process::FindOccurrence(newest)->state, process::AlarmState::ClearedUnacknowledged);
    EXPECT_EQ(Cell(2, 6), "Normal");
    EXPECT_NE(Cell(2, 8).find(" by " + SystemUser()), std::string::npos) << Cell(2, 8);
    EXPECT_EQ(Banner(), std::to_string(waiting - 1) + (waiting - 1 == 1 ? " ALARM" : " ALARMS") +
                            " TO ACKNOWLEDGE (F9)");

    // The button acknowledges the rest.
    ASSERT_EQ(rte::testing::UserClick(AlarmList(), alarms::ALARMP_ACKALL), 0);
    ASSERT_TRUE(PumpUntil([&] { return process::UnacknowledgedCount() == 0; }));
    EXPECT_EQ(Banner(), "No alarms");
    // Each acknowledgement is a line of the run's alarms file, naming who.
    int acknowledgements = 0;
    for (const std::string& line : SplitLines(kxtest::ReadFile(recording::Output().runAlarmsPath))) {
        const std::vector<std::string> f = CsvFields(line);
        if (f.size() != 13 || f[5] != "Acknowledged") continue;
        ++acknowledgements;
        EXPECT_EQ(f[12], SystemUser());
        EXPECT_EQ(f[6], "Normal");
    }
    EXPECT_EQ(acknowledgements, waiting);
}

// The settings dialog, as a user works it: Configure > Alarms..., sensor 3 picked in the ring,
// 5 typed as its readings in a row, Save: AlarmSettings.cfg in the settings directory holds that
// and every other rule at its default, and the next run takes it.
TEST_F(AlarmsRunTest, SettingsDialogSavesWhatIsTypedIntoAlarmSettingsCfg) {
    const int p = alarms::State().ALARMSETP;
    ASSERT_EQ(Choose(ui::MENU_CONFIGURE_ALARMS), 0);
    int visible = 0;
    rte::GetPanelAttribute(p, rte::ATTR_PANEL_VISIBLE, &visible);
    ASSERT_EQ(visible, 1);
    ASSERT_EQ(rte::testing::UserSelectRingIndex(p, alarms::ALARMSETP_SENSOR, 2), 0);
    ASSERT_EQ(rte::testing::UserType(p, alarms::ALARMSETP_TOLROW, "5"), 0);
    ASSERT_EQ(rte::testing::UserClick(p, alarms::ALARMSETP_SAVE), 0);
    rte::testing::ProcessPending();
    EXPECT_EQ(dialogs.count("INFO!",
                            "The alarm settings have been saved to\n" + (dir / "AlarmSettings.cfg").string()),
              1);
    const alarms::SettingsResult saved = alarms::ReadAlarmSettingsFile((dir / "AlarmSettings.cfg").string());
    ASSERT_FALSE(saved.missing);
    EXPECT_TRUE(saved.errors.empty());
    EXPECT_EQ(saved.settings[2].toleranceInARow, 5);
    for (int n : {1, 2, 4, 5, 6, 7, 8})
        EXPECT_EQ(saved.settings[std::size_t(n - 1)].toleranceInARow, 3) << n;
    EXPECT_EQ(saved.settings[2].referencePoints, process::kDefaultReferencePoints);
    EXPECT_EQ(alarms::State().settings[2].toleranceInARow, 5);
    ASSERT_EQ(rte::testing::UserClick(p, alarms::ALARMSETP_CLOSE), 0);
}

} // namespace
