/*
 * Drives the engine's panels from the outside by sending real Qt events to the widgets and reading
 * back what they show. An action looks up its record by panel and control id, returns -1 when the
 * target cannot be used, sends its events, then calls ProcessPending so that the callbacks it
 * raised have run by the time it returns. Modal dialogs block their caller, so they are handled
 * from a timer instead: AnswerModals loads the answers and starts it before the dialog opens, and
 * each tick looks at the active modal widget. Both that timer and the ones Repeat makes belong to
 * the engine's post target, so they need an open engine and go with it.
 */
#include "engine/TestSupport.h"
#include "engine/EngineInternal.h"
#include "engine/EngineState.h"
#include "engine/Widgets.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>

namespace rte::testing {
using namespace rte::detail;

void ProcessPending() {
    // Several rounds, because a callback run in one may post events that a later one has to
    // deliver. The fixed count keeps a source that posts anew each time, such as a timer of
    // interval 0, from holding the caller here forever.
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void Repeat(int intervalMs, std::function<bool()> fn) {
    QObject* owner = State().postTarget; // goes with the engine: no call after CloseEngine
    if (!owner) return;
    auto* t = new QTimer(owner);
    t->setInterval(std::max(0, intervalMs));
    // Shared by pointer because the flag must outlive this call. When fn runs an event loop of its
    // own, the timer fires inside it, finds the flag set and returns at once.
    auto busy = std::make_shared<bool>(false); // fn may process events itself: no nested call
    QObject::connect(t, &QTimer::timeout, t, [t, busy, fn = std::move(fn)] {
        if (*busy || !t->isActive()) return;
        *busy = true;
        bool again = fn();
        *busy = false;
        if (!again) {
            t->stop();
            // Deferred, since the timer is still emitting the signal that runs this lambda and
            // must not be destroyed under it.
            t->deleteLater();
        }
    });
    t->start();
}

namespace {

void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPoint at) {
    // Qt's button state tells what is held after the event: on a release the button appears as the
    // cause but no longer among those held.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The widget that takes the mouse: for a combo box the entry inside it, since events sent straight
// to the outer widget would not be passed down to that entry.
QWidget* Target(Ctrl* c) {
    if (c->combo) return c->combo->lineEdit();
    return c->widget;
}

bool Reachable(QWidget* w) {
    return w && w->isVisible() && w->isEnabled();
}

} // namespace

// Returns -1 without sending anything when the control is missing, hidden or dimmed. The events
// are sent synchronously, so what they trigger directly has happened before ProcessPending runs
// the queued rest.
int UserClick(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !Reachable(c->widget)) return -1;
    QWidget* w = Target(c);
    QPoint mid = w->rect().center();
    // On a switch 200 pixels wide and 20 high this gives (8, 10) instead of the middle (100, 10),
    // which may lie beyond the box and its label.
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

int UserPressKey(int panel, int control, std::string_view key) {
    // Names are matched exactly, including case; an unlisted one, such as "up", gives -1 before
    // the focus has moved.
    static const std::pair<std::string_view, int> kKeys[] = {
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},   {"Home", Qt::Key_Home}, {"End", Qt::Key_End},
        {"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}, {"Tab", Qt::Key_Tab}};
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !Reachable(c->widget)) return -1;
    const auto* found =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](auto& k) { return k.first == key; });
    if (found == std::end(kKeys)) return -1;
    QWidget* w = c->widget;
    // Qt gives a widget the keyboard focus only in the active window, so the window has to be
    // activated before setFocus.
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::OtherFocusReason);
    QKeyEvent press(QEvent::KeyPress, found->second, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, found->second, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    ProcessPending();
    return 0;
}

// Takes a zero-based index. Besides a bad index or an unreachable ring, a control that is not hot
// is refused with -1.
int UserSelectRingIndex(int panel, int control, int index) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->ring || !Reachable(c->widget) || !c->hot) return -1;
    if (index < 0 || index >= c->ring->count()) return -1;
    // The index changes before the signal, so a handler of activated already finds the new choice.
    // Choosing the current index again changes nothing here, yet activated is still raised.
    c->ring->setCurrentIndex(index);
    emit c->ring->activated(index); // what the list pop-up does on a user's choice
    ProcessPending();
    return 0;
}

int UserType(int panel, int control, std::string_view text, bool pressEnter) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->edit || !Reachable(c->widget) || !c->hot) return -1;
    QLineEdit* e = c->edit;
    // A user types into the field that has the focus, in the active window.
    QApplication::setActiveWindow(e->window());
    e->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, the single Delete below empties the entry; an empty `text`
    // therefore leaves it empty.
    e->selectAll();
    // An open completion list holds the keyboard and hands the keys on to the entry.
    auto send = [e](QKeyEvent* k) {
        // Looked up again for each key, since a typed character may open or close the list.
        QWidget* popup = QApplication::activePopupWidget();
        QApplication::sendEvent(popup ? popup : static_cast<QWidget*>(e), k);
    };
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    send(&del);
    const QString typed = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (qsizetype i = 0; i < typed.size(); ++i) {
        // A character beyond the 16-bit range takes two QChars and must arrive in one key event.
        // For "a" followed by an emoji the size is 3: i = 0 sends one unit, i = 1 sends two, and
        // the step below moves i on to 3.
        const qsizetype n = (typed[i].isHighSurrogate() && i + 1 < typed.size()) ? 2 : 1;
        QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, typed.mid(i, n));
        send(&k);
        i += n - 1;
    }
    if (pressEnter) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        send(&enter);
    }
    ProcessPending();
    return 0;
}

