// Controls: typed values, attributes, user events, strip charts, ring lists and the combo box.
#include "engine/EngineInternal.h"
#include "engine/EngineState.h"
#include "engine/RangeChartWidget.h"
#include "engine/StripChartWidget.h"
#include "engine/Toolbox.h"
#include "engine/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace rte {
using namespace detail;

namespace {

QString Latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
// The engine stores entry text one byte per character, so characters above U+00FF do not survive
// this; GetCtrlUnstorableChar finds them while they are still in the widget.
std::string FromLatin1(const QString& s) {
    return s.toLatin1().toStdString();
}
QString Utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

const char* TypeName(ValType t) {
    switch (t) {
    case ValType::Int:
        return "int";
    case ValType::UShort:
        return "unsigned short";
    case ValType::Double:
        return "double";
    case ValType::String:
        return "text";
    default:
        return "no value";
    }
}

// A value of the wrong type is a programming error: loud in debug builds, converted otherwise.
bool TypeOk(const Ctrl* c, ValType given, const char* op) {
    // Int and UShort pass for each other. For other mismatches the caller decides what false
    // means: numeric setters go on and convert, the text setter refuses.
    if (c->type == given) return true;
    if (given == ValType::Int && c->type == ValType::UShort) return true; // checked by the caller
    if (given == ValType::UShort && c->type == ValType::Int) return true;
    std::fprintf(stderr, "%s: control %s (id %d) holds %s, not %s\n", op, c->name.c_str(), c->id,
                 TypeName(c->type), TypeName(given));
#ifndef NDEBUG
    std::abort();
#endif
    return false;
}

// NaN passes through unchanged, as it has no place in a clamp. Rounding comes before the limits:
// 70000 for a UShort control becomes 65535, and a numeric control with a maximum of 100 then holds
// 100.
double Coerce(const Ctrl* c, double v) {
    if (std::isnan(v)) return v;
    if (c->type == ValType::UShort) v = std::clamp(std::round(v), 0.0, 65535.0);
    if (c->type == ValType::Int) v = std::clamp(std::round(v), -2147483648.0, 2147483647.0);
    if (c->kind == KIND_NUMERIC) v = std::clamp(v, c->min, c->max);
    return v;
}

// Digits are written with a "." whatever the locale, the form CommitEdit tries first when it reads
// the field back.
QString FormatNumber(const Ctrl* c) {
    if (c->type == ValType::Double) {
        if (std::isnan(c->num)) return QStringLiteral("NaN");
        if (std::isinf(c->num)) return c->num > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
        return QString::number(c->num, 'f', c->digits);
    }
    return QString::number(static_cast<long long>(c->num));
}

// Numeric indicators show a new value ten times a second. Each reading of each sensor sets
// several of them, thousands of times a second in all; making, laying out and painting the text
// every time would cost more than everything else a reading does, and nobody reads a figure that
// changes faster. The value itself is current at once (GetCtrlVal); only the text on screen
// follows at the next refresh. Strip charts repaint at the same refresh: one tick brings the
// window's figures, marks and charts up to date together, so the window is painted once per tick
// and not once for each of them. A tick repaints every sensor's fields and chart (a few hundred
// microseconds each), so its rate (detail::kScreenRefreshMs) sets most of what the window costs
// while sensors stream.
using detail::kScreenRefreshMs;

// The work waiting for the next tick. Controls are held by panel and id and looked up again at the
// tick, so one discarded in the meantime is skipped; charts are held by QPointer, which turns null
// when the widget is destroyed.
struct ScreenRefresh {
    QPointer<QTimer> timer; // lives with the application object
    QElapsedTimer last;
    std::vector<std::pair<int, int>> stale; // (panel, control), each at most once
    std::vector<QPointer<QWidget>> charts;  // each at most once
};

ScreenRefresh& Screen() {
    static ScreenRefresh f;
    return f;
}

// A numeric or text indicator: its text and colours follow at the next refresh.
bool Deferred(const Ctrl* c) {
    // An input is left out: its field follows at once, as the user may be working in it.
    return (c->kind == KIND_NUMERIC || c->kind == KIND_STRING) && c->edit && !c->hot;
}

// A stale field that is not on screen is brought up to date when it is shown.
class ShowRefresh : public QObject {
  public:
    ShowRefresh(int panel, int id, QObject* parent) : QObject(parent), panel_(panel), id_(id) {}
    // Returns false throughout, so the field still handles its own show event. The flags are
    // cleared even when an uncommitted edit keeps its text, so that the next change counts as new
    // in ScheduleRefresh.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        Ctrl* c = FindCtrl(panel_, id_);
        if (!c) return false;
        if (c->displayStale && !c->userEdited) RefreshDisplay(c);
        if (c->colorsStale) ApplyColors(c);
        c->displayStale = false;
        c->colorsStale = false;
        return false;
    }

  private:
    int panel_, id_;
};

void StartScreenRefresh() {
    ScreenRefresh& f = Screen();
    // The timer belongs to the application object and is gone with it. Under a new application
    // object a new timer is made, and entries left from before are dropped.
    if (!f.timer) {
        f.timer = new QTimer(QCoreApplication::instance());
        f.timer->setSingleShot(true);
        QObject::connect(f.timer, &QTimer::timeout, [] { RefreshScreen(); });
        f.stale.clear();
        f.stale.reserve(256);
        f.charts.clear();
        f.charts.reserve(64);
    }
    if (!f.timer->isActive()) {
        // Keeps ticks at least one period apart without delaying a lone change: if the last
        // refresh is longer ago than the period, or there was none, the wait is 0 and the tick
        // comes with the next pass of the event loop; otherwise it waits for the rest of the
        // period. A timer already running covers later changes too.
        const qint64 since = f.last.isValid() ? f.last.elapsed() : kScreenRefreshMs;
        f.timer->start(int(std::max<qint64>(0, kScreenRefreshMs - since)));
    }
}

