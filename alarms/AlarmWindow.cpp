// The window's part of the alarms: the banner, the sensor panels' alarm states, the alarm list and
// the settings dialog.
#include "alarms/AlarmPanelIds.h"
#include "alarms/AlarmSettings.h"
#include "alarms/Alarms.h"
#include "base/ConfigModel.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "display/RunStatistics.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace alarms {
namespace {

using process::AlarmKind;
using process::AlarmOccurrence;
using process::AlarmState;

// Colours of the alarm states: red while active and unacknowledged, amber while active and
// acknowledged, yellow once cleared but not yet acknowledged.
struct Look {
    // Background of the banner, of a sensor panel's alarm field and of a row in the alarm list;
    // `text` is the letter colour that goes on it.
    int back;
    int text;
    int tint; // the sensor panel's background
};
constexpr Look kUnacknowledged{0xD01010, 0xFFFFFF, 0xFFD2D2};
constexpr Look kAcknowledged{0xFFB000, 0x000000, 0xFFE6B0};
constexpr Look kCleared{0xFFE04A, 0x000000, 0xFFF4C0};

// States without a case of their own get the red look, and that includes Normal. Callers therefore
// deal with Normal themselves: ShowList colours such rows separately, and ShowSensor hides the
// field and puts the panel's own background back.
const Look& LookOf(AlarmState s) {
    switch (s) {
    case AlarmState::ActiveAcknowledged:
        return kAcknowledged;
    case AlarmState::ClearedUnacknowledged:
        return kCleared;
    default:
        return kUnacknowledged;
    }
}

// A value that is not finite gives an empty string, so a cell then shows just its prefix or unit.
std::string Fixed(double v, int decimals) {
    std::string s;
    if (std::isfinite(v)) display::AppendFixed(s, v, decimals);
    return s;
}

// Zero takes the plural form: Plural(0, "is", "are") gives "0 are".
std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Sensor numbers start at 1 and the array at 0. The number is not checked here, so it has to be a
// valid one.
std::string SensorName(int n) {
    return config::Copies().sensor[std::size_t(n - 1)].name.str();
}

// The prefix tells which statistic or which kind of link loss raised the alarm, since the number
// alone could be any of them. A silent link of 12.34 s, for instance, reads "silent 12.3 s".
std::string ValueCell(const AlarmOccurrence& o) {
    switch (o.kind) {
    case AlarmKind::Tolerance:
        return "dE " + Fixed(o.value, 2);
    case AlarmKind::Process:
        return std::string(o.cause == process::AlarmCause::TSquared ? "T2 " : "MEWMA ") + Fixed(o.value, 2);
    case AlarmKind::Link:
        return std::string(o.cause == process::AlarmCause::Silence ? "silent " : "away ") +
               Fixed(o.value, 1) + " s";
    }
    return {};
}

// A link limit is a time and is shown in whole seconds; the other limits have two decimals, like
// the values they are compared with in ValueCell.
std::string LimitCell(const AlarmOccurrence& o) {
    return o.kind == AlarmKind::Link ? Fixed(o.limit, 0) + " s" : Fixed(o.limit, 2);
}

// One line about an occurrence, for tool tips.
std::string Describe(const AlarmOccurrence& o) {
    std::string t = std::string(process::KindText(o.kind)) + " alarm, " +
                    std::string(process::StateText(o.state)) + ", raised " + std::string(o.raised.Time()) +
                    ": " + ValueCell(o) + " (limit " + LimitCell(o) + ")";
    return t;
}

// Sets the text, tool tip and colours of the main panel's banner, and the summary line of the
// alarm list. An alarm still to be acknowledged outranks the active ones: with 1 unacknowledged
// and 0 active the level is 2, the text is "1 ALARM TO ACKNOWLEDGE (F9)" and the tip says "0 are
// active".
void ShowBanner() {
    AlarmsState& a = State();
    const int unacknowledged = process::UnacknowledgedCount();
    const int active = process::ActiveCount();
    const int level = unacknowledged > 0 ? 2 : active > 0 ? 1 : 0;
    const int mainp = ui::Panels().MAINP;
    std::string text, tip;
    if (level == 2) {
        text = Plural(unacknowledged, "ALARM", "ALARMS") + " TO ACKNOWLEDGE (F9)";
        tip = Plural(unacknowledged, "alarm waits", "alarms wait") + " for an acknowledgement, " +
              Plural(active, "is", "are") + " active.";
    } else if (level == 1) {
        text = Plural(active, "alarm", "alarms") + " active, acknowledged";
        tip = Plural(active, "alarm is", "alarms are") + " active; every alarm has been acknowledged.";
    } else {
        text = "No alarms";
        tip = "No alarm is active or waits for an acknowledgement.";
    }
    rte::SetCtrlVal(mainp, ui::MAINP_ALARMBANNER, text);
    rte::SetCtrlAttribute(mainp, ui::MAINP_ALARMBANNER, rte::ATTR_TOOLTIP_TEXT,
                          tip + " F9 or a click opens the alarm list.");
    // The colours depend on the level alone and are set only when it changes. The text and tool
    // tip above are set on each call, because the counts can change while the level stays the
    // same.
    if (level != a.bannerLevel) {
        a.bannerLevel = level;
        const Look& look = level == 2 ? kUnacknowledged : kAcknowledged;
        rte::SetCtrlAttribute(mainp, ui::MAINP_ALARMBANNER, rte::ATTR_TEXT_BGCOLOR,
                              level == 0 ? rte::VAL_TRANSPARENT : look.back);
        rte::SetCtrlAttribute(mainp, ui::MAINP_ALARMBANNER, rte::ATTR_TEXT_COLOR,
                              level == 0 ? 0x505050 : look.text);
    }
    // The list panel's summary is kept up to date even while that panel is hidden. The handle is
    // not positive until StartUp has loaded the panel.
    if (a.ALARMP > 0) {
        const std::string summary = level == 0
                                        ? std::string("No alarm is active or waits for an acknowledgement.")
                                        : Plural(unacknowledged, "alarm", "alarms") + " to acknowledge, " +
                                              std::to_string(active) + " active.";
        rte::SetCtrlVal(a.ALARMP, ALARMP_SUMMARY, summary);
    }
}

// Shows the alarms of sensor n on both of its panels. The text and tool tip are renewed on each
// call, the colours only when the sensor's worst state has changed.
void ShowSensor(int n) {
    AlarmsState& a = State();
    const ui::PanelHandles& s = ui::Panels();
    const std::size_t i = std::size_t(n - 1);
    // The panels' own backgrounds are read once, for all sensors together, before the first tint
    // is set. Read later, a tinted panel would give its alarm colour as its own, and the tint
    // would stay after the alarm had gone.
    if (!a.backsKnown) {
        for (int m : SensorNumbers()) {
            rte::GetPanelAttribute(s.PAGEPC4[std::size_t(m - 1)], rte::ATTR_BACKCOLOR,
                                   &a.panelBack4[std::size_t(m - 1)]);
            rte::GetPanelAttribute(s.PAGEPC8[std::size_t(m - 1)], rte::ATTR_BACKCOLOR,
                                   &a.panelBack8[std::size_t(m - 1)]);
        }
        a.backsKnown = true;
    }
    int count = 0;
    const AlarmState worst = process::SensorState(n, &count);
    std::string text, tip;
    const process::WatchState& w = process::Watch();
    // Runs from the end of the array, where the newest occurrence is. The tool tip thus lists the
    // newest first, and the field's text names the kind of the newest alarm that is not back to
    // normal.
    for (int k = w.occurrenceCount - 1; k >= 0; --k) {
        const AlarmOccurrence& o = w.occurrences[std::size_t(k)];
        if (o.sensor != n || o.state == AlarmState::Normal) continue;
        if (!tip.empty()) tip += "\n";
        tip += Describe(o);
        if (text.empty()) {
            text = o.kind == AlarmKind::Tolerance ? "TOL. ALARM"
                   : o.kind == AlarmKind::Process ? "PROCESS ALARM"
                                                  : "LINK ALARM";
        }
    }
    // With several alarms a count replaces the kind. For three alarms the field reads "3 ALARMS",
    // or "3 CLEARED" when the worst state is cleared but unacknowledged.
    if (count > 1) text = std::to_string(count) + " ALARMS";
    // Short enough for the field: the panel's tint and the tool tip say the rest.
    if (worst == AlarmState::ClearedUnacknowledged)
        text = count > 1 ? std::to_string(count) + " CLEARED" : "CLEARED";
    // 0 stands for no alarm. The 1 added to the state's number keeps an alarm state numbered 0
    // from looking like none. The level is only compared with the last one and with 0, so it is
    // not a ranking.
    const int level = worst == AlarmState::Normal ? 0 : 1 + int(worst);
    for (auto [panel, control] :
         {std::pair{s.PAGEPC4[i], ui::PAGEPC4_ALARM}, std::pair{s.PAGEPC8[i], ui::PAGEPC8_ALARM}}) {
        rte::SetCtrlVal(panel, control, text);
        rte::SetCtrlAttribute(panel, control, rte::ATTR_TOOLTIP_TEXT,
                              tip + (tip.empty() ? "" : "\nF9: alarm list"));
    }
    // Has to come after the text and tool tip: a second alarm in the same state changes both of
    // them but leaves the level as it was.
    if (level == a.sensorLevel[i]) return;
    a.sensorLevel[i] = level;
    const Look& look = LookOf(worst);
    for (auto [panel, control] :
         {std::pair{s.PAGEPC4[i], ui::PAGEPC4_ALARM}, std::pair{s.PAGEPC8[i], ui::PAGEPC8_ALARM}}) {
        // At level 0 `look` is the red one by default, but it does not show: the field is hidden
        // here and the panels get their saved backgrounds below.
        rte::SetCtrlAttribute(panel, control, rte::ATTR_VISIBLE, level > 0 ? 1 : 0);
        rte::SetCtrlAttribute(panel, control, rte::ATTR_TEXT_BGCOLOR, look.back);
        rte::SetCtrlAttribute(panel, control, rte::ATTR_TEXT_COLOR, look.text);
    }
    rte::SetPanelAttribute(s.PAGEPC4[i], rte::ATTR_BACKCOLOR, level > 0 ? look.tint : a.panelBack4[i]);
    rte::SetPanelAttribute(s.PAGEPC8[i], rte::ATTR_BACKCOLOR, level > 0 ? look.tint : a.panelBack8[i]);
}

// The id of the alarm in the table's active row, or 0 for none. Table rows start at 1, so row 1 is
// rowIds[0]. The range check covers an empty table and a row beyond the ids that the last ShowList
// stored.
std::uint32_t PickedId() {
    AlarmsState& a = State();
    int row = 0;
    rte::GetActiveTableRow(a.ALARMP, ALARMP_LIST, &row);
    return row >= 1 && row <= int(a.rowIds.size()) ? a.rowIds[std::size_t(row - 1)] : 0;
}

// Rebuilds the whole table, newest alarm first, and keeps the operator's pick on the same alarm
// rather than on the same row. If row 2 is picked and one new alarm comes in at the top, the pick
// moves to row 3.
void ShowList() {
    AlarmsState& a = State();
    if (a.ALARMP <= 0) return;
    // Must be read before rowIds is cleared and the rows are rewritten, since it finds the id
    // through both.
    const std::uint32_t picked = PickedId();
    const process::WatchState& w = process::Watch();
    a.rowIds.clear();
    rte::SetTableRowCount(a.ALARMP, ALARMP_LIST, w.occurrenceCount);
    int pickRow = 0;
    // With 5 occurrences, k = 4 goes to row 1 and k = 0 to row 5. rowIds is filled in the same
    // order, which PickedId relies on.
    for (int k = w.occurrenceCount - 1, row = 1; k >= 0; --k, ++row) {
        const AlarmOccurrence& o = w.occurrences[std::size_t(k)];
        a.rowIds.push_back(o.id);
        if (o.id == picked) pickRow = row;
        // The order of these cells is the order of the table's columns. The cleared time is left
        // empty while the alarm is active, even if one is set.
        const std::string cells[8] = {
            std::string(o.raised.Date()) + " " + std::string(o.raised.Time()),
            std::to_string(o.sensor) + " " + SensorName(o.sensor),
            std::string(process::KindText(o.kind)),
            ValueCell(o),
            LimitCell(o),
            std::string(process::StateText(o.state)),
            o.cleared.set && !process::IsActive(o.state) ? std::string(o.cleared.Time()) : std::string(),
            o.acknowledged.set ? std::string(o.acknowledged.Time()) + " by " + std::string(o.User())
                               : std::string(),
        };
        for (int c = 0; c < 8; ++c)
            rte::SetTableCellText(a.ALARMP, ALARMP_LIST, row, c + 1, cells[c]);
        // Occurrences back to normal stay in the list as a record, in grey without a background,
        // so that the coloured rows are those that still matter.
        if (o.state == AlarmState::Normal)
            rte::SetTableRowColors(a.ALARMP, ALARMP_LIST, row, 0x707070, rte::VAL_TRANSPARENT);
        else
            rte::SetTableRowColors(a.ALARMP, ALARMP_LIST, row, LookOf(o.state).text, LookOf(o.state).back);
    }
    // If the picked alarm is no longer among the occurrences, pickRow is 0 and the active row is
    // not set here.
    if (pickRow > 0) rte::SetActiveTableRow(a.ALARMP, ALARMP_LIST, pickRow);
}

// --- The settings dialog ---

int Sensor() {
    return State().settingsSensor;
}

// The dialog has no copy of its own: this is the entry in State().settings that RunStarted hands
// to the next run and SaveSettings writes. The index needs a sensor number in range, which
// ShowSettingsDialog and CBF_RingAlarmSensor ensure by clamping it.
process::WatchSettings& Edited() {
    return State().settings[std::size_t(Sensor() - 1)];
}

// Shows the limits that the edited settings lead to, and dims the controls that have no effect
// with them. It works from the stored settings, not the controls, so ReadDialog has to run first
// after an edit.
void ShowLimits() {
    AlarmsState& a = State();
    const process::WatchSettings& s = Edited();
    std::string text;
    // Checked before any limit is worked out, because an automatic MEWMA limit does not exist for
    // every lambda. The problem is then shown in place of the limits.
    if (const std::string problem = SettingsProblem(s); !problem.empty()) {
        text = "The " + problem + ".";
    } else {
        const int m = s.referencePoints;
        // A MEWMA limit of 0 means automatic: it is worked out from the number of reference points
        // and marked "(automatic)" in the text.
        const double h = s.mewmaLimit > 0 ? s.mewmaLimit : process::MewmaLimit(std::uint64_t(m));
        text = "With a reference of " + std::to_string(m) + " points: T2 limit " +
               Fixed(process::TSquaredPhase2Limit(std::uint64_t(m), s.tSquaredAlpha), 2) + ", MEWMA limit " +
               Fixed(h, 2) + (s.mewmaLimit > 0 ? "" : " (automatic)") + ".";
    }
    rte::SetCtrlVal(a.ALARMSETP, ALARMSETP_LIMITTEXT, text);
    const int p = a.ALARMSETP;
    const int off = s.processAlarm ? 0 : 1;
    for (int c : {ALARMSETP_SUBSEC, ALARMSETP_SUBREAD, ALARMSETP_REFSOURCE, ALARMSETP_REFPOINTS,
                  ALARMSETP_ALPHA, ALARMSETP_LAMBDA, ALARMSETP_MEWMALIMIT})
        rte::SetCtrlAttribute(p, c, rte::ATTR_DIMMED, off);
    // Must follow the loop, which has just set this control by the process alarm alone. Subgroups
    // counted in readings make the seconds irrelevant: with the alarm on and 5 readings a
    // subgroup, the loop enables the control and this line dims it again.
    rte::SetCtrlAttribute(p, ALARMSETP_SUBSEC, rte::ATTR_DIMMED, off || s.subgroupReadings > 0 ? 1 : 0);
    rte::SetCtrlAttribute(p, ALARMSETP_TOLROW, rte::ATTR_DIMMED, s.toleranceAlarm ? 0 : 1);
    rte::SetCtrlAttribute(p, ALARMSETP_LINKSEC, rte::ATTR_DIMMED, s.linkAlarm ? 0 : 1);
}

// Reads the reference file afresh each time, so the text tells what is on disk now. The full text
// is also the tool tip, as an error with its reason can be long.
void ShowReferenceText() {
    const int n = Sensor();
    const ReferenceResult r = ReadReferenceFile(ReferencePath(n), n);
    std::string text;
    if (r.missing)
        text = "No reference saved for this sensor.";
    else if (!r.error.empty())
        text = "The saved reference cannot be used: " + r.error;
    else
        text = "Saved " + r.reference.saved + ": " + std::to_string(r.reference.points) + " points.";
    rte::SetCtrlVal(State().ALARMSETP, ALARMSETP_REFTEXT, text);
    rte::SetCtrlAttribute(State().ALARMSETP, ALARMSETP_REFTEXT, rte::ATTR_TOOLTIP_TEXT, text);
}

// Fills the controls from the stored settings of the chosen sensor. It must run whenever that
// sensor changes, because ReadDialog stores whatever the controls hold under the current sensor.
void FillDialog() {
    AlarmsState& a = State();
    const int p = a.ALARMSETP;
    const process::WatchSettings& s = Edited();
    rte::SetCtrlVal(p, ALARMSETP_SENSOR, Sensor());
    rte::SetCtrlVal(p, ALARMSETP_NAME, SensorName(Sensor()));
    rte::SetCtrlVal(p, ALARMSETP_TOLON, s.toleranceAlarm ? 1 : 0);
    rte::SetCtrlVal(p, ALARMSETP_TOLROW, s.toleranceInARow);
    rte::SetCtrlVal(p, ALARMSETP_PROCON, s.processAlarm ? 1 : 0);
    rte::SetCtrlVal(p, ALARMSETP_SUBSEC, s.subgroupSeconds);
    rte::SetCtrlVal(p, ALARMSETP_SUBREAD, s.subgroupReadings);
    rte::SetCtrlVal(p, ALARMSETP_REFSOURCE, s.savedReference ? 1 : 0);
    rte::SetCtrlVal(p, ALARMSETP_REFPOINTS, s.referencePoints);
    rte::SetCtrlVal(p, ALARMSETP_ALPHA, s.tSquaredAlpha);
    rte::SetCtrlVal(p, ALARMSETP_LAMBDA, s.mewmaLambda);
    rte::SetCtrlVal(p, ALARMSETP_MEWMALIMIT, s.mewmaLimit);
    rte::SetCtrlVal(p, ALARMSETP_LINKON, s.linkAlarm ? 1 : 0);
    rte::SetCtrlVal(p, ALARMSETP_LINKSEC, s.linkSeconds);
    std::string problems;
    // These are the problems StartUp found in the settings file, for all sensors and not just the
    // one shown. With three of them the line holds the first and "(and 2 more in the run log)".
    if (!a.settingsProblems.empty()) {
        problems = a.settingsProblems.front();
        if (a.settingsProblems.size() > 1)
            problems += " (and " + std::to_string(a.settingsProblems.size() - 1) + " more in the run log)";
    }
    rte::SetCtrlVal(p, ALARMSETP_PROBLEMS, problems);
    rte::SetCtrlAttribute(p, ALARMSETP_PROBLEMS, rte::ATTR_TOOLTIP_TEXT, problems);
    ShowLimits();
    ShowReferenceText();
}

// Takes over all the controls at once, whichever was edited. The values go straight into the
// settings in memory, so closing the dialog does not undo them; a run already started keeps the
// copies it was given.
void ReadDialog() {
    const int p = State().ALARMSETP;
    process::WatchSettings& s = Edited();
    s.toleranceAlarm = rte::CtrlValue<int>(p, ALARMSETP_TOLON) == 1;
    s.toleranceInARow = rte::CtrlValue<int>(p, ALARMSETP_TOLROW);
    s.processAlarm = rte::CtrlValue<int>(p, ALARMSETP_PROCON) == 1;
    s.subgroupSeconds = rte::CtrlValue<double>(p, ALARMSETP_SUBSEC);
    s.subgroupReadings = rte::CtrlValue<int>(p, ALARMSETP_SUBREAD);
    s.savedReference = rte::CtrlValue<int>(p, ALARMSETP_REFSOURCE) == 1;
    s.referencePoints = rte::CtrlValue<int>(p, ALARMSETP_REFPOINTS);
    s.tSquaredAlpha = rte::CtrlValue<double>(p, ALARMSETP_ALPHA);
    s.mewmaLambda = rte::CtrlValue<double>(p, ALARMSETP_LAMBDA);
    s.mewmaLimit = rte::CtrlValue<double>(p, ALARMSETP_MEWMALIMIT);
    s.linkAlarm = rte::CtrlValue<int>(p, ALARMSETP_LINKON) == 1;
    s.linkSeconds = rte::CtrlValue<double>(p, ALARMSETP_LINKSEC);
    // Set on each commit, even if the value is the same as before. SaveSettings clears it once the
    // file is written.
    State().settingsChanged = true;
}

} // namespace