// Reads the widget and not the stored value. Stale indicators are refreshed first, as their text
// may lag behind the value until the next tick. A missing control and one without text both give
// "".
std::string ShownText(int panel, int control) {
    FlushStaleFields();
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return {};
    if (c->edit) return c->edit->text().toUtf8().toStdString();
    if (c->textmsg) return c->textmsg->text().toUtf8().toStdString();
    return {};
}

int TextWidth(int panel, int control, std::string_view text) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->widget) return -1;
    // Measured in the inner entry's font where there is one, because it may differ from that of
    // the widget around it.
    QWidget* w = c->edit ? static_cast<QWidget*>(c->edit) : c->widget;
    return QFontMetrics(w->font()).horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

int TextRoom(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->widget) return -1;
    if (QLineEdit* e = c->edit) {
        // As the entry lays its text out: the style's contents rectangle, less the text margins and
        // the entry's own 2 pixels on either side.
        QStyleOptionFrame opt;
        // Built by hand because QLineEdit's own initStyleOption is protected; the fields set here
        // are those the style needs to work out the contents rectangle.
        opt.initFrom(e);
        opt.rect = e->rect();
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        const QRect r =
            e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
        // Two pixels on each side: a contents rectangle 100 wide leaves 96 for text, a figure that
        // can be compared directly with TextWidth.
        return r.width() - 2 * 2;
    }
    if (c->textmsg) return c->textmsg->contentsRect().width();
    return -1;
}

// Unlike the mouse and key actions, this does not check that the control is visible or enabled;
// what counts is whether its interface lists the action at this moment.
int AssistiveAction(int panel, int control, std::string_view action) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->widget) return -1;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->widget);
    QAccessibleActionInterface* actions = a ? a->actionInterface() : nullptr;
    const QString name = QString::fromUtf8(action.data(), qsizetype(action.size()));
    if (!actions || !actions->actionNames().contains(name)) return -1;
    actions->doAction(name);
    // A press is an animated click: the button comes up, and clicks, a moment later.
    QDeadlineTimer deadline(2000);
    while (c->button && c->button->isDown() && !deadline.hasExpired())
        ProcessPending();
    ProcessPending();
    return 0;
}

int AssistiveSetText(int panel, int control, std::string_view text) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->edit) return -1;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->edit);
    if (!a || !a->editableTextInterface()) return -1;
    // Goes through the interface and not through the entry's setText, so the change takes the path
    // an assistive tool would use.
    a->setText(QAccessible::Value, QString::fromUtf8(text.data(), qsizetype(text.size())));
    ProcessPending();
    return 0;
}

int UserRightDoubleClickPanel(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget || !p->widget->isVisible()) return -1;
    QWidget* w = p->widget;
    // On a panel of 300 by 200 this is the point (297, 197).
    QPoint at(w->width() - 3, w->height() - 3); // a corner, away from the controls
    // The order in which Qt reports a real double click: the second press arrives as the
    // double-click event, followed by its own release.
    Mouse(w, QEvent::MouseButtonPress, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonDblClick, Qt::RightButton, at);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, at);
    ProcessPending();
    return 0;
}

int UserClosePanel(int panel) {
    PanelRec* p = FindPanel(panel);
    // Only a top-level panel has a window of its own to close; others give -1.
    if (!p || !p->widget || !p->topLevel) return -1;
    p->widget->close();
    ProcessPending();
    return 0;
}

int UserChooseMenuItem(int menuBar, int item) {
    MenuBarRec* mb = FindMenuBar(menuBar);
    if (!mb) return -1;
    auto it = mb->entries.find(item);
    // Menus and items share one map of ids, so the id of a menu is found here as well; a menu
    // opens but cannot be chosen.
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

Geometry ControlGeometry(int panel, int control) {
    Geometry g;
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->widget) return g;
    // Qt counts this position from the parent widget, so it is no screen position for a control
    // inside a panel.
    QRect r = c->widget->geometry();
    g = {r.top(), r.left(), r.width(), r.height(), c->widget->isVisible()};
    return g;
}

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

int TopmostPopup() {
    // The list is used as a stack with the newest popup at the back; 0 stands for none open.
    auto& pops = State().popups;
    return pops.empty() ? 0 : pops.back();
}

