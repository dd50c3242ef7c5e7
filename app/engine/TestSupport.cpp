/*
 * Plays the user's part by sending Qt mouse and key events, or raising the matching signals, on
 * the widgets behind the engine's panel, control and menu records. An action looks its record up,
 * returns -1 when it is absent or cannot be operated, acts on the widget, and then calls
 * ProcessPending so that the queued callbacks have had their turn before it returns 0. The query
 * functions only read widget state, and the picture function refreshes stale fields first. Repeat
 * lets a test act while a long callback is itself processing events.
 */
#include "app/engine/TestSupport.h"
#include "app/engine/EngineInternal.h"
#include "app/engine/EngineState.h"
#include "app/engine/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace rte::testing {
using namespace rte::detail;

// One round may not be enough, because a callback can post further events. Eight rounds let such
// chains unwind, while the fixed limit keeps callbacks that post new work each time from holding
// the caller for ever.
void ProcessPending() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Without an engine target there is no owner for the timer, so the call does nothing. Otherwise
// the timer is that object's child and is destroyed with it. A negative interval is raised to 0.
void Repeat(int intervalMs, std::function<bool()> fn) {
    QObject* owner = State().postTarget; // goes with the engine: no call after CloseEngine
    if (!owner) return;
    auto* t = new QTimer(owner);
    t->setInterval(std::max(0, intervalMs));
    auto busy = std::make_shared<bool>(false); // fn may process events itself: no nested call
    QObject::connect(t, &QTimer::timeout, t, [t, busy, fn = std::move(fn)] {
        // When fn processes events, the same timer can fire again inside it; that tick returns
        // here. The flag is held by shared pointer, so the lambda can change it although its
        // captures are const.
        if (*busy || !t->isActive()) return;
        *busy = true;
        bool again = fn();
        *busy = false;
        if (!again) {
            // The timer is still emitting the signal that runs this lambda, so it is stopped at
            // once but deleted later, from the event loop. Deleting it here would destroy the
            // lambda while it runs.
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

namespace {

// Qt keeps the button that caused an event apart from the buttons held after it. A press therefore
// carries b in both places, and a release carries b as the cause but no held button. sendEvent
// delivers directly, before this function returns.
void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPoint at) {
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// An event sent straight to a widget is not passed down to the child under the point. For a combo
// box the line edit inside it is therefore addressed, which requires the combo to be editable.
QWidget* Target(Ctrl* c) {
    if (c->combo) return c->combo->lineEdit();
    return c->widget;
}

// Qt's isVisible and isEnabled also take the parents into account, so a control on a hidden page
// or a disabled panel is refused.
bool Reachable(QWidget* w) { return w && w->isVisible() && w->isEnabled(); }

} // namespace

// Whether the control can be reached is judged on its outer widget, while the events go to the
// widget that Target picks, with the point in that widget's own coordinates.
int UserClick(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !Reachable(c->widget)) return -1;
    QWidget* w = Target(c);
    QPoint mid = w->rect().center();
    // On a switch 100 wide and 20 high the click lands at (8, 10), where the centre would be (49,
    // 9), well to the right of the box.
    if (c->kind == KIND_SWITCH) mid = QPoint(8, w->height() / 2); // the box itself
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, mid);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, mid);
    ProcessPending();
    return 0;
}

int UserRightClick(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !Reachable(c->widget)) return -1;
    QWidget* w = Target(c);
    QPoint mid = w->rect().center();
    Mouse(w, QEvent::MouseButtonPress, Qt::RightButton, mid);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, mid);
    ProcessPending();
    return 0;
}

// Needs a ring that is visible, enabled and hot, and an index from 0 to count - 1. setCurrentIndex
// does not emit activated, so the signal is raised by hand, and only after the index is set, so
// that a handler reads the new choice. Choosing the current index again still raises it.
int UserSelectRingIndex(int panel, int control, int index) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->ring || !Reachable(c->widget) || !c->hot) return -1;
    if (index < 0 || index >= c->ring->count()) return -1;
    c->ring->setCurrentIndex(index);
    emit c->ring->activated(index); // what the list pop-up does on a user's choice
    ProcessPending();
    return 0;
}