void ShowAlarms() {
    // Comes before the check for changes: a message held back by the publishing interval may be
    // due although no alarm has changed since.
    PublishDueAlarms();
    AlarmsState& a = State();
    const std::uint64_t changes = process::Watch().changes;
    // Tick calls this regularly, so the panels are left alone unless the watch has counted a
    // change. StartUp sets shownChanges to the largest value so that the first call draws.
    if (changes == a.shownChanges) return;
    a.shownChanges = changes;
    if (ui::Panels().MAINP <= 0) return;
    ShowBanner();
    for (int n : SensorNumbers())
        ShowSensor(n);
    int visible = 0;
    if (a.ALARMP > 0) rte::GetPanelAttribute(a.ALARMP, rte::ATTR_PANEL_VISIBLE, &visible);
    // A hidden list is not rebuilt; ShowAlarmList does that when it opens the panel.
    if (visible) ShowList();
}

void ShowAlarmList() {
    AlarmsState& a = State();
    if (a.ALARMP <= 0) return;
    // Needed before the panel is displayed, because ShowAlarms leaves the table as it was while
    // the panel is hidden.
    ShowList();
    ShowBanner();
    rte::DisplayPanel(a.ALARMP);
    int rows = 0;
    rte::GetTableRowCount(a.ALARMP, ALARMP_LIST, &rows);
    int picked = 0;
    rte::GetActiveTableRow(a.ALARMP, ALARMP_LIST, &picked);
    // Picks the newest alarm if no row is active, so that the acknowledge button has an alarm to
    // work on at once.
    if (picked == 0 && rows > 0) rte::SetActiveTableRow(a.ALARMP, ALARMP_LIST, 1);
}