void ScheduleRefresh(Ctrl* c, bool text, bool colors) {
    // Without an application object there is no event loop to deliver a tick, so the change is
    // applied at once.
    if (!QCoreApplication::instance()) {
        if (text) RefreshDisplay(c);
        if (colors) ApplyColors(c);
        return;
    }
    // Must be read before the flags are set below. A control already stale is either in the list
    // or waiting to be shown, so adding it again would only duplicate it; this keeps the list at
    // one entry per control however many readings arrive between ticks.
    const bool wasStale = c->displayStale || c->colorsStale;
    c->displayStale = c->displayStale || text;
    c->colorsStale = c->colorsStale || colors;
    // One filter per control, owned by the field and installed at the first deferred change. It is
    // what brings a field up to date that was off screen when its value changed.
    if (!c->showWatched) {
        c->edit->installEventFilter(new ShowRefresh(c->panel, c->id, c->edit));
        c->showWatched = true;
    }
    // Off screen (another view, a hidden window, no window at all): nothing to refresh until it is
    // shown.
    if (wasStale || !c->edit->isVisible()) return;
    StartScreenRefresh();
    Screen().stale.emplace_back(c->panel, c->id);
}

// The one way numbers get into a control: an edit the user has not committed is dropped, the value
// is brought into the control's type and limits, and the display follows at once or at the next
// tick.
void SetNumber(Ctrl* c, double v) {
    c->userEdited = false;
    c->num = Coerce(c, v);
    if (Deferred(c))
        ScheduleRefresh(c, true, false);
    else
        RefreshDisplay(c);
}

// Colours are 0xRRGGBB; higher bits are masked off, so a colour taken from an int is opaque.
QColor Rgb(int v) {
    return QColor::fromRgb(QRgb(v & 0xFFFFFF));
}

// Reports presses without consuming them, so the control still reacts as usual. The position is
// relative to the widget that got the press, which can be a child of the control, and it is posted
// as y, then x.
class MouseFilter : public QObject {
  public:
    MouseFilter(int panel, int id, QObject* parent) : QObject(parent), panel_(panel), id_(id) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            int y = int(me->position().y()), x = int(me->position().x());
            if (me->button() == Qt::LeftButton)
                PostCtrlEvent(panel_, id_, EVENT_LEFT_CLICK, y, x);
            else if (me->button() == Qt::RightButton)
                PostCtrlEvent(panel_, id_, EVENT_RIGHT_CLICK, y, x);
        }
        return false;
    }

  private:
    int panel_, id_;
};

// Takes the field's text over as the control's value and then posts the commit, in this order, so
// that a handler reading the control finds the new value.
void CommitEdit(Ctrl* c) {
    if (!c->edit) return;
    if (c->kind == KIND_NUMERIC) {
        QString t = c->edit->text().trimmed();
        bool ok = false;
        // "1.5" is read by the C locale; "1,5" fails there and gets a second chance with the
        // user's locale, where a comma may be the decimal sign.
        double v = QLocale::c().toDouble(t, &ok);
        if (!ok) v = QLocale::system().toDouble(t, &ok);
        if (!ok) {
            RefreshDisplay(c); // not a number: the field keeps its value
            return;
        }
        // The value may be rounded or limited on the way; the field then shows what was stored,
        // not what was typed.
        SetNumber(c, v);
    } else {
        c->text = FromLatin1(c->edit->text());
        if (int(c->text.size()) > c->maxLen) c->text.resize(size_t(c->maxLen));
    }
    PostCtrlEvent(c->panel, c->id, EVENT_COMMIT);
}

// A control takes the user's changes only while it is an input, not dimmed, and its window is not
// behind a modal one (mouse and keyboard cannot reach it there; the accessibility interface can).
bool TakesInput(const Ctrl* c) {
    if (!c->hot || c->dimmed) return false;
    QWidget* modal = QApplication::activeModalWidget();
    // With a modal window open, a control counts as reachable if it sits in that window or has no
    // widget of its own.
    return !modal || !c->widget || c->widget->window() == modal;
}

// An edit the user made is the field's value now: Enter, leaving the field, or a value set at once.
void FinishEdit(int panel, int id) {
    Ctrl* x = FindCtrl(panel, id);
    if (!x || !x->userEdited || !x->hot) return;
    // Cleared before the commit, so that a second call for the same edit (Enter followed by
    // leaving the field, or a posted call after a direct one) finds nothing to do and the edit
    // commits once.
    x->userEdited = false;
    CommitEdit(x);
}

// A ring's new entry chosen without the list (through the accessibility interface) commits once
// the event is over, unless the list's own choice (activated) has committed it.
void FinishRingChoice(int panel, int id) {
    Ctrl* x = FindCtrl(panel, id);
    // The activated handler clears userEdited when it commits, which turns this posted call into a
    // no-op; otherwise one choice would commit twice.
    if (!x || !x->userEdited) return;
    x->userEdited = false;
    PostCtrlEvent(panel, id, EVENT_COMMIT);
}

// A depth, not a flag, so that one ProgramWrite inside another does not end the outer one early.
int gProgramWrites = 0;

} // namespace

