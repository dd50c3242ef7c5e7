// Inside the engine: how a control's widgets are wired to its record.
#pragma once

#include "engine/EngineInternal.h"

class QLineEdit;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace rte::detail {

// User actions raise the control's events; values set by the program raise none. A user's change
// is whatever changes a widget while the program is not writing to it: the mouse, the keyboard,
// and the accessibility interface (screen readers, switch devices and voice control set values,
// toggle and press through it), so all of them reach the same commit.
void WireLineEdit(Ctrl* c, QLineEdit* e);
void WireCheckBox(Ctrl* c, QCheckBox* b);
void WireRing(Ctrl* c, QComboBox* r);
void WireButton(Ctrl* c, QPushButton* b);
void WireCombo(Ctrl* c, QComboBox* combo);
// While one lives, the engine itself is writing to widgets: the changes are the program's.
class ProgramWrite {
  public:
    ProgramWrite();
    ~ProgramWrite();
    ProgramWrite(const ProgramWrite&) = delete;
    ProgramWrite& operator=(const ProgramWrite&) = delete;
};
bool ProgramWriting();

// Enter on a table's row, or a double click, commits with the row (from 1) in event data 1.
void WireTable(Ctrl* c, QTableWidget* t);
// Left-button presses and right clicks on the control reach its callback.
void InstallMouseFilter(Ctrl* c, QWidget* w);

// Shows every character of the entry as `mask` (and tells screen readers it is a password field),
// or shows the text again.
void ApplyPasswordMask(QLineEdit* e, bool on, char mask = '*');
// Shows the stored value in the widget.
void RefreshDisplay(Ctrl* c);
// Numeric indicators refresh their text and colours ten times a second, and only while on
// screen; this brings every one up to date now (before a picture of a panel is taken).
void FlushStaleFields();
// The time from one refresh tick to the next (see Controls.cpp): ten times a second.
inline constexpr int kScreenRefreshMs = 100;
// The refresh tick: the fields on screen that are stale, and the strip charts that asked for it,
// repainted together (every kScreenRefreshMs).
void RefreshScreen();
// A strip chart's repaint at the next refresh tick.
void ScheduleChartRepaint(QWidget* chart);
// Applies colours (text, background, label background, plot background).
void ApplyColors(Ctrl* c);
// Applies visibility, dimming and the control mode.
void ApplyState(Ctrl* c);

} // namespace rte::detail