void ShowSettingsDialog() {
    AlarmsState& a = State();
    if (a.ALARMSETP <= 0) return;
    a.settingsSensor = std::clamp(a.settingsSensor, 1, kSensorCount);
    FillDialog();
    rte::InstallPopup(a.ALARMSETP);
}

void RegisterCallbacks() {
    rte::RegisterPanelCallback("CBF_ALARMP", CBF_ALARMP);
    rte::RegisterPanelCallback("CBF_ALARMSETP", CBF_ALARMSETP);
    rte::RegisterCtrlCallback("CBF_AlarmBanner", CBF_AlarmBanner);
    rte::RegisterCtrlCallback("CBF_TableAlarms", CBF_TableAlarms);
    rte::RegisterCtrlCallback("CBF_ButtonAckAlarm", CBF_ButtonAckAlarm);
    rte::RegisterCtrlCallback("CBF_ButtonAckAllAlarms", CBF_ButtonAckAllAlarms);
    rte::RegisterCtrlCallback("CBF_ButtonCloseAlarms", CBF_ButtonCloseAlarms);
    rte::RegisterCtrlCallback("CBF_RingAlarmSensor", CBF_RingAlarmSensor);
    rte::RegisterCtrlCallback("CBF_EditAlarmSetting", CBF_EditAlarmSetting);
    rte::RegisterCtrlCallback("CBF_ButtonSaveReference", CBF_ButtonSaveReference);
    rte::RegisterCtrlCallback("CBF_ButtonSaveAlarmSettings", CBF_ButtonSaveAlarmSettings);
    rte::RegisterCtrlCallback("CBF_ButtonCloseAlarmSettings", CBF_ButtonCloseAlarmSettings);
}