namespace detail {

void ScheduleChartRepaint(QWidget* chart) {
    if (!QCoreApplication::instance()) return;
    StartScreenRefresh();
    ScreenRefresh& f = Screen();
    // A chart that receives many samples between two ticks is listed, and so repainted, once.
    for (const QPointer<QWidget>& w : f.charts)
        if (w == chart) return;
    f.charts.emplace_back(chart);
}

// Does one tick's work: brings the listed fields up to date, then asks the listed charts to
// repaint. It can also be called directly, as FlushStaleFields does, ahead of the timer.
void RefreshScreen() {
    ScreenRefresh& f = Screen();
    // Timing runs from the start of the refresh, so the time the work takes counts towards the
    // next period. The timer is stopped because a direct call has just done what it was waiting
    // for.
    f.last.start();
    if (f.timer) f.timer->stop();
    for (auto [panel, id] : f.stale) {
        Ctrl* c = FindCtrl(panel, id);
        // Hidden since: refreshed when it is shown.
        if (!c || !c->edit->isVisible()) continue;
        if (c->displayStale && !c->userEdited) RefreshDisplay(c);
        if (c->colorsStale) ApplyColors(c);
        c->displayStale = false;
        c->colorsStale = false;
    }
    f.stale.clear();
    for (const QPointer<QWidget>& w : f.charts)
        if (w && w->isVisible()) w->update();
    f.charts.clear();
}

// Leaves no control stale, for a caller about to take a picture rather than wait for a tick. The
// visible ones go first through RefreshScreen, which also empties the list; the loop then finds
// those it skipped.
void FlushStaleFields() {
    RefreshScreen();
    // Fields off screen too, as a picture of their panel shows them.
    for (auto& [handle, panel] : State().panels)
        for (auto& [id, c] : panel->ctrls) {
            if (!c->displayStale && !c->colorsStale) continue;
            if (c->displayStale && !c->userEdited) RefreshDisplay(c.get());
            if (c->colorsStale) ApplyColors(c.get());
            c->displayStale = false;
            c->colorsStale = false;
        }
}

// While one of these is alive, changes to a widget count as the program's own, and the handlers
// wired below that check ProgramWriting() ignore the signals they cause. Without it, showing a
// value would come back as an edit by the user and be committed.
ProgramWrite::ProgramWrite() {
    ++gProgramWrites;
}
ProgramWrite::~ProgramWrite() {
    --gProgramWrites;
}
bool ProgramWriting() {
    return gProgramWrites > 0;
}

// The handlers capture panel and id instead of the control's pointer and look it up each time, so
// a signal that arrives after the control is gone does nothing. The other Wire functions do the
// same.
void WireLineEdit(Ctrl* c, QLineEdit* e) {
    int panel = c->panel, id = c->id;
    // Relies on Qt emitting textEdited before textChanged for a keystroke: typing is set here and
    // taken back in the textChanged handler, which is how that one tells keys from text set by
    // other means.
    QObject::connect(e, &QLineEdit::textEdited, [panel, id] {
        if (Ctrl* x = FindCtrl(panel, id)) {
            x->userEdited = true;
            x->typing = true;
        }
    });
    QObject::connect(e, &QLineEdit::editingFinished, [panel, id] { FinishEdit(panel, id); });
    // A text set from outside the keyboard (the accessibility interface sets, inserts, deletes and
    // replaces text) is a whole edit: it commits as Enter would, once the event is over.
    QObject::connect(e, &QLineEdit::textChanged, [panel, id] {
        if (ProgramWriting()) return;
        Ctrl* x = FindCtrl(panel, id);
        if (!x) return;
        if (x->typing) { // typed: commits on Enter or when the field is left
            x->typing = false;
            return;
        }
        // The control does not take changes now, so the stored value is written back over the new
        // text.
        if (!TakesInput(x)) {
            x->userEdited = false;
            RefreshDisplay(x);
            return;
        }
        x->userEdited = true;
        // Posted, not called, so that several changes within one event end in one commit: the
        // first FinishEdit clears userEdited and the rest find nothing.
        Post([panel, id] { FinishEdit(panel, id); });
    });
}

void WireCheckBox(Ctrl* c, QCheckBox* b) {
    int panel = c->panel, id = c->id;
    // Toggled, not clicked: a click, the space bar and the accessibility interface's toggle all
    // toggle the box; only a click emits clicked.
    QObject::connect(b, &QCheckBox::toggled, [panel, id](bool on) {
        if (ProgramWriting()) return;
        Ctrl* x = FindCtrl(panel, id);
        if (!x) return;
        // The box has already toggled by now, so a refused change is undone by showing the stored
        // value. That toggles it again, but under ProgramWrite, so this handler does not run in a
        // circle.
        if (!TakesInput(x)) {
            RefreshDisplay(x);
            return;
        }
        x->num = on ? 1 : 0;
        PostCtrlEvent(panel, id, EVENT_COMMIT);
    });
}

void WireRing(Ctrl* c, QComboBox* r) {
    int panel = c->panel, id = c->id;
    QObject::connect(r, &QComboBox::currentIndexChanged, [panel, id](int index) {
        if (ProgramWriting()) return;
        Ctrl* x = FindCtrl(panel, id);
        if (!x) return;
        // Index -1 means the list has no current entry. It is refused like a change to a control
        // that takes none, and the entry matching the stored value is shown again.
        if (!TakesInput(x) || index < 0 || index >= int(x->options.size())) {
            x->userEdited = false;
            RefreshDisplay(x);
            return;
        }
        // The control's value is the number attached to the entry, not its position in the list.
        x->num = x->options[size_t(index)].value;
        x->userEdited = true;
        Post([panel, id] { FinishRingChoice(panel, id); });
    });
    // The list and the keys choose through activated, also when the entry chosen is the one shown.
    QObject::connect(r, &QComboBox::activated, [panel, id](int index) {
        Ctrl* x = FindCtrl(panel, id);
        if (!x || index < 0 || index >= int(x->options.size()) || !TakesInput(x)) return;
        x->num = x->options[size_t(index)].value;
        // Cancels the commit that the index change above may have posted for the same choice.
        x->userEdited = false;
        PostCtrlEvent(panel, id, EVENT_COMMIT);
    });
}

void WireButton(Ctrl* c, QPushButton* b) {
    int panel = c->panel, id = c->id;
    // A click, the space bar and the accessibility interface's press (an animated click) alike.
    QObject::connect(b, &QPushButton::clicked, [panel, id] {
        Ctrl* x = FindCtrl(panel, id);
        if (!x || !TakesInput(x)) return;
        PostCtrlEvent(panel, id, EVENT_COMMIT);
    });
}

void WireCombo(Ctrl* c, QComboBox* combo) {
    // Typing into the box works as in a plain text field; the handler below adds picking from the
    // list.
    WireLineEdit(c, combo->lineEdit());
    int panel = c->panel, id = c->id;
    QObject::connect(combo, &QComboBox::activated, [panel, id](int index) {
        Ctrl* x = FindCtrl(panel, id);
        if (!x || !x->combo || index < 0 || !TakesInput(x)) return;
        {
            // Without this the text set here would look like one set from outside and be scheduled
            // for a commit of its own.
            ProgramWrite writing;
            x->combo->setEditText(x->combo->itemText(index));
        }
        x->text = FromLatin1(x->combo->itemText(index));
        // Picking an entry may already have changed the text and posted a FinishEdit; clearing the
        // flag leaves this commit as the single one.
        x->userEdited = false;
        PostCtrlEvent(panel, id, EVENT_COMMIT);
    });
}

namespace {

// Enter (or Return) on a table's current row commits it.
class TableKeys : public QObject {
  public:
    TableKeys(int panel, int id, QObject* parent) : QObject(parent), panel_(panel), id_(id) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        auto* t = qobject_cast<QTableWidget*>(o);
        // With no current row, Enter is passed on to the table. Otherwise it is consumed here and
        // the row is reported counted from 1, as in the table functions below.
        if (!t || t->currentRow() < 0) return false;
        PostCtrlEvent(panel_, id_, EVENT_COMMIT, t->currentRow() + 1);
        return true;
    }