namespace {

// State kept between timer ticks. The widget pointers are QPointers because dialogs are destroyed
// by their owners between ticks; they then turn null instead of dangling.
struct ModalAnswers {
    std::deque<std::string> answers;
    std::vector<ModalSeen> seen;
    QPointer<QWidget> last;    // answered, and maybe not yet gone
    QPointer<QWidget> waiting; // open with no answer left
    int waitedPasses = 0;
    QPointer<QTimer> timer;
};

ModalAnswers& Modals() {
    static ModalAnswers m;
    return m;
}

// Drops the mnemonic marks, so a button labelled "&Yes" matches the answer "Yes".
QString Plain(QString buttonText) {
    return buttonText.remove(QLatin1Char('&'));
}

// Runs from the event loop of the open dialog; the action itself is queued, so that a dialog it
// opens in turn (an overwrite question) is answered by a later pass, not inside this one.
void AnswerOpenModal() {
    ModalAnswers& m = Modals();
    QWidget* w = QApplication::activeModalWidget();
    // A dialog answered on an earlier tick can still be up while its queued action waits; without
    // the test against `last` it would use up a second answer.
    if (!w || w == m.last || !w->isVisible()) return;
    // The program's own panels shown as popups are modal too; they are worked through their controls.
    if (!qobject_cast<QMessageBox*>(w) && !qobject_cast<QFileDialog*>(w)) return;
    // With no answer left, a dialog is cancelled only once it has stayed up a while: one that is
    // just closing (its answer queued a moment ago) shows up here for a pass or two.
    if (m.answers.empty()) {
        // Another dialog starts its own count, so passes spent on an earlier one do not shorten
        // its time.
        if (w != m.waiting) {
            m.waiting = w;
            m.waitedPasses = 0;
        }
        // Passes 1 to 39 return here and the 40th goes on to cancel: about 200 ms at the timer's 5
        // ms interval, longer when the event loop is busy.
        if (++m.waitedPasses < 40) return;
    }
    m.waiting = nullptr;
    m.last = w;
    // Kept apart from the text, because an empty string is itself a valid answer and must be taken
    // off the queue.
    const bool answered = !m.answers.empty();
    const std::string answer = answered ? m.answers.front() : std::string();
    if (answered) m.answers.pop_front();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        m.seen.push_back({"message", box->windowTitle().toStdString(), box->text().toStdString(), {}});
        QAbstractButton* press = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (answered && Plain(b->text()) == QString::fromUtf8(answer.c_str())) press = b;
        // An answer that matches no button rejects the box just as a missing answer does, so a
        // misspelt one shows up as a cancel and not as a hang.
        if (press)
            QMetaObject::invokeMethod(press, "click", Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        return;
    }
    if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
        m.seen.push_back({"file",
                          dlg->windowTitle().toStdString(),
                          {},
                          QFile::encodeName(dlg->directory().absolutePath()).toStdString()});
        // The object name of the entry in Qt's own file dialog. When no such child is found, the
        // dialog is rejected, as there is nowhere to put the answer.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (answer.empty() || !name) {
            QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
            return;
        }
        name->setText(QString::fromUtf8(answer.c_str()));
        QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        return;
    }
}

} // namespace

// Starts afresh: unused answers from an earlier call are dropped, and so is the record of dialogs
// seen. Call it before the action that opens the dialog, since that action may not return until
// the dialog is answered.
void AnswerModals(std::vector<std::string> answers) {
    ModalAnswers& m = Modals();
    m.answers.assign(answers.begin(), answers.end());
    m.seen.clear();
    m.last = nullptr;
    // The pointer turns null when the engine's post target takes the timer with it, so a call
    // after the engine has been opened again makes a new one. With no engine open, the answers are
    // stored but nothing works through them yet.
    if (!m.timer) {
        QObject* owner = State().postTarget;
        if (!owner) return;
        m.timer = new QTimer(owner);
        m.timer->setInterval(5);
        QObject::connect(m.timer, &QTimer::timeout, [] { AnswerOpenModal(); });
    }
    m.timer->start();
}

// Refers to the live list: it grows as dialogs are met and is emptied by the next AnswerModals, so
// copy it to keep it.
const std::vector<ModalSeen>& ModalsSeen() {
    return Modals().seen;
}

int SavePanelImage(int panel, std::string_view path) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    FlushStaleFields(); // the figures as they stand, not as last refreshed
    // Renders the widget itself, so windows lying over the panel do not appear in the picture.
    QPixmap pm = p->widget->grab();
    return pm.save(QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())))) ? 0 : -1;
}

int UserHover(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !Reachable(c->widget)) return -1;
    QWidget* w = Target(c);
    // Shown directly, without the usual hover delay. With an empty tool tip Qt shows nothing and
    // hides one already up, yet the result is still 0.
    QToolTip::showText(w->mapToGlobal(w->rect().center()), w->toolTip(), w);
    ProcessPending();
    return 0;
}

int SaveScreenImage(std::string_view path) {
    FlushStaleFields();
    // Lets pending repaints finish first, because the grab below copies the pixels already on the
    // screen.
    ProcessPending();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return -1;
    // Window id 0 means the whole screen, here the primary one only.
    QPixmap pm = screen->grabWindow(0);
    return pm.save(QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())))) ? 0 : -1;
}

} // namespace rte::testing