// The panel is hidden, not discarded, so its handle stays valid and ShowAlarmList can display it
// again.
int CBF_ALARMP(int panel, int event, void*, int, int) {
    if (event == rte::EVENT_CLOSE) rte::HidePanel(panel);
    return 0;
}

int CBF_ButtonCloseAlarms(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) rte::HidePanel(State().ALARMP);
    return 0;
}

int CBF_AlarmBanner(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_LEFT_CLICK) ShowAlarmList();
    return 0;
}

int CBF_TableAlarms(int, int, int event, void*, int, int) {
    // The alarm picked now, not the row the event names: a new alarm may have come in at the top
    // of the list between the key press and its handling, and the pick follows its alarm.
    if (event != rte::EVENT_COMMIT) return 0;
    // An id of 0 means that no row is picked; there is then nothing to acknowledge.
    if (const std::uint32_t id = PickedId(); id != 0) AcknowledgeOne(id);
    return 0;
}

int CBF_ButtonAckAlarm(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    if (const std::uint32_t id = PickedId(); id != 0) AcknowledgeOne(id);
    return 0;
}

int CBF_ButtonAckAllAlarms(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) AcknowledgeEverything();
    return 0;
}

// The reminder comes at each close until the settings are saved. It does not hold the dialog open,
// and the edits stay in memory for the next run.
int CBF_ALARMSETP(int panel, int event, void*, int, int) {
    if (event != rte::EVENT_CLOSE) return 0;
    if (State().settingsChanged)
        rte::MessagePopup("INFO!", "The alarm settings have been changed: they apply from the next run.\n"
                                   "Do not forget to save them, or they are lost when the program ends.");
    rte::RemovePopup(panel);
    return 0;
}

