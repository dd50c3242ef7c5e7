// Panel resource numbers and control ids of the three panel files. A test checks every
// constant here against the files, so the two cannot drift apart.
#pragma once

namespace ui {

// These file constants are also the first argument of each row in the lists below, tying a panel
// number or control id to its file. This one supplies the numbered panels MAINP, PAGEP, PAGEPC4
// and PAGEPC8. CHARTP_DE, CHARTP_COL, CHARTP_INT and STATP belong to it too, but they appear only
// in the control list, so no _RES constant exists for them. PAGEP is the reverse case: it has a
// number but no listed controls. The menu list draws on this file alone, with MAINP as the panel
// of each row.
inline constexpr const char* kMainPanelFile = "KalorixMonitoringV10.uir";
// Six panels are numbered in this file, and SENSCONFP is the one without listed controls. COMCONFP
// and SENSGROUPP share several field names under different ids: the COM port is 4 on COMCONFP but
// 7 on SENSGROUPP, where 4 is the sensor's name. The constants are plain integers, so using one
// panel's constant with the other panel compiles and reaches a different control. Take the
// constant whose prefix matches the panel that is passed along with it.
inline constexpr const char* kConfPanelFile = "KalorixMonitoringConfV10.uir";
// Two panels share this file, CHANGEPWP as number 1 and PASSWORDP as number 2. Their control ids
// start again at 2 on each: CHANGEPWP_OLDPW and PASSWORDP_PASSWORD have the same value, so an id
// means something only together with its panel.
inline constexpr const char* kPasswordPanelFile = "KalorixMonitoringPWCtrlV10.uir";
// REVIEWP is the only panel of this file. Its control ids run from 2 to 28 without a gap, so 29 is
// the next free number among the rows listed here. Ten of them carry the same statistics names as
// STATP, in the same order and 14 higher: STATP_COUNT is 2 and REVIEWP_COUNT is 16, STATP_CPK is 8
// and REVIEWP_CPK is 22, STATP_MEAN3 is 11 and REVIEWP_MEAN3 is 25. Code that serves both panels
// can rely on that distance only as long as both blocks are renumbered together.
inline constexpr const char* kReviewPanelFile = "KalorixMonitoringReviewV10.uir";

// The main panel's title, which the printouts and the run report name too.
inline constexpr const char* kProgramTitle = "KALORIX Monitoring V1.0";

// Resource numbers: X(file, panel, number).
#define KX_PANEL_RESOURCES(X)                                                                                \
    X(kMainPanelFile, MAINP, 1)                                                                              \
    X(kMainPanelFile, PAGEP, 2)                                                                              \
    X(kMainPanelFile, PAGEPC4, 3)                                                                            \
    X(kMainPanelFile, PAGEPC8, 4)                                                                            \
    X(kConfPanelFile, COMCONFP, 1)                                                                           \
    X(kConfPanelFile, OUTPUTP, 2)                                                                            \
    X(kConfPanelFile, PRODPARAP, 3)                                                                          \
    X(kConfPanelFile, RECCONFP, 4)                                                                           \
    X(kConfPanelFile, SENSCONFP, 5)                                                                          \
    X(kConfPanelFile, SENSGROUPP, 6)                                                                         \
    X(kPasswordPanelFile, CHANGEPWP, 1)                                                                      \
    X(kPasswordPanelFile, PASSWORDP, 2)                                                                      \
    X(kReviewPanelFile, REVIEWP, 1)

// Controls: X(file, panel or page, constant, id).
#define KX_CONTROL_IDS(X)                                                                                    \
    X(kMainPanelFile, MAINP, MAINP_TIMER, 2)                                                                 \
    X(kMainPanelFile, MAINP, MAINP_STATSTIMER, 3)                                                            \
    X(kMainPanelFile, MAINP, MAINP_ALARMBANNER, 40)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_NAME, 2)                                                              \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_STATUS, 11)                                                           \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_FAILLED, 12)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_TXT_SET, 16)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_SETVAL1, 3)                                                           \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_SETVAL2, 4)                                                           \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_SETVAL3, 5)                                                           \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_TXT_PRESENT, 17)                                                      \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_PRESVAL1, 6)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_PRESVAL2, 7)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_PRESVAL3, 8)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_DELTAE, 9)                                                            \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_COUNT, 10)                                                            \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_COMPORT, 13)                                                          \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_IPADDR, 14)                                                           \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_TAB, 15)                                                              \
    X(kMainPanelFile, PAGEPC4, PAGEPC4_ALARM, 40)                                                            \
    X(kMainPanelFile, CHARTP_DE, CHARTP_DE_CHART, 2)                                                         \
    X(kMainPanelFile, CHARTP_DE, CHARTP_DE_RESET, 3)                                                         \
    X(kMainPanelFile, CHARTP_COL, CHARTP_COL_CHART, 2)                                                       \
    X(kMainPanelFile, CHARTP_COL, CHARTP_COL_RESET, 3)                                                       \
    X(kMainPanelFile, CHARTP_INT, CHARTP_INT_CHART, 2)                                                       \
    X(kMainPanelFile, CHARTP_INT, CHARTP_INT_RESET, 3)                                                       \
    X(kMainPanelFile, STATP, STATP_COUNT, 2)                                                                 \
    X(kMainPanelFile, STATP, STATP_MEAN, 3)                                                                  \
    X(kMainPanelFile, STATP, STATP_SD, 4)                                                                    \
    X(kMainPanelFile, STATP, STATP_MIN, 5)                                                                   \
    X(kMainPanelFile, STATP, STATP_MAX, 6)                                                                   \
    X(kMainPanelFile, STATP, STATP_OUT, 7)                                                                   \
    X(kMainPanelFile, STATP, STATP_CPK, 8)                                                                   \
    X(kMainPanelFile, STATP, STATP_MEAN1, 9)                                                                 \
    X(kMainPanelFile, STATP, STATP_MEAN2, 10)                                                                \
    X(kMainPanelFile, STATP, STATP_MEAN3, 11)                                                                \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_NAME, 2)                                                              \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_STATUS, 5)                                                            \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_FAILLED, 6)                                                           \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_DELTAE, 3)                                                            \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_COUNT, 4)                                                             \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_STATS1, 7)                                                            \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_STATS2, 8)                                                            \
    X(kMainPanelFile, PAGEPC8, PAGEPC8_ALARM, 40)                                                            \
    X(kConfPanelFile, COMCONFP, COMCONFP_SENSLABEL, 2)                                                       \
    X(kConfPanelFile, COMCONFP, COMCONFP_PROTOCOL, 3)                                                        \
    X(kConfPanelFile, COMCONFP, COMCONFP_COMPORT, 4)                                                         \
    X(kConfPanelFile, COMCONFP, COMCONFP_BAUDRATE, 5)                                                        \
    X(kConfPanelFile, COMCONFP, COMCONFP_IPADDRESS, 6)                                                       \
    X(kConfPanelFile, COMCONFP, COMCONFP_PORTNUMBER, 7)                                                      \
    X(kConfPanelFile, COMCONFP, COMCONFP_STATUS, 8)                                                          \
    X(kConfPanelFile, COMCONFP, COMCONFP_TRYCONNECT, 9)                                                      \
    X(kConfPanelFile, COMCONFP, COMCONFP_ACCEPT, 10)                                                         \
    X(kConfPanelFile, COMCONFP, COMCONFP_STATUSHINT, 11)                                                     \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA, 2)                                                          \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_OUTDIR, 3)                                                            \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SELDIR, 4)                                                            \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_FILEEXT, 5)                                                           \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_FILEMANUAL, 6)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_FILEAUTO, 7)                                                          \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME1, 8)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME2, 9)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME3, 10)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME4, 11)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME5, 12)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME6, 13)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME7, 14)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME8, 15)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME9, 16)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_PARAINNAME10, 17)                                                     \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_DATACAPTION, 18)                                                      \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA1, 19)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA2, 20)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA3, 21)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA4, 22)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA5, 23)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA6, 24)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA7, 25)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA8, 26)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA9, 27)                                                        \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA10, 28)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA11, 29)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA12, 30)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA13, 31)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA14, 32)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA15, 33)                                                       \
    X(kConfPanelFile, OUTPUTP, OUTPUTP_SAVEDATA16, 34)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE1, 2)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT1, 12)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE2, 3)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT2, 13)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE3, 4)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT3, 14)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE4, 5)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT4, 15)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE5, 6)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT5, 16)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE6, 7)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT6, 17)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE7, 8)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT7, 18)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE8, 9)                                                       \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT8, 19)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE9, 10)                                                      \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT9, 20)                                                        \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_ENABLE10, 11)                                                     \
    X(kConfPanelFile, PRODPARAP, PRODPARAP_TEXT10, 21)                                                       \
    X(kConfPanelFile, RECCONFP, RECCONFP_MODE, 2)                                                            \
    X(kConfPanelFile, RECCONFP, RECCONFP_INTERVAL, 3)                                                        \
    X(kConfPanelFile, RECCONFP, RECCONFP_COUNT, 4)                                                           \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_LABEL, 2)                                                       \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_ENABLE, 3)                                                      \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_NAME, 4)                                                        \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_COMSETTINGS, 5)                                                 \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_PROTOCOL, 6)                                                    \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_COMPORT, 7)                                                     \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_BAUDRATE, 8)                                                    \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_IPADDRESS, 9)                                                   \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_PORTNUMBER, 10)                                                 \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_COLORSPACE, 11)                                                 \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_FIXEDSETVAL, 12)                                                \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_TXT_SET, 17)                                                    \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_CSX, 13)                                                        \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_CSY, 14)                                                        \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_CSI, 15)                                                        \
    X(kConfPanelFile, SENSGROUPP, SENSGROUPP_TOLERANCE, 16)                                                  \
    X(kPasswordPanelFile, CHANGEPWP, CHANGEPWP_OLDPW, 2)                                                     \
    X(kPasswordPanelFile, CHANGEPWP, CHANGEPWP_NEWPW, 3)                                                     \
    X(kPasswordPanelFile, CHANGEPWP, CHANGEPWP_CONFIRMPW, 4)                                                 \
    X(kPasswordPanelFile, CHANGEPWP, CHANGEPWP_ENABLE, 5)                                                    \
    X(kPasswordPanelFile, CHANGEPWP, CHANGEPWP_SAVE, 6)                                                      \
    X(kPasswordPanelFile, PASSWORDP, PASSWORDP_PASSWORD, 2)                                                  \
    X(kReviewPanelFile, REVIEWP, REVIEWP_RUN, 2)                                                             \
    X(kReviewPanelFile, REVIEWP, REVIEWP_PROBLEM, 3)                                                         \
    X(kReviewPanelFile, REVIEWP, REVIEWP_CHART, 4)                                                           \
    X(kReviewPanelFile, REVIEWP, REVIEWP_VIEW, 5)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_READING, 6)                                                         \
    X(kReviewPanelFile, REVIEWP, REVIEWP_WHOLE, 7)                                                           \
    X(kReviewPanelFile, REVIEWP, REVIEWP_ZOOMIN, 8)                                                          \
    X(kReviewPanelFile, REVIEWP, REVIEWP_ZOOMOUT, 9)                                                         \
    X(kReviewPanelFile, REVIEWP, REVIEWP_PDF, 10)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_CSV, 11)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_HINT, 12)                                                           \
    X(kReviewPanelFile, REVIEWP, REVIEWP_SENSORSLABEL, 13)                                                   \
    X(kReviewPanelFile, REVIEWP, REVIEWP_SENSORS, 14)                                                        \
    X(kReviewPanelFile, REVIEWP, REVIEWP_STATSLABEL, 15)                                                     \
    X(kReviewPanelFile, REVIEWP, REVIEWP_COUNT, 16)                                                          \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MEAN, 17)                                                           \
    X(kReviewPanelFile, REVIEWP, REVIEWP_SD, 18)                                                             \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MIN, 19)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MAX, 20)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_OUT, 21)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_CPK, 22)                                                            \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MEAN1, 23)                                                          \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MEAN2, 24)                                                          \
    X(kReviewPanelFile, REVIEWP, REVIEWP_MEAN3, 25)                                                          \
    X(kReviewPanelFile, REVIEWP, REVIEWP_EVENTSLABEL, 26)                                                    \
    X(kReviewPanelFile, REVIEWP, REVIEWP_EVENTS, 27)                                                         \
    X(kReviewPanelFile, REVIEWP, REVIEWP_TIMER, 28)