  private:
    int panel_, id_;
};

} // namespace

void WireTable(Ctrl* c, QTableWidget* t) {
    int panel = c->panel, id = c->id;
    t->installEventFilter(new TableKeys(panel, id, t));
    QObject::connect(t, &QTableWidget::cellDoubleClicked,
                     [panel, id](int row, int) { PostCtrlEvent(panel, id, EVENT_COMMIT, row + 1); });
}

// Children get the filter too, because a press goes to the innermost widget: a click in a combo
// box's text part reaches its line edit, not the box. The filter is owned by w.
void InstallMouseFilter(Ctrl* c, QWidget* w) {
    auto* f = new MouseFilter(c->panel, c->id, w);
    w->installEventFilter(f);
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(f);
}

// Writes the stored value into the widget and is the counterpart of the Wire functions, which
// carry changes the other way. ProgramWrite covers the whole function, so none of these writes is
// taken for an edit.
void RefreshDisplay(Ctrl* c) {
    ProgramWrite writing;
    switch (c->kind) {
    case KIND_NUMERIC: {
        QString t = FormatNumber(c);
        // Setting an unchanged text would still reset the field's selection and undo history, so
        // it is compared first. The cursor goes to the start so that a text wider than the field
        // shows its beginning.
        if (c->edit->text() != t) c->edit->setText(t);
        c->edit->setCursorPosition(0);
        break;
    }
    case KIND_STRING: {
        QString t = Latin1(c->text);
        if (c->edit && c->edit->text() != t) c->edit->setText(t);
        if (c->edit) c->edit->setCursorPosition(0);
        break;
    }
    case KIND_TEXTMSG:
        c->textmsg->setText(Utf8(c->text));
        break;
    case KIND_SWITCH:
        c->check->setChecked(c->num != 0);
        break;
    case KIND_RING: {
        // No match leaves -1, which shows the ring without an entry. If several entries share the
        // value, the last one is shown.
        int idx = -1;
        for (size_t i = 0; i < c->options.size(); ++i)
            if (c->options[i].value == int(c->num)) idx = int(i);
        c->ring->setCurrentIndex(idx);
        break;
    }
    case KIND_LED:
        c->led->setOn(c->num != 0);
        break;
    case KIND_TAB:
        if (c->tab && int(c->num) >= 0 && int(c->num) < c->tab->count()) c->tab->setCurrentIndex(int(c->num));
        break;
    default:
        break;
    }
}

// VAL_TRANSPARENT stands for "no colour given". A field then gets a default background that
// depends on whether it is an input (white) or an indicator (light grey), so this has to run again
// when the mode changes.
void ApplyColors(Ctrl* c) {
    if (c->edit) {
        QPalette pal = c->edit->palette();
        QColor base = c->textBg != VAL_TRANSPARENT ? Rgb(c->textBg)
                      : c->hot                     ? QColor(Qt::white)
                                                   : QColor(0xF4, 0xF4, 0xF4);
        QColor text = c->textColor != VAL_TRANSPARENT ? Rgb(c->textColor) : QColor(Qt::black);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, base);
            pal.setColor(group, QPalette::Text, text);
        }
        // A dimmed field must look dimmed, whatever colours the program gave it.
        pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0xEC, 0xEC, 0xEC));
        pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0x9A, 0x9A));
        c->edit->setPalette(pal);
    }
    if (c->textmsg) {
        QPalette pal = c->textmsg->palette();
        if (c->textBg != VAL_TRANSPARENT) pal.setColor(QPalette::Window, Rgb(c->textBg));
        if (c->textColor != VAL_TRANSPARENT) pal.setColor(QPalette::WindowText, Rgb(c->textColor));
        // A label paints its background only with auto-fill on, so turning that off is enough to
        // make it transparent again, whatever colour the palette still holds.
        c->textmsg->setAutoFillBackground(c->textBg != VAL_TRANSPARENT);
        c->textmsg->setPalette(pal);
    }
    if (c->check && c->textColor != VAL_TRANSPARENT) {
        QPalette pal = c->check->palette();
        pal.setColor(QPalette::WindowText, Rgb(c->textColor));
        c->check->setPalette(pal);
    }
    if (c->label) {
        QPalette pal = c->label->palette();
        if (c->labelBg != VAL_TRANSPARENT) pal.setColor(QPalette::Window, Rgb(c->labelBg));
        c->label->setAutoFillBackground(c->labelBg != VAL_TRANSPARENT);
        c->label->setPalette(pal);
    }
    if (c->chart) {
        if (c->plotBg != VAL_TRANSPARENT)
            c->chart->setPlotBackground(Rgb(c->plotBg));
        else
            c->chart->clearPlotBackground();
    }
}