// Goes key by key, so the line edit's own limits on input apply as they do to a user. The old text
// is selected and deleted first, which changes nothing in an empty entry. Each byte is sent as one
// Latin-1 character, so a multi-byte UTF-8 character would arrive as several. Without Enter the
// text is typed but no Return key follows.
int UserType(int panel, int control, std::string_view text, bool pressEnter) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->edit || !Reachable(c->widget) || !c->hot) return -1;
    QLineEdit* e = c->edit;
    e->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(e, &del);
    for (char ch : text) {
        QString s = QString::fromLatin1(&ch, 1);
        QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, s);
        QApplication::sendEvent(e, &k);
    }
    if (pressEnter) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
    }
    ProcessPending();
    return 0;
}

// Follows the order in which Qt reports a double click: the second press arrives as
// MouseButtonDblClick, not as another press. On a panel 400 by 300 the point is (397, 297).
int UserRightDoubleClickPanel(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget || !p->widget->isVisible()) return -1;
    QWidget* w = p->widget;
    QPoint at(w->width() - 3, w->height() - 3); // a corner, away from the controls
    Mouse(w, QEvent::MouseButtonPress, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonDblClick, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, at);
    ProcessPending();
    return 0;
}

// Child panels have no close box and give -1. close() asks the widget to close, and its close
// handling may refuse, so 0 means that the request was made, not that the panel is gone.
int UserClosePanel(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget || !p->topLevel) return -1;
    p->widget->close();
    ProcessPending();
    return 0;
}

// An entry that itself holds a menu is refused, since only items can be chosen. The item must be
// enabled, and so must the entry of the menu that directly contains it; the loop finds that menu
// by searching each menu's actions.
int UserChooseMenuItem(int menuBar, int item) {
    MenuBarRec* mb = FindMenuBar(menuBar);
    if (!mb) return -1;
    auto it = mb->entries.find(item);
    if (it == mb->entries.end() || it->second.menu) return -1;
    QAction* a = it->second.action;
    if (!a->isEnabled()) return -1;
    // The menu holding the item must be reachable too.
    for (auto& [id, e] : mb->entries)
        if (e.menu && e.menu->actions().contains(a) && !e.action->isEnabled()) return -1;
    a->trigger();
    ProcessPending();
    return 0;
}

// An unknown control gives all zeros and shown = false, which looks the same as a hidden control
// of no size. The position is relative to the parent widget.
Geometry ControlGeometry(int panel, int control) {
    Geometry g;
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->widget) return g;
    QRect r = c->widget->geometry();
    g = {r.top(), r.left(), r.width(), r.height(), c->widget->isVisible()};
    return g;
}

// For a top-level window Qt's geometry is in screen coordinates and leaves out the frame; for a
// child panel it is relative to the parent.
Geometry PanelGeometry(int panel) {
    Geometry g;
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return g;
    QRect r = p->widget->geometry();
    g = {r.top(), r.left(), r.width(), r.height(), p->widget->isVisible()};
    return g;
}

std::string AccessibleName(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return (c && c->widget) ? c->widget->accessibleName().toStdString() : std::string();
}

// The last entry of the popup list counts as the topmost; 0 means that no popup is open.
int TopmostPopup() {
    auto& pops = State().popups;
    return pops.empty() ? 0 : pops.back();
}

// Fields still waiting for a refresh are brought up to date before the grab, otherwise the picture
// could show older figures. The panel need not be visible. -1 covers both an unknown panel and a
// picture that could not be saved.
int SavePanelImage(int panel, std::string_view path) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    FlushStaleFields(); // the figures as they stand, not as last refreshed
    QPixmap pm = p->widget->grab();
    return pm.save(QString::fromStdString(std::string(path))) ? 0 : -1;
}

} // namespace rte::testing