// Menus and menu items of the main window: X(file, panel, constant, id).
#define KX_MENU_IDS(X)                                                                                       \
    X(kMainPanelFile, MAINP, MENU_FILE, 2)                                                                   \
    X(kMainPanelFile, MAINP, MENU_FILE_LOADCONF, 3)                                                          \
    X(kMainPanelFile, MAINP, MENU_FILE_SAVECONF, 4)                                                          \
    X(kMainPanelFile, MAINP, MENU_FILE_SAVESTARTUP, 5)                                                       \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE, 6)                                                              \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE_SENSORS, 7)                                                      \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE_PRODPARA, 8)                                                     \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE_OUTPUT, 9)                                                       \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE_RECMODE, 10)                                                     \
    X(kMainPanelFile, MAINP, MENU_PASSWORD, 11)                                                              \
    X(kMainPanelFile, MAINP, MENU_PASSWORD_LOCK, 12)                                                         \
    X(kMainPanelFile, MAINP, MENU_PASSWORD_UNLOCK, 13)                                                       \
    X(kMainPanelFile, MAINP, MENU_PASSWORD_CHANGE, 14)                                                       \
    X(kMainPanelFile, MAINP, MENU_DATAREC, 15)                                                               \
    X(kMainPanelFile, MAINP, MENU_DATAREC_START, 16)                                                         \
    X(kMainPanelFile, MAINP, MENU_DATAREC_PAUSE, 17)                                                         \
    X(kMainPanelFile, MAINP, MENU_DATAREC_CONTINUE, 18)                                                      \
    X(kMainPanelFile, MAINP, MENU_DATAREC_STOP, 19)                                                          \
    X(kMainPanelFile, MAINP, MENU_PRINT, 20)                                                                 \
    X(kMainPanelFile, MAINP, MENU_PRINT_CONFFILE, 21)                                                        \
    X(kMainPanelFile, MAINP, MENU_PRINT_DATA, 22)                                                            \
    X(kMainPanelFile, MAINP, MENU_VIEW, 23)                                                                  \
    X(kMainPanelFile, MAINP, MENU_VIEW_SENS14, 24)                                                           \
    X(kMainPanelFile, MAINP, MENU_VIEW_SENS58, 25)                                                           \
    X(kMainPanelFile, MAINP, MENU_VIEW_ALL, 26)                                                              \
    X(kMainPanelFile, MAINP, MENU_CONFIGURE_ALARMS, 40)                                                      \
    X(kMainPanelFile, MAINP, MENU_VIEW_ALARMS, 41)                                                           \
    X(kMainPanelFile, MAINP, MENU_VIEW_REVIEW, 27)

