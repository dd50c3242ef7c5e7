// The run-time engine: panels, controls, menus, event loop, dialogs, timers, clock and files.
//
// The program's subsystems are written as plain procedures over integer panel handles and
// control ids. This header is all they see of the user-interface toolkit; it includes no Qt
// header, so a subsystem cannot reach past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rte {

// ---------------------------------------------------------------------------------------------
// Events delivered to panel and control callbacks.
enum Event : int {
    EVENT_COMMIT = 1,
    EVENT_LEFT_CLICK = 3,
    EVENT_RIGHT_CLICK = 5,
    EVENT_RIGHT_DOUBLE_CLICK = 6,
    EVENT_CLOSE = 11,
    EVENT_PANEL_SIZE = 12,
    EVENT_TIMER_TICK = 15,
};

// Panel callback: (panel, event, callback data, event data 1, event data 2) -> 0.
using PanelCallback = int (*)(int panel, int event, void* callbackData, int eventData1, int eventData2);
// Control callback: (panel, control, event, callback data, event data 1, event data 2) -> 0.
using CtrlCallback = int (*)(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
// Menu callback: (menu bar, menu item, callback data, panel).
using MenuCallback = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// Callbacks named in the panel files must be registered before the first LoadPanel.
void RegisterPanelCallback(std::string_view name, PanelCallback cb);
void RegisterCtrlCallback(std::string_view name, CtrlCallback cb);
void RegisterMenuCallback(std::string_view name, MenuCallback cb);

// ---------------------------------------------------------------------------------------------
// Start, event loop, end.

// Creates the application object. Returns 0 when the engine cannot start (no display).
int InitEngine(int argc, char** argv);
// Tears down every panel and the application object (tests start afresh with InitEngine).
void CloseEngine();
// Runs the event loop until QuitUserInterface; returns the code given to it.
int RunUserInterface();
void QuitUserInterface(int code);
// Runs what is pending, re-entrantly. When nothing is pending it waits for the next event for a
// few milliseconds at most, so that a polling wait loop does not spin a core.
void ProcessSystemEvents();
// The same, waiting for the next event at most `maxWaitMs` milliseconds (a loop that has nothing to
// do for a while wakes less often).
void ProcessSystemEventsFor(int maxWaitMs);
// Processes the events that are already waiting and returns at once (never waits for more).
void ProcessWaitingEvents();
// While held, data arriving on the open serial ports and TCP conversations stays in the system's
// buffers: the event loop does not wake for it, and the program's windows and timers are served
// at once. A loop that takes streamed frames in passes holds the data between its passes, so that
// each pass takes in many frames for a single wake-up instead of one wake-up for every piece of
// data. Releasing lets the event loop take in what came (ProcessWaitingEvents). A port or
// conversation opened while the data is held is not held.
void HoldIncomingData(bool hold);
// Calls fn(data) from the event loop, after what is already pending.
void PostDeferredCall(void (*fn)(void* data), void* data);
// SIGTERM and SIGINT no longer end the process: each calls `onStop` from the event loop instead
// (the signal handler itself only wakes the loop). Call after InitEngine. 0 on success.
int InstallStopSignalHandler(void (*onStop)());

// ---------------------------------------------------------------------------------------------
// Panels.

// Error codes of LoadPanel.
enum LoadError : int {
    LOAD_FILE_NOT_FOUND = -1,
    LOAD_FILE_DAMAGED = -2,
    LOAD_NO_SUCH_PANEL = -3,
    LOAD_BAD_PARENT = -4,
    LOAD_UNKNOWN_CALLBACK = -5,
};

// Loads resource `resourceNumber` from `fileName` (a bare name resolves in the program's
// directory). parent 0 makes a top-level window. Returns a handle > 0 or a LoadError.
int LoadPanel(int parent, std::string_view fileName, int resourceNumber);
// The reason for the last failed LoadPanel, naming the file: one line, for stderr.
std::string LastLoadError();

int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);      // and all its children
int InstallPopup(int panel);      // modal until RemovePopup
int RemovePopup(int panelOrZero); // 0 removes the topmost popup
int GetPanelMenuBar(int panel);
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle);
int SetPanelPos(int panel, int top, int left);
int SetPanelSize(int panel, int height, int width);
// The panel's parent handle, 0 for a top-level panel.
int GetPanelParent(int panel);

enum PanelAttr : int {
    ATTR_TITLE = 100,    // text
    ATTR_TOP,            // int
    ATTR_LEFT,           // int
    ATTR_WIDTH,          // int
    ATTR_HEIGHT,         // int
    ATTR_WINDOW_ZOOM,    // int: VAL_NO_ZOOM, VAL_MINIMIZE, VAL_MAXIMIZE
    ATTR_PANEL_VISIBLE,  // int
    ATTR_BACKCOLOR,      // int RGB
    ATTR_PANEL_RESOURCE, // int, read only
    ATTR_SCREEN_WIDTH,   // int, read only: the available screen area of the panel's screen
    ATTR_SCREEN_HEIGHT,  // int, read only
};
enum : int { VAL_NO_ZOOM = 0, VAL_MINIMIZE = 1, VAL_MAXIMIZE = 2 };