// Brings visibility, dimming, input mode and the timer in line with the control's fields. It can
// be repeated at will, so callers change one field and call it.
void ApplyState(Ctrl* c) {
    if (c->widget) {
        c->widget->setVisible(c->visible);
        c->widget->setEnabled(!c->dimmed);
    }
    // A label with this property set is left as it is, neither shown nor hidden along with its
    // control.
    if (c->label && !c->label->property("kx_nolabel").toBool()) {
        c->label->setVisible(c->visible);
        c->label->setEnabled(!c->dimmed);
    }
    if (c->edit) {
        c->edit->setReadOnly(!c->hot);
        // An indicator's text can still be clicked into, to select and copy it, but the Tab key
        // passes it by.
        c->edit->setFocusPolicy(c->hot ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (c->ring || c->check) {
        QWidget* w = c->ring ? static_cast<QWidget*>(c->ring) : c->check;
        // An indicator must not react to the user, yet disabling it would make it look dimmed.
        // Mouse events go through it to the widget behind, and it cannot take the keyboard focus.
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !c->hot);
        w->setFocusPolicy(c->hot ? Qt::StrongFocus : Qt::NoFocus);
    }
    if (c->ring) {
        // A ring that only shows a value looks like the other indicators: no drop-down arrow.
        static const QString kIndicatorRing =
            QStringLiteral("QComboBox { background: #F4F4F4; border: 1px solid #B8B8B8; border-radius: 2px; "
                           "padding-left: 3px; }"
                           "QComboBox::drop-down { width: 0px; border: 0px; }");
        c->ring->setStyleSheet(c->hot ? QString() : kIndicatorRing);
    }
    if (c->timer) {
        // Starting a running timer would begin its period anew, so an unrelated change, such as
        // dimming, would delay its next tick; hence the checks.
        if (c->enabled && !c->timer->isActive()) c->timer->start();
        if (!c->enabled && c->timer->isActive()) c->timer->stop();
    }
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Tables.

namespace {

// Null for an unknown control and for one of another kind, so the table functions need a single
// check.
QTableWidget* TableOf(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return c && c->kind == KIND_TABLE ? c->table : nullptr;
}

// Rows and columns count from 1 in this interface and from 0 in Qt; calls below subtract 1 after
// this check. A null table is out of range for any cell.
bool InTable(QTableWidget* t, int row, int column) {
    return t && row >= 1 && row <= t->rowCount() && column >= 1 && column <= t->columnCount();
}

} // namespace

int SetTableRowCount(int panel, int control, int rows) {
    QTableWidget* t = TableOf(panel, control);
    if (!t || rows < 0) return -1;
    t->setRowCount(rows);
    return 0;
}

int GetTableRowCount(int panel, int control, int* rows) {
    QTableWidget* t = TableOf(panel, control);
    if (!t) return -1;
    *rows = t->rowCount();
    return 0;
}

int SetTableCellText(int panel, int control, int row, int column, std::string_view text) {
    QTableWidget* t = TableOf(panel, control);
    if (!InTable(t, row, column)) return -1;
    const QString value = Latin1(text);
    // Cells have no item until something is written to them. The table takes ownership of the
    // item, and an unchanged text is not set again, which spares a repaint.
    if (QTableWidgetItem* item = t->item(row - 1, column - 1)) {
        if (item->text() != value) item->setText(value);
    } else {
        t->setItem(row - 1, column - 1, new QTableWidgetItem(value));
    }
    return 0;
}

int GetTableCellText(int panel, int control, int row, int column, std::string* text) {
    QTableWidget* t = TableOf(panel, control);
    if (!InTable(t, row, column)) return -1;
    // A cell that was never written has no item and reads as empty text.
    const QTableWidgetItem* item = t->item(row - 1, column - 1);
    *text = item ? FromLatin1(item->text()) : std::string();
    return 0;
}

int SetTableRowColors(int panel, int control, int row, int textColor, int backColor) {
    QTableWidget* t = TableOf(panel, control);
    // Column 1 stands in for the whole row: the call fails on a bad row and on a table without
    // columns.
    if (!InTable(t, row, 1)) return -1;
    for (int col = 0; col < t->columnCount(); ++col) {
        QTableWidgetItem* item = t->item(row - 1, col);
        // Empty cells get an item as well, or the row's colour would have gaps. An empty brush
        // gives a cell back its default look.
        if (!item) {
            item = new QTableWidgetItem();
            t->setItem(row - 1, col, item);
        }
        item->setForeground(textColor == VAL_TRANSPARENT ? QBrush() : QBrush(Rgb(textColor)));
        item->setBackground(backColor == VAL_TRANSPARENT ? QBrush() : QBrush(Rgb(backColor)));
    }
    return 0;
}

int GetActiveTableRow(int panel, int control, int* row) {
    QTableWidget* t = TableOf(panel, control);
    if (!t) return -1;
    // Row 0 in the result means that no row is selected.
    const QModelIndexList picked = t->selectionModel()->selectedRows();
    *row = picked.isEmpty() ? 0 : picked.front().row() + 1;
    return 0;
}

int SetActiveTableRow(int panel, int control, int row) {
    QTableWidget* t = TableOf(panel, control);
    if (!t || row < 0 || row > t->rowCount()) return -1;
    if (row == 0) {
        // Qt keeps the selection and the current cell apart: GetActiveTableRow reads the first,
        // Enter in TableKeys the second. Both are cleared here and both are set below, so the two
        // agree.
        t->clearSelection();
        t->setCurrentCell(-1, -1);
        return 0;
    }
    t->setCurrentCell(row - 1, 0);
    t->selectRow(row - 1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Values.

int SetCtrlVal(int panel, int control, int value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // A text control takes the number as its decimal text: 42 becomes "42". Numeric controls go on
    // to SetNumber, which converts.
    if (!TypeOk(c, ValType::Int, "SetCtrlVal")) {
        if (c->type == ValType::String) {
            c->text = std::to_string(value);
            RefreshDisplay(c);
            return 0;
        }
    }
    SetNumber(c, value);
    return 0;
}

int SetCtrlVal(int panel, int control, unsigned short value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    TypeOk(c, ValType::UShort, "SetCtrlVal");
    SetNumber(c, value);
    return 0;
}

int SetCtrlVal(int panel, int control, double value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // The result is not needed, since SetNumber converts: 2.5 given to an int control is stored as
    // 3, -2.5 as -3.
    TypeOk(c, ValType::Double, "SetCtrlVal");
    SetNumber(c, value);
    return 0;
}

int SetCtrlVal(int panel, int control, std::string_view value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // Unlike the numeric forms, this one has no conversion: a text for a numeric control is
    // refused and the value stays.
    if (!TypeOk(c, ValType::String, "SetCtrlVal")) return -1;
    c->userEdited = false;
    c->text = std::string(value);
    // A text never exceeds the entry's bound.
    if (c->kind == KIND_STRING && int(c->text.size()) > c->maxLen) c->text.resize(size_t(c->maxLen));
    if (Deferred(c))
        ScheduleRefresh(c, true, false);
    else
        RefreshDisplay(c);
    return 0;
}

int GetCtrlVal(int panel, int control, int* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // The page is taken from the widget, so the answer is right even if the page was changed there
    // since the last SetCtrlVal.
    if (c->kind == KIND_TAB && c->tab) c->num = c->tab->currentIndex();
    // A double control is cut towards zero here, so 2.9 reads as 2. NaN reads as 0 because its
    // conversion to int is undefined in C++.
    TypeOk(c, ValType::Int, "GetCtrlVal");
    *value = std::isnan(c->num) ? 0 : int(c->num);
    return 0;
}

int GetCtrlVal(int panel, int control, unsigned short* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // 70000 reads as 4464 (70000 - 65536) and -1 as 65535. Setting works differently: there a
    // UShort control limits 70000 to 65535.
    if (c->type == ValType::Int) {
        // Reading a 16-bit field from an int control keeps the low 16 bits.
        *value = static_cast<unsigned short>(static_cast<unsigned int>(int(c->num)) & 0xFFFFu);
        return 0;
    }
    TypeOk(c, ValType::UShort, "GetCtrlVal");
    *value = static_cast<unsigned short>(std::isnan(c->num) ? 0 : int(c->num));
    return 0;
}

int GetCtrlVal(int panel, int control, double* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    TypeOk(c, ValType::Double, "GetCtrlVal");
    *value = c->num;
    return 0;
}

int GetCtrlVal(int panel, int control, std::string* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // A numeric control answers with its value as text, in the digits the display uses.
    if (!TypeOk(c, ValType::String, "GetCtrlVal")) {
        *value = FormatNumber(c).toStdString();
        return 0;
    }
    // The text is stored but userEdited stays set, so the commit still follows when the user
    // finishes the edit.
    if (c->edit && c->userEdited) {
        // An edit the user has not committed yet still counts as the field's text.
        c->text = FromLatin1(c->edit->text());
    }
    *value = c->text;
    return 0;
}

// Gives the first character in the field that 8-bit text cannot hold, as UTF-8, or an empty string
// if all of them fit; both cases return 0.
int GetCtrlUnstorableChar(int panel, int control, std::string* character) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !character) return -1;
    character->clear();
    // The widget holds what was typed; the value holds it as 8-bit text.
    if (!c->edit || c->type != ValType::String) return 0;
    const QString typed = c->edit->text();
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (typed[i].unicode() <= 0xFF) continue;
        // A character beyond U+FFFF takes two QChars; cutting between them would give half a
        // character, which has no valid UTF-8 form.
        const qsizetype n = (typed[i].isHighSurrogate() && i + 1 < typed.size()) ? 2 : 1;
        *character = typed.mid(i, n).toUtf8().toStdString();
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Attributes.

int SetCtrlAttribute(int panel, int control, int attr, int value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    switch (attr) {
    case ATTR_LEFT:
    case ATTR_TOP:
    case ATTR_WIDTH:
    case ATTR_HEIGHT: {
        // A control placed anew (a window laid out after a resize); its label goes with it.
        if (!c->widget) return -1;
        QRect g = c->widget->geometry();
        // The label moves by the same distance as the control: from left 100 to 130 shifts it 30
        // to the right. A new width or height leaves the corner, and so the label, in place.
        const QPoint before = g.topLeft();
        if (attr == ATTR_LEFT) g.moveLeft(value);
        if (attr == ATTR_TOP) g.moveTop(value);
        if (attr == ATTR_WIDTH) g.setWidth(std::max(1, value));
        if (attr == ATTR_HEIGHT) g.setHeight(std::max(1, value));
        c->widget->setGeometry(g);
        if (c->label) c->label->move(c->label->pos() + (g.topLeft() - before));
        return 0;
    }
    case ATTR_DIMMED:
        c->dimmed = value != 0;
        ApplyState(c);
        return 0;
    case ATTR_VISIBLE:
        if (c->visible == (value != 0)) return 0;
        c->visible = value != 0;
        ApplyState(c);
        return 0;
    case ATTR_CTRL_MODE:
        // Colours are applied again as well, because the default background differs between inputs
        // and indicators.
        c->hot = value == VAL_HOT;
        ApplyState(c);
        ApplyColors(c);
        return 0;
    case ATTR_TEXT_COLOR:
        // Colours may be set with each reading, so an unchanged one costs a comparison, and a
        // changed one on an indicator waits for the next tick like its text.
        if (c->textColor == value) return 0;
        c->textColor = value;
        if (Deferred(c))
            ScheduleRefresh(c, false, true);
        else
            ApplyColors(c);
        return 0;
    case ATTR_TEXT_BGCOLOR:
        if (c->textBg == value) return 0;
        c->textBg = value;
        if (Deferred(c))
            ScheduleRefresh(c, false, true);
        else
            ApplyColors(c);
        return 0;
    case ATTR_LABEL_BGCOLOR:
        c->labelBg = value;
        ApplyColors(c);
        return 0;
    case ATTR_PLOT_BGCOLOR:
        if (!c->chart) return -1;
        if (c->plotBg == value) return 0;
        c->plotBg = value;
        ApplyColors(c);
        return 0;
    case ATTR_ENABLED:
        if (!c->timer) return -1;
        c->enabled = value != 0;
        ApplyState(c);
        return 0;
    case ATTR_INTERVAL:
        // Passed on so that the range check and the conversion to milliseconds stand in one place.
        return SetCtrlAttribute(panel, control, attr, double(value));
    case ATTR_MAX_ENTRY_LENGTH:
        if (!c->edit) return -1;
        c->maxLen = std::max(0, value);
        {
            ProgramWrite writing; // a shorter bound cuts the text
            c->edit->setMaxLength(c->maxLen);
        }
        return 0;
    case ATTR_POINTS_PER_SCREEN:
        if (!c->chart || value < 2) return -1;
        c->chart->setPointsPerScreen(value);
        return 0;
    case ATTR_PRECISION:
        if (c->kind != KIND_NUMERIC || value < 0 || value > 15) return -1;
        if (c->digits == value) return 0;
        c->digits = value;
        // Shown at once even on an indicator; the stored value keeps its full precision and just
        // the text changes.
        RefreshDisplay(c);
        return 0;
    case ATTR_PASSWORD_MASK:
        if (!c->edit) return -1;
        c->password = value != 0;
        ApplyPasswordMask(c->edit, c->password);
        return 0;
    default:
        return -1;
    }
}

int SetCtrlAttribute(int panel, int control, int attr, double value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    // Written as !(value > 0) so that NaN is refused along with zero and negative intervals.
    if (attr != ATTR_INTERVAL || !c->timer || !(value > 0)) return -1;
    c->interval = value;
    bool active = c->timer->isActive();
    // Seconds to whole milliseconds: 0.25 becomes 250. A running timer starts a full new period
    // with it; a stopped one stays stopped.
    c->timer->setInterval(int(std::lround(value * 1000.0)));
    if (active) c->timer->start();
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attr, std::string_view value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    if (attr == ATTR_TOOLTIP_TEXT) {
        // Set only when it changes: it is brought up to date several times a second.
        if (c->toolTip == value) return 0;
        c->toolTip = std::string(value);
        if (c->widget) c->widget->setToolTip(Utf8(value));
        return 0;
    }
    if (attr != ATTR_LABEL_TEXT) return -1;
    c->labelText = std::string(value);
    QString t = Utf8(value);
    // Check boxes, buttons and frames carry their label themselves; other kinds use the separate
    // label widget, if they have one.
    if (c->check)
        c->check->setText(t);
    else if (c->button)
        c->button->setText(t);
    else if (c->kind == KIND_FRAME)
        static_cast<QGroupBox*>(c->widget)->setTitle(t);
    else if (c->label)
        c->label->setText(t);
    // Gives the accessibility interface a name for the control, which matters most where the
    // visible label is a separate widget.
    if (c->widget) c->widget->setAccessibleName(t);
    return 0;
}

int GetCtrlAttribute(int panel, int control, int attr, int* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    switch (attr) {
    case ATTR_LEFT:
    case ATTR_TOP:
    case ATTR_WIDTH:
    case ATTR_HEIGHT: {
        if (!c->widget) return -1;
        const QRect g = c->widget->geometry();
        *value = attr == ATTR_LEFT    ? g.left()
                 : attr == ATTR_TOP   ? g.top()
                 : attr == ATTR_WIDTH ? g.width()
                                      : g.height();
        return 0;
    }
    case ATTR_DIMMED:
        *value = c->dimmed;
        return 0;
    case ATTR_VISIBLE:
        *value = c->visible;
        return 0;
    case ATTR_CTRL_MODE:
        *value = c->hot ? VAL_HOT : VAL_INDICATOR;
        return 0;
    // The colour functions answer with what was set, which the screen may not show until the next
    // refresh; VAL_TRANSPARENT means that the default is in use.
    case ATTR_TEXT_COLOR:
        *value = c->textColor;
        return 0;
    case ATTR_TEXT_BGCOLOR:
        *value = c->textBg;
        return 0;
    case ATTR_LABEL_BGCOLOR:
        *value = c->labelBg;
        return 0;
    case ATTR_PLOT_BGCOLOR:
        *value = c->plotBg;
        return 0;
    case ATTR_ENABLED:
        *value = c->enabled;
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        *value = c->maxLen;
        return 0;
    case ATTR_POINTS_PER_SCREEN:
        if (!c->chart) return -1;
        *value = c->chart->pointsPerScreen();
        return 0;
    case ATTR_NUM_TRACES:
        if (!c->chart) return -1;
        *value = c->chart->numTraces();
        return 0;
    case ATTR_PASSWORD_MASK:
        *value = c->password;
        return 0;
    case ATTR_PRECISION:
        if (c->kind != KIND_NUMERIC) return -1;
        *value = c->digits;
        return 0;
    // A combo box is still KIND_STRING inside, so it shares the code for text fields; the
    // difference shows in this answer.
    case ATTR_CTRL_KIND:
        *value = c->combo ? KIND_COMBO : c->kind;
        return 0;
    default:
        return -1;
    }
}

int GetCtrlAttribute(int panel, int control, int attr, double* value) {
    Ctrl* c = FindCtrl(panel, control);
    // The interval in seconds as it was set, not the whole milliseconds the timer runs on.
    if (!c || attr != ATTR_INTERVAL || !c->timer) return -1;
    *value = c->interval;
    return 0;
}

int GetCtrlAttribute(int panel, int control, int attr, std::string* value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c) return -1;
    if (attr == ATTR_TOOLTIP_TEXT) {
        *value = c->toolTip;
        return 0;
    }
    if (attr != ATTR_LABEL_TEXT) return -1;
    *value = c->labelText;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ring lists.

int GetNumListItems(int panel, int control, int* count) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || c->kind != KIND_RING) return -1;
    *count = int(c->options.size());
    return 0;
}

int GetLabelFromIndex(int panel, int control, int index, std::string* label) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || c->kind != KIND_RING || index < 0 || index >= int(c->options.size())) return -1;
    *label = c->options[size_t(index)].label;
    return 0;
}