// Turns a panel row into a constant: X(kConfPanelFile, SENSGROUPP, 6) becomes an inline constexpr
// int named SENSGROUPP_RES with the value 6. The file argument is dropped, although the number has
// no meaning without it, because numbering starts again in each file: MAINP_RES, COMCONFP_RES,
// CHANGEPWP_RES and REVIEWP_RES are all 1. Whoever loads a panel by such a constant must pair it
// with the right file name. The semicolon is part of the macro, which is why the rows of the lists
// stand one after another without separators.
#define KX_DECLARE_RESOURCE(file, panel, number) inline constexpr int panel##_RES = number;
// Serves the control rows and the menu rows alike, since both have four arguments; only the name
// and the id reach the declaration. A name used twice in any of the lists is a redefinition and
// stops the compiler, but an id used twice on one panel compiles without complaint. Menu ids are
// numbered apart from control ids, even on the same panel: MAINP_TIMER and MENU_FILE are both 2,
// and MAINP_ALARMBANNER and MENU_CONFIGURE_ALARMS are both 40. A menu constant therefore belongs
// only in calls that take a menu bar, a control constant only in calls that take a control.
#define KX_DECLARE_ID(file, panel, name, id) inline constexpr int name = id;
// These three expansions must stand after the two helper macros and before their #undef, and ahead
// of the tables below, which use the constants they declare. The lists themselves stay defined, so
// other code can expand them again with an X of its own, for example to compare each row with the
// panel files. Each id is written out, so the order of the rows does not matter: PAGEPC4_TXT_SET,
// 16, stands before PAGEPC4_SETVAL1, 3, and MENU_VIEW_REVIEW, 27, comes last, after 41. A row
// added in the middle of a list needs the trailing backslash, or the list ends there.
KX_PANEL_RESOURCES(KX_DECLARE_RESOURCE)
KX_CONTROL_IDS(KX_DECLARE_ID)
KX_MENU_IDS(KX_DECLARE_ID)
#undef KX_DECLARE_RESOURCE
#undef KX_DECLARE_ID

