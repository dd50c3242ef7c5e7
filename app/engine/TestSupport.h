// Driving the user interface as a user would: for tests and screenshots. Each action goes
// through the real widgets (mouse and key events), then runs the callbacks it raised.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rte::testing {

// Runs everything pending, including the callbacks that earlier actions queued.
void ProcessPending();

// Calls `fn` from the event loop every `intervalMs` milliseconds (0: on every pass of the loop)
// until it returns false or the engine closes. A test acts through it while a long callback, such
// as a recording run, processes events itself.
void Repeat(int intervalMs, std::function<bool()> fn);

int UserClick(int panel, int control);                  // left press and release in the middle
int UserRightClick(int panel, int control);
int UserSelectRingIndex(int panel, int control, int index);
// Replaces the text of an entry by typing; Enter commits it.
int UserType(int panel, int control, std::string_view text, bool pressEnter = true);
int UserRightDoubleClickPanel(int panel);
int UserClosePanel(int panel);                          // the window's close box
// -1 when the item or its menu is dimmed.
int UserChooseMenuItem(int menuBar, int item);

struct Geometry {
    int top = 0, left = 0, width = 0, height = 0;
    bool shown = false; // really on screen: the control and all its parents are shown
};
Geometry ControlGeometry(int panel, int control);
Geometry PanelGeometry(int panel);
// The label's text as drawn beside the control ("" when it has none).
std::string AccessibleName(int panel, int control);
int TopmostPopup();
// Saves a picture of the panel (PNG or BMP by the path's ending).
int SavePanelImage(int panel, std::string_view path);

} // namespace rte::testing