int ReplaceListItem(int panel, int control, int index, std::string_view label, int value) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || c->kind != KIND_RING || index < 0 || index >= int(c->options.size())) return -1;
    // options and the widget's list run in parallel, index for index, so both are changed
    // together.
    c->options[size_t(index)] = {std::string(label), value};
    c->ring->setItemText(index, Utf8(label));
    c->ring->setItemData(index, value);
    // The control's value stays the same, so the shown entry may change: if the entry with value 3
    // is showing and gets value 7, no entry matches 3 any more and the ring shows none.
    RefreshDisplay(c);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Strip charts.

int PlotStripChart(int panel, int control, const double* data, int numPoints) {
    Ctrl* c = FindCtrl(panel, control);
    // Zero points are accepted, even with a null pointer; a null pointer with points to read is
    // refused.
    if (!c || !c->chart || numPoints < 0 || (numPoints > 0 && !data)) return -1;
    c->chart->plot(data, numPoints);
    return 0;
}

int ClearStripChart(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->chart) return -1;
    c->chart->clear();
    return 0;
}

int GetStripChartSampleCount(int panel, int control, int* count) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || !c->chart || !count) return -1;
    *count = c->chart->sampleCount();
    return 0;
}

int GetStripChartSample(int panel, int control, int trace, int index, double* value) {
    Ctrl* c = FindCtrl(panel, control);
    // Traces count from 1, samples from 0.
    if (!c || !c->chart || !value || trace < 1 || trace > c->chart->numTraces() || index < 0 ||
        index >= c->chart->sampleCount())
        return -1;
    *value = c->chart->sampleAt(trace, index);
    return 0;
}