int SetPanelAttribute(int panel, int attr, int value);
int SetPanelAttribute(int panel, int attr, std::string_view value);
int GetPanelAttribute(int panel, int attr, int* value);
int GetPanelAttribute(int panel, int attr, std::string* value);

// ---------------------------------------------------------------------------------------------
// Controls.

// Typed values: each control holds one type (declared in the panel file). Using another type is
// a programming error, reported loudly in debug builds and converted in release builds.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, unsigned short value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, std::string_view value);
inline int SetCtrlVal(int panel, int control, const char* value) {
    return SetCtrlVal(panel, control, std::string_view(value));
}
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned short* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::string* value);
// The value of a control as an expression: CtrlValue<int>(panel, control).
template <typename T> T CtrlValue(int panel, int control) {
    T v{};
    GetCtrlVal(panel, control, &v);
    return v;
}

enum CtrlAttr : int {
    ATTR_DIMMED = 200,      // int
    ATTR_VISIBLE,           // int
    ATTR_LABEL_TEXT,        // text
    ATTR_TEXT_COLOR,        // int RGB
    ATTR_TEXT_BGCOLOR,      // int RGB; VAL_TRANSPARENT clears
    ATTR_LABEL_BGCOLOR,     // int RGB
    ATTR_CTRL_MODE,         // int: VAL_HOT (editable) or VAL_INDICATOR
    ATTR_INTERVAL,          // double seconds (timer)
    ATTR_ENABLED,           // int (timer)
    ATTR_MAX_ENTRY_LENGTH,  // int (text entries)
    ATTR_PLOT_BGCOLOR,      // int RGB; VAL_TRANSPARENT = the chart's own colour (strip chart)
    ATTR_POINTS_PER_SCREEN, // int (strip chart)
    ATTR_NUM_TRACES,        // int, read only (strip chart)
    ATTR_PASSWORD_MASK,     // int: 1 shows every character as '*' (text entries)
    ATTR_CTRL_KIND,         // int, read only: CtrlKind
    ATTR_PRECISION,         // int: digits after the decimal point (numerics, 0..15)
    ATTR_TOOLTIP_TEXT,      // text shown while the pointer rests on the control ("" = none)
};
enum CtrlMode : int { VAL_INDICATOR = 0, VAL_HOT = 1 };
enum CtrlKind : int {
    KIND_NUMERIC = 1,
    KIND_STRING,
    KIND_TEXTMSG,
    KIND_SWITCH,
    KIND_RING,
    KIND_BUTTON,
    KIND_LED,
    KIND_TAB,
    KIND_STRIPCHART,
    KIND_TIMER,
    KIND_FRAME,
    KIND_COMBO,
    KIND_TABLE,
    KIND_RANGECHART, // engine/RangeChart.h
    KIND_LISTBOX,    // engine/RangeChart.h
};
constexpr int VAL_TRANSPARENT = 0x1000000;
constexpr int VAL_RED = 0xFF0000;
constexpr int VAL_WHITE = 0xFFFFFF;
constexpr int VAL_LT_GRAY = 0xE0E0E0;
constexpr int VAL_LT_YELLOW = 0xFFFF80;

// ATTR_LEFT, ATTR_TOP, ATTR_WIDTH and ATTR_HEIGHT (int) place a control anew, inside its panel.
int SetCtrlAttribute(int panel, int control, int attr, int value);
int SetCtrlAttribute(int panel, int control, int attr, double value);
int SetCtrlAttribute(int panel, int control, int attr, std::string_view value);
inline int SetCtrlAttribute(int panel, int control, int attr, const char* value) {
    return SetCtrlAttribute(panel, control, attr, std::string_view(value));
}
int GetCtrlAttribute(int panel, int control, int attr, int* value);
int GetCtrlAttribute(int panel, int control, int attr, double* value);
int GetCtrlAttribute(int panel, int control, int attr, std::string* value);

// Text entries hold 8-bit text (ISO 8859-1), as the program's files store it; a character typed
// into an entry that 8-bit text cannot hold reads back as '?'. This gives the first such character
// of the entry, as UTF-8, or "" when every character fits.
int GetCtrlUnstorableChar(int panel, int control, std::string* character);

// Ring controls: the number of items and the label of item `index`.
int GetNumListItems(int panel, int control, int* count);
int GetLabelFromIndex(int panel, int control, int index, std::string* label);
// Replaces a ring's item labels (values stay); used to show devices beside port numbers.
int ReplaceListItem(int panel, int control, int index, std::string_view label, int value);