// The numbered controls as tables, index = number - 1.
inline constexpr int kProdParaEnableIds[10] = {
    PRODPARAP_ENABLE1, PRODPARAP_ENABLE2, PRODPARAP_ENABLE3, PRODPARAP_ENABLE4, PRODPARAP_ENABLE5,
    PRODPARAP_ENABLE6, PRODPARAP_ENABLE7, PRODPARAP_ENABLE8, PRODPARAP_ENABLE9, PRODPARAP_ENABLE10};
// Runs parallel to kProdParaEnableIds: the same index gives the switch and the text of one product
// parameter. Parameter 3 has index 2, which yields id 4 for its switch and id 14 for its text.
// Both ids belong to PRODPARAP. The length 10 equals config::kNumProdParas but is written out, as
// this header includes nothing; changing the number of parameters means changing both, along with
// the rows above. Too many entries would not compile, whereas a missing one would silently become
// id 0.
inline constexpr int kProdParaTextIds[10] = {
    PRODPARAP_TEXT1, PRODPARAP_TEXT2, PRODPARAP_TEXT3, PRODPARAP_TEXT4, PRODPARAP_TEXT5,
    PRODPARAP_TEXT6, PRODPARAP_TEXT7, PRODPARAP_TEXT8, PRODPARAP_TEXT9, PRODPARAP_TEXT10};