int SetTraceAttribute(int panel, int control, int trace, int attr, int value) {
    Ctrl* c = FindCtrl(panel, control);
    // For a range chart the trace number selects a lane; lanes count from 0 there, hence trace -
    // 1. Its attributes are handled entirely in this branch, while a strip chart goes on below.
    if (c && c->rangeChart && trace >= 1 && trace <= c->rangeChart->lanes()) {
        if (attr == ATTR_TRACE_COLOR)
            c->rangeChart->setLaneColor(trace - 1, Rgb(value));
        else if (attr == ATTR_TRACE_VISIBLE)
            c->rangeChart->setLaneVisible(trace - 1, value != 0);
        else
            return -1;
        return 0;
    }
    if (!c || !c->chart || trace < 1 || trace > c->chart->numTraces()) return -1;
    switch (attr) {
    case ATTR_TRACE_COLOR:
        c->chart->setTraceColor(trace, Rgb(value));
        return 0;
    case ATTR_TRACE_VISIBLE:
        c->chart->setTraceVisible(trace, value != 0);
        return 0;
    default:
        return -1;
    }
}

int SetTraceAttribute(int panel, int control, int trace, int attr, std::string_view value) {
    Ctrl* c = FindCtrl(panel, control);
    if (c && c->rangeChart && trace >= 1 && trace <= c->rangeChart->lanes() && attr == ATTR_TRACE_LABEL) {
        c->rangeChart->setLaneLabel(trace - 1, Utf8(value));
        return 0;
    }
    if (!c || !c->chart || trace < 1 || trace > c->chart->numTraces() || attr != ATTR_TRACE_LABEL) return -1;
    c->chart->setTraceLabel(trace, Utf8(value));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The combo box.

namespace {
Ctrl* ComboCtrl(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    return (c && c->combo) ? c : nullptr;
}
// Changing the list must not change the entry's text.
template <typename F> void KeepText(Ctrl* c, F f) {
    // Qt may change the entry along with the list: clearing the list clears it, and the first item
    // put into an empty list becomes the current one. The text is therefore saved before and
    // written back after.
    QString t = c->combo->currentText();
    // Both guards are needed: the blocker silences the box itself but not its line edit, whose
    // textChanged handler is held off by ProgramWrite.
    ProgramWrite writing;
    QSignalBlocker block(c->combo);
    f();
    c->combo->setEditText(t);
}
} // namespace

// Turns an existing text control into a combo box in place. The control keeps its id, value and
// label, while its widgets are replaced. A second call on the same control succeeds and changes
// nothing.
int Combo_NewComboBox(int panel, int control) {
    Ctrl* c = FindCtrl(panel, control);
    if (!c || c->kind != KIND_STRING || !c->edit) return -1;
    if (c->combo) return 0;
    QLineEdit* old = c->edit;
    auto* combo = new QComboBox(old->parentWidget());
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setDuplicatesEnabled(false);
    combo->setGeometry(old->geometry());
    combo->setObjectName(old->objectName());
    combo->setAccessibleName(old->accessibleName());
    combo->lineEdit()->setMaxLength(c->maxLen);
    combo->setContextMenuPolicy(Qt::PreventContextMenu);
    combo->setEditText(Latin1(c->text));
    // The list offers matching entries under the field; the text stays exactly as typed unless the
    // user picks one. (Inline completion would put the rest of an entry behind the typed text, and
    // Enter would commit it; a case-blind match would swap the letter case for the entry's.)
    if (auto* cmp = combo->completer()) {
        cmp->setCaseSensitivity(Qt::CaseSensitive);
        cmp->setCompletionMode(QCompleter::PopupCompletion);
    }
    c->combo = combo;
    // From here on code that works on the field, such as RefreshDisplay and ApplyColors, reaches
    // the box's own line edit, and moving the control moves the box. This must come before the
    // calls below, which use these pointers.
    c->edit = combo->lineEdit();
    c->widget = combo;
    if (c->label) c->label->setBuddy(combo);
    // Hidden at once, deleted from the event loop later, so a call made from within one of the old
    // field's own signals does not destroy it while it is still in use.
    old->hide();
    old->deleteLater();
    WireCombo(c, combo);
    InstallMouseFilter(c, combo);
    ApplyColors(c);
    // Also makes the box visible: a widget added to a parent already on screen stays hidden until
    // it is told to show.
    ApplyState(c);
    return 0;
}

int Combo_DiscardComboBox(int panel, int control) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c) return -1;
    // The box itself stays: its list is emptied, the text in the field is kept, and new items can
    // be inserted afterwards.
    KeepText(c, [&] { c->combo->clear(); });
    return 0;
}

