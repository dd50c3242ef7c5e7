// Panel resource numbers and control ids of the alarm panel file. A test checks every constant
// here against the file.
#pragma once

namespace alarms {

// The name carries no directory. The panel and control numbers below have a meaning only together
// with this file, since they are the numbers its panels and controls have there.
inline constexpr const char* kAlarmPanelFile = "KalorixMonitoringAlarmsV10.uir";

// The caller supplies X, which is expanded once per row with the panel's name and its resource
// number. The list declares nothing by itself, so the same rows can produce constants here and
// something else under another X.
#define KX_ALARM_PANEL_RESOURCES(X)                                                                          \
    X(ALARMP, 1)                                                                                             \
    X(ALARMSETP, 2)

// Rows are panel, control, id. Ids start again at 2 in the second panel: ALARMP_SUMMARY and
// ALARMSETP_SENSOR are both 2, so an id picks out a control only together with its panel. Each row
// but the last needs its trailing backslash, or the macro ends early.
#define KX_ALARM_CONTROL_IDS(X)                                                                              \
    X(ALARMP, ALARMP_SUMMARY, 2)                                                                             \
    X(ALARMP, ALARMP_LIST, 3)                                                                                \
    X(ALARMP, ALARMP_ACK, 4)                                                                                 \
    X(ALARMP, ALARMP_ACKALL, 5)                                                                              \
    X(ALARMP, ALARMP_HINT, 6)                                                                                \
    X(ALARMP, ALARMP_CLOSE, 7)                                                                               \
    X(ALARMSETP, ALARMSETP_SENSOR, 2)                                                                        \
    X(ALARMSETP, ALARMSETP_NAME, 3)                                                                          \
    X(ALARMSETP, ALARMSETP_TOLFRAME, 4)                                                                      \
    X(ALARMSETP, ALARMSETP_TOLON, 5)                                                                         \
    X(ALARMSETP, ALARMSETP_TOLROW, 6)                                                                        \
    X(ALARMSETP, ALARMSETP_PROCFRAME, 7)                                                                     \
    X(ALARMSETP, ALARMSETP_PROCON, 8)                                                                        \
    X(ALARMSETP, ALARMSETP_SUBSEC, 9)                                                                        \
    X(ALARMSETP, ALARMSETP_SUBREAD, 10)                                                                      \
    X(ALARMSETP, ALARMSETP_REFSOURCE, 11)                                                                    \
    X(ALARMSETP, ALARMSETP_REFPOINTS, 12)                                                                    \
    X(ALARMSETP, ALARMSETP_REFTEXT, 13)                                                                      \
    X(ALARMSETP, ALARMSETP_SAVEREF, 14)                                                                      \
    X(ALARMSETP, ALARMSETP_ALPHA, 15)                                                                        \
    X(ALARMSETP, ALARMSETP_LAMBDA, 16)                                                                       \
    X(ALARMSETP, ALARMSETP_MEWMALIMIT, 17)                                                                   \
    X(ALARMSETP, ALARMSETP_LIMITTEXT, 18)                                                                    \
    X(ALARMSETP, ALARMSETP_LINKFRAME, 19)                                                                    \
    X(ALARMSETP, ALARMSETP_LINKON, 20)                                                                       \
    X(ALARMSETP, ALARMSETP_LINKSEC, 21)                                                                      \
    X(ALARMSETP, ALARMSETP_PROBLEMS, 22)                                                                     \
    X(ALARMSETP, ALARMSETP_SAVE, 23)                                                                         \
    X(ALARMSETP, ALARMSETP_CLOSE, 24)

// Pastes the suffix onto the panel's name: X(ALARMP, 1) becomes the constant ALARMP_RES = 1. The
// bare name ALARMP is not declared as a constant.
#define KX_ALARM_DECLARE_RESOURCE(panel, number) inline constexpr int panel##_RES = number;
// X(ALARMP, ALARMP_ACK, 4) becomes ALARMP_ACK = 4. The panel argument is dropped here, so the
// compiler does not notice a row that names the wrong panel.
#define KX_ALARM_DECLARE_ID(panel, name, id) inline constexpr int name = id;
// The helpers are undefined again after use so that they do not reach the files that include this
// one. The two lists stay defined, and as macros they are not confined to the namespace.
KX_ALARM_PANEL_RESOURCES(KX_ALARM_DECLARE_RESOURCE)
KX_ALARM_CONTROL_IDS(KX_ALARM_DECLARE_ID)
#undef KX_ALARM_DECLARE_RESOURCE
#undef KX_ALARM_DECLARE_ID

} // namespace alarms