// Strip charts. A chart has traces 1..n; points are interleaved trace by trace, as the data
// arrive. Plotting only stores the points and marks the chart for painting; painting happens on
// the next paint event and not at all while the chart is hidden.
int PlotStripChart(int panel, int control, const double* data, int numPoints);
int ClearStripChart(int panel, int control);
// What a chart holds, read back (tests): the samples per trace, and sample `index` of `trace`
// (1..n) with index 0 the oldest. -1 for anything that is not there.
int GetStripChartSampleCount(int panel, int control, int* count);
int GetStripChartSample(int panel, int control, int trace, int index, double* value);
enum TraceAttr : int { ATTR_TRACE_COLOR = 300, ATTR_TRACE_VISIBLE, ATTR_TRACE_LABEL };
int SetTraceAttribute(int panel, int control, int trace, int attr, int value);
int SetTraceAttribute(int panel, int control, int trace, int attr, std::string_view value);

// Tables: rows of text cells (8-bit text) under the column titles of the panel file; rows and
// columns count from 1. The user picks a row with the mouse or the arrow keys; Enter or a double
// click on a row gives the control's callback EVENT_COMMIT with the row in event data 1.
int SetTableRowCount(int panel, int control, int rows);
int GetTableRowCount(int panel, int control, int* rows);
int SetTableCellText(int panel, int control, int row, int column, std::string_view text);
int GetTableCellText(int panel, int control, int row, int column, std::string* text);
// The text and background colour of a whole row (VAL_TRANSPARENT: the table's own).
int SetTableRowColors(int panel, int control, int row, int textColor, int backColor);
// The row the user picked (0 when none), and picking one (0: none).
int GetActiveTableRow(int panel, int control, int* row);
int SetActiveTableRow(int panel, int control, int row);

// ---------------------------------------------------------------------------------------------
// Menu bars.
int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attr, int value); // ATTR_DIMMED
int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attr, int* value);

// ---------------------------------------------------------------------------------------------
// Dialogs. All go through one replaceable host (see Dialogs.h).
void MessagePopup(std::string_view title, std::string_view text);
// 1 for yes, 0 for no.
int ConfirmPopup(std::string_view title, std::string_view text);
// Asks for a text of at most maxLength characters into *answer. Returns 0.
int PromptPopup(std::string_view title, std::string_view message, std::string* answer, int maxLength);

enum FileSelectButton : int {
    VAL_LOAD_BUTTON = 0,
    VAL_SAVE_BUTTON = 1,
    VAL_SELECT_BUTTON = 2,
    VAL_OK_BUTTON = 3
};
enum FileSelectResult : int {
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2
};
// Returns a FileSelectResult; the chosen path goes into *path.
int FileSelectPopup(std::string_view defaultDirectory, std::string_view defaultFileSpec,
                    std::string_view fileTypeList, std::string_view title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel, int allowMakeDirectory,
                    std::string* path);
// Returns 0 when cancelled, 1 when a directory was chosen into *path.
int DirSelectPopup(std::string_view defaultDirectory, std::string_view title, int allowCancel,
                   int allowMakeDirectory, std::string* path);
void SetWaitCursor(int on);

// ---------------------------------------------------------------------------------------------
// Time. Timer() measures every time-out; the clock behind it is replaceable (Clock.h).
double Timer();
// The current date as "MM-DD-YYYY" and time as "HH:MM:SS".
std::string DateStr();
std::string TimeStr();

// ---------------------------------------------------------------------------------------------
// Files and the program's directory.

// The executable's directory (tests can point it elsewhere), without a trailing separator.
int GetProjectDir(std::string* dir);
void SetProjectDir(std::string_view dir);
// The directory of the executable itself, whatever the program's directory was set to.
int GetExecutableDir(std::string* dir);
// The installed data directory beside the executable (../share/kalorix-monitoring).
std::string InstalledDataDir();
// Where a bare panel file name is looked for when the program's directory lacks it ("" = nowhere
// else, the default): the program keeps its settings apart from an installed executable.
void SetPanelFileDir(std::string_view dir);
// The native path separator.
constexpr char kPathSep = '/';
// Paths are in the file system's own encoding: the file dialogs give them so, the program's
// directory is one, and every file function here takes them so. The program's texts (entries,
// names, values in its files) are 8-bit text; these convert where a text becomes part of a path
// or a path is shown in an entry.
std::string PathFromText(std::string_view text);
// false when the path holds a character that 8-bit text cannot hold (it stands as '?' in *text).
bool TextFromPath(std::string_view path, std::string* text);
// 1 if the file exists (its size into *size), 0 if not.
int GetFileInfo(std::string_view path, long long* size);
int DeleteFile(std::string_view path);

} // namespace rte