int CBF_ButtonCloseAlarmSettings(int panel, int, int event, void* data, int d1, int d2) {
    // Goes through the panel's own close event so that the button gives the same reminder about
    // unsaved settings.
    if (event == rte::EVENT_COMMIT) CBF_ALARMSETP(panel, rte::EVENT_CLOSE, data, d1, d2);
    return 0;
}

int CBF_RingAlarmSensor(int panel, int control, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    // Nothing of the previous sensor has to be stored here: CBF_EditAlarmSetting has already put
    // each committed edit into its settings.
    State().settingsSensor = std::clamp(rte::CtrlValue<int>(panel, control), 1, kSensorCount);
    FillDialog();
    return 0;
}

int CBF_EditAlarmSetting(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    ReadDialog();
    ShowLimits();
    return 0;
}

// Saves the reference from the sensor's last run. This does not switch the sensor over to it:
// savedReference stays as set, which is why the message tells the operator to choose it.
int CBF_ButtonSaveReference(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    const int n = Sensor();
    if (const std::string why = SaveReference(n); !why.empty()) {
        rte::MessagePopup("ATTENTION!",
                          "The reference of Sensor " + std::to_string(n) + " could not be saved:\n" + why);
        return 0;
    }
    // Reads the new file back, so the dialog shows what the next run will find there.
    ShowReferenceText();
    rte::MessagePopup("INFO!",
                      "The reference of Sensor " + std::to_string(n) +
                          " has been saved.\nChoose \"saved for this sensor\" as its reference to use it.");
    return 0;
}

int CBF_ButtonSaveAlarmSettings(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    // Writes the settings of all sensors, not just the one shown. An empty string means success;
    // after a failure settingsChanged stays as it was, so edits still bring the reminder on
    // closing.
    if (const std::string why = SaveSettings(); !why.empty()) {
        rte::MessagePopup("ATTENTION!", "The alarm settings could not be saved:\n" + why);
        return 0;
    }
    // SaveSettings has emptied the list of problems, but the dialog is not filled again here, so
    // the line has to be cleared by hand.
    rte::SetCtrlVal(State().ALARMSETP, ALARMSETP_PROBLEMS, "");
    rte::MessagePopup("INFO!", "The alarm settings have been saved to\n" + SettingsPath());
    return 0;
}

} // namespace alarms
