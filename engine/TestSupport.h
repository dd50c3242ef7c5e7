// Driving the user interface as a user would: for tests and screenshots. Each action goes
// through the real widgets (mouse and key events), then runs the callbacks it raised.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rte {
struct ComLineCounters;
}

namespace rte::testing {

// Replaces how the error counters of an open serial port are read (the driver's, through
// TIOCGICOUNT, when `source` is empty). `source` gets the port number and returns false when the
// port keeps no counters.
void SetComLineCounterSource(std::function<bool(int port, ComLineCounters* counters)> source);

// Runs everything pending, including the callbacks that earlier actions queued.
void ProcessPending();

// Calls `fn` from the event loop every `intervalMs` milliseconds (0: on every pass of the loop)
// until it returns false or the engine closes. A test acts through it while a long callback, such
// as a recording run, processes events itself.
void Repeat(int intervalMs, std::function<bool()> fn);

int UserClick(int panel, int control); // left press and release in the middle
int UserRightClick(int panel, int control);
// Presses one key in the control as a user with the keyboard does (the control takes the focus):
// "Up", "Down", "Home", "End", "Return", "Space" or "Tab".
int UserPressKey(int panel, int control, std::string_view key);
int UserSelectRingIndex(int panel, int control, int index);
// Replaces the text of an entry by typing `text` (UTF-8); Enter commits it. While a completion
// list is open, the keys go to it first, as they do on screen.
int UserType(int panel, int control, std::string_view text, bool pressEnter = true);
// The text the control shows on screen (UTF-8), as formatted for it.
std::string ShownText(int panel, int control);
// Pixels `text` (UTF-8) takes in the control's own font, and the room a line of text has in the
// control's box (an entry's inside, less its margins; a text message's width).
int TextWidth(int panel, int control, std::string_view text);
int TextRoom(int panel, int control);
int UserRightDoubleClickPanel(int panel);
int UserClosePanel(int panel); // the window's close box
// -1 when the item or its menu is dimmed.
int UserChooseMenuItem(int menuBar, int item);
// What screen readers, switch devices and voice control do, through the control's accessibility
// interface: one of its actions by name ("Toggle", "Press", ...), or a new text for an entry (the
// text part of a combo box). -1 when the control offers no such action or text.
int AssistiveAction(int panel, int control, std::string_view action);
int AssistiveSetText(int panel, int control, std::string_view text);

struct Geometry {
    int top = 0, left = 0, width = 0, height = 0;
    bool shown = false; // really on screen: the control and all its parents are shown
};
Geometry ControlGeometry(int panel, int control);
Geometry PanelGeometry(int panel);
// The label's text as drawn beside the control ("" when it has none).
std::string AccessibleName(int panel, int control);
int TopmostPopup();

// Real modal dialogs (file dialogs, message boxes) answered as a user would, in order, each as it
// opens: a file dialog gets the answer typed into its file-name field and accepted ("" cancels
// it); a message box gets the button with the answer's text pressed. A dialog that opens when no
// answer is left is cancelled, so a test never hangs on it. Every dialog met is recorded.
struct ModalSeen {
    std::string kind; // "file" or "message"
    std::string title;
    std::string text;      // a message box's text
    std::string directory; // the directory a file dialog shows, as a path of the file system
};
void AnswerModals(std::vector<std::string> answers);
const std::vector<ModalSeen>& ModalsSeen();
// Saves a picture of the panel (PNG or BMP by the path's ending).
int SavePanelImage(int panel, std::string_view path);
// Shows the control's tool tip, as resting the pointer on it would.
int UserHover(int panel, int control);
// The whole screen, tool tips and windows as they are, saved as a picture.
int SaveScreenImage(std::string_view path);

} // namespace rte::testing