int Combo_SetComboAttribute(int panel, int control, int attr, int value) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c || attr != ATTR_COMBO_COLOR) return -1;
    QPalette pal = c->combo->palette();
    pal.setColor(QPalette::Button, Rgb(value));
    c->combo->setPalette(pal);
    return 0;
}

int Combo_GetIndex(int panel, int control, std::string_view item, int* index) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c) return -1;
    *index = -1;
    // The match is exact, letter case included. An item not in the list is no error: the call
    // returns 0 with an index of -1.
    QString t = Latin1(item);
    for (int i = 0; i < c->combo->count(); ++i)
        if (c->combo->itemText(i) == t) {
            *index = i;
            break;
        }
    return 0;
}

int Combo_InsertComboItem(int panel, int control, int index, std::string_view item) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c) return -1;
    int n = c->combo->count();
    // An index outside the list, such as -1, appends the item at the end.
    int at = (index < 0 || index > n) ? n : index;
    KeepText(c, [&] { c->combo->insertItem(at, Latin1(item)); });
    return 0;
}

int Combo_DeleteComboItem(int panel, int control, int index, int count) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c) return -1;
    int n = c->combo->count();
    if (index < 0 || index >= n) return -1;
    // A negative count means up to the end. With 5 items, index 1 and count 2, last is 3 and items
    // 2 and 1 go, in that order: removing from the back keeps the remaining indices valid.
    int last = count < 0 ? n : std::min(n, index + count);
    KeepText(c, [&] {
        for (int i = last - 1; i >= index; --i)
            c->combo->removeItem(i);
    });
    return 0;
}

int Combo_GetComboItemCount(int panel, int control, int* count) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c) return -1;
    *count = c->combo->count();
    return 0;
}

int Combo_GetComboItem(int panel, int control, int index, std::string* item) {
    Ctrl* c = ComboCtrl(panel, control);
    if (!c || index < 0 || index >= c->combo->count()) return -1;
    *item = FromLatin1(c->combo->itemText(index));
    return 0;
}

} // namespace rte