// Indexed by the same parameter number as the two tables above, but the ids belong to OUTPUTP, not
// to PRODPARAP, so a loop over the parameters that uses all three tables has to switch panels as
// well. Parameter 6 has index 5 and gives id 13 here; on PRODPARAP id 13 would be the text of
// parameter 2.
inline constexpr int kParaInNameIds[10] = {
    OUTPUTP_PARAINNAME1, OUTPUTP_PARAINNAME2, OUTPUTP_PARAINNAME3, OUTPUTP_PARAINNAME4, OUTPUTP_PARAINNAME5,
    OUTPUTP_PARAINNAME6, OUTPUTP_PARAINNAME7, OUTPUTP_PARAINNAME8, OUTPUTP_PARAINNAME9, OUTPUTP_PARAINNAME10};
// Index j - 1 holds the control for DATAj, matching the saveData array in config::RunCopies: DATA1
// is id 19 at index 0, and DATA16 is id 34 at index 15. OUTPUTP_SAVEDATA, id 2, has no number in
// its name and is a separate control that is not part of this table. The length 16 has to stay
// equal to config::kNumSaveData, because a loop up to that bound would otherwise read past the end
// or leave out columns.
inline constexpr int kSaveDataIds[16] = {
    OUTPUTP_SAVEDATA1,  OUTPUTP_SAVEDATA2,  OUTPUTP_SAVEDATA3,  OUTPUTP_SAVEDATA4,
    OUTPUTP_SAVEDATA5,  OUTPUTP_SAVEDATA6,  OUTPUTP_SAVEDATA7,  OUTPUTP_SAVEDATA8,
    OUTPUTP_SAVEDATA9,  OUTPUTP_SAVEDATA10, OUTPUTP_SAVEDATA11, OUTPUTP_SAVEDATA12,
    OUTPUTP_SAVEDATA13, OUTPUTP_SAVEDATA14, OUTPUTP_SAVEDATA15, OUTPUTP_SAVEDATA16};

} // namespace ui
