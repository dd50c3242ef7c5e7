// Panels: loading from the panel files, building their widgets, showing, hiding, popups, menus.
#include "engine/EngineInternal.h"
#include "engine/EngineState.h"
#include "engine/RangeChartWidget.h"
#include "engine/StripChartWidget.h"
#include "engine/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTabWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace rte {
using namespace detail;

namespace detail {

// ---------------------------------------------------------------------------------------------
// Windows.

static void DeliverClose(int handle, QCloseEvent* e) {
    // Closing is the program's decision: the callback hears of it and acts, or not.
    e->ignore();
    // Only a notice goes out here: with the event ignored the window stays open, and it goes away
    // when the program calls HidePanel or DiscardPanel.
    PostPanelEvent(handle, EVENT_CLOSE);
}

// Merges a burst of resize events into one EVENT_PANEL_SIZE. The first event sets resizePending
// and posts a call; further events return early until that call has run.
static void DeliverResize(int handle) {
    PanelRec* p = FindPanel(handle);
    // Sizes set before the window is shown, such as those in BuildPanel, raise no event.
    if (!p || p->resizePending || !p->widget || !p->widget->isVisible()) return;
    p->resizePending = true;
    // The handle is captured, not the record, because the panel may be discarded before the posted
    // call runs. The fresh lookup then finds nothing and the call ends.
    Post([handle] {
        PanelRec* q = FindPanel(handle);
        if (!q) return;
        // Cleared before the callback runs, so that a resize made by the callback itself can post
        // a new event.
        q->resizePending = false;
        if (q->cb) q->cb(handle, EVENT_PANEL_SIZE, q->cbData, 0, 0);
    });
    // Keep the menu bar as wide as the window.
    if (MenuBarRec* mb = FindMenuBar(p->menuBar)) mb->bar->resize(p->widget->width(), mb->bar->height());
}

// Reports a right double click with y before x, the row-then-column order that SetPanelPos also
// uses. Other buttons are ignored, which lets Qt offer the event to the parent widget.
static void DeliverDoubleClick(int handle, QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        PostPanelEvent(handle, EVENT_RIGHT_DOUBLE_CLICK, int(e->position().y()), int(e->position().x()));
        e->accept();
    } else {
        e->ignore();
    }
}

MainPanelWindow::MainPanelWindow(int handle) : QWidget(nullptr, Qt::Window), handle_(handle) {}
void MainPanelWindow::closeEvent(QCloseEvent* e) {
    DeliverClose(handle_, e);
}
void MainPanelWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    DeliverResize(handle_);
}
void MainPanelWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    DeliverDoubleClick(handle_, e);
}

DialogPanelWindow::DialogPanelWindow(int handle) : QDialog(nullptr), handle_(handle) {
    setSizeGripEnabled(false);
}
void DialogPanelWindow::closeEvent(QCloseEvent* e) {
    DeliverClose(handle_, e);
}
// QDialog calls this for the Escape key and would hide the dialog. Here it becomes the same close
// event as the title bar button, so the program decides in both cases.
void DialogPanelWindow::reject() {
    PostPanelEvent(handle_, EVENT_CLOSE);
}
// The base class handles the event first, so its own layout work is done before the panel's notice
// is posted.
void DialogPanelWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    DeliverResize(handle_);
}
void DialogPanelWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    DeliverDoubleClick(handle_, e);
}

ChildPanel::ChildPanel(int handle, QWidget* parent, bool framed)
    : QWidget(parent), handle_(handle), framed_(framed) {}
void ChildPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    DeliverDoubleClick(handle_, e);
}
// Paints the background itself, and only when a colour was asked for: BuildPanel and
// SetPanelAttribute turn on autoFillBackground together with the palette colour.
void ChildPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (autoFillBackground()) p.fillRect(rect(), palette().color(QPalette::Window));
    if (framed_) {
        p.setPen(palette().color(QPalette::Mid));
        // A one-pixel pen draws the right and bottom edges at x + width and y + height. For a 100
        // by 40 panel the rectangle is therefore 99 by 39, which puts those edges on pixels 99 and
        // 39, still inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

LedWidget::LedWidget(QWidget* parent) : QWidget(parent) {}
void LedWidget::setOn(bool on) {
    // Setting the state it already has costs no repaint, so a program may refresh a lamp as often
    // as it likes.
    if (on_ == on) return;
    on_ = on;
    update();
}
void LedWidget::setOnColor(int rgb) {
    onColor_ = rgb;
    update();
}
void LedWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The lamp is a circle that fits the shorter side with a one-pixel margin for the outline. A
    // 20 by 16 widget gives d = 14, placed at x = 3, y = 1.
    int d = std::min(width(), height()) - 2;
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    QColor on = QColor::fromRgb(QRgb(onColor_));
    QColor fill = on_ ? on : QColor(0x70, 0x70, 0x70);
    // The gradient centre lies a fifth of the diameter up and left of the middle, which puts the
    // highlight there and gives the flat circle a domed look.
    QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d / 1.2);
    g.setColorAt(0, fill.lighter(170));
    g.setColorAt(1, fill);
    p.setBrush(g);
    p.setPen(QPen(fill.darker(160), 1));
    p.drawEllipse(r);
}

} // namespace detail

namespace {

// ---------------------------------------------------------------------------------------------
// Loading.

std::shared_ptr<const panelfile::File> ReadPanelFile(const std::string& path, int* code) {
    // Each path is parsed once and then served from fileCache, so later edits on disk are not seen
    // while the entry stays. Failures are not cached: the next load tries the file again.
    auto& s = State();
    auto it = s.fileCache.find(path);
    if (it != s.fileCache.end()) return it->second;
    QFile f(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!f.open(QIODevice::ReadOnly)) {
        *code = LOAD_FILE_NOT_FOUND;
        s.lastLoadError = path + ": cannot be read (" + f.errorString().toStdString() + ")";
        return nullptr;
    }
    QByteArray bytes = f.readAll();
    std::string why;
    auto parsed = panelfile::Parse(std::string_view(bytes.constData(), size_t(bytes.size())), &why);
    if (!parsed) {
        *code = LOAD_FILE_DAMAGED;
        s.lastLoadError = path + ": damaged panel file, " + why;
        return nullptr;
    }
    // Shared ownership lets the cache and a load in progress hold the same parsed file, and const
    // keeps either from changing it for the other.
    auto shared = std::make_shared<const panelfile::File>(std::move(*parsed));
    s.fileCache[path] = shared;
    return shared;
}

// Every callback a panel names must be part of the program.
bool CheckCallbacks(const panelfile::File& file, const panelfile::Panel& panel, const std::string& path) {
    // Runs before anything is built. BuildPanel and BuildControl fetch callbacks with at(), which
    // throws on an unknown name, so this check is what turns a missing callback into an error
    // code. It follows tab controls into their pages, since those are built in the same load.
    auto& s = State();
    // Returns false in every case, so a caller can record the reason and leave in one statement.
    auto missing = [&](const std::string& name, int line) {
        s.lastLoadError =
            path + ": line " + std::to_string(line) + ": callback " + name + " is not part of the program";
        return false;
    };
    std::string cb = panel.str("callback");
    if (!cb.empty() && !s.panelCallbacks.count(cb)) return missing(cb, panel.line);
    for (const auto& c : panel.controls) {
        std::string ccb = c.str("callback");
        if (!ccb.empty() && !s.ctrlCallbacks.count(ccb)) return missing(ccb, c.line);
        for (const auto& pg : c.pages)
            if (const auto* page = file.page(pg.pageName))
                if (!CheckCallbacks(file, *page, path)) return false;
    }
    // A Menu holds no line number of its own, so the message gives the line of its panel.
    for (const auto& m : panel.menus)
        if (!m.callback.empty() && !s.menuCallbacks.count(m.callback)) return missing(m.callback, panel.line);
    return true;
}

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Needs the control's final geometry, because the label is placed relative to it. BuildControl
// therefore calls this after setGeometry.
void PlaceLabel(Ctrl& c, QWidget* parent, const panelfile::Control& d) {
    std::string pos = d.str("labelpos", c.kind == KIND_LED ? "right" : "left");
    // With no label attribute no QLabel is made and c.label stays unset. An attribute that is
    // present but empty still gets a label, which can be given text later.
    if (c.labelText.empty() && !d.has("label")) return;
    c.label = new QLabel(Utf8(c.labelText), parent);
    c.label->setAccessibleName(Utf8(c.labelText));
    QRect g = c.widget->geometry();
    QFontMetrics fm(c.label->font());
    // Without labelwidth the label is as wide as its text plus 6 pixels, measured in the label's
    // own font.
    int lw = d.integer("labelwidth", fm.horizontalAdvance(c.label->text()) + 6);
    if (pos == "top") {
        // For a control at top = 50 the label covers rows 34 to 48, leaving one free row. It is at
        // least as wide as the control, so a longer text is not cut to the control's width.
        c.label->setGeometry(g.left(), g.top() - 16, std::max(g.width(), lw), 15);
        c.label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    } else if (pos == "right") {
        // QRect::right() is left + width - 1. A control at left = 10 with width 80 has right() =
        // 89, so the label starts at 94 with four free pixels between.
        c.label->setGeometry(g.right() + 5, g.top(), lw, g.height());
        c.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else if (pos == "none") {
        // The label still exists but is hidden, and the property marks it as hidden by the panel
        // file rather than along with its control.
        c.label->hide();
        c.label->setProperty("kx_nolabel", true);
    } else {
        // The label ends four pixels before the control: with left = 100 and lw = 40 it starts at
        // 56 and covers pixels 56 to 95.
        c.label->setGeometry(g.left() - lw - 4, g.top(), lw, g.height());
        c.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The buddy link makes an & shortcut in the label text move the focus to the control.
    c.label->setBuddy(c.widget);
}

// An explicit type attribute wins. Without one, or with a text not listed here, the kind decides;
// kinds that hold no value get ValType::None.
ValType TypeOf(const panelfile::Control& d, CtrlKind kind) {
    std::string t = d.str("type");
    if (t == "int") return ValType::Int;
    if (t == "ushort") return ValType::UShort;
    if (t == "double") return ValType::Double;
    if (t == "string") return ValType::String;
    switch (kind) {
    case KIND_NUMERIC:
        return ValType::Double;
    case KIND_STRING:
    case KIND_TEXTMSG:
        return ValType::String;
    case KIND_SWITCH:
    case KIND_RING:
    case KIND_LED:
    case KIND_TAB:
        return ValType::Int;
    default:
        return ValType::None;
    }
}

// at() throws on a name outside this table, so a new control kind needs an entry here as well as a
// case in BuildControl.
CtrlKind KindOf(const std::string& k) {
    static const std::map<std::string, CtrlKind> kinds = {{"numeric", KIND_NUMERIC},
                                                          {"string", KIND_STRING},
                                                          {"textmsg", KIND_TEXTMSG},
                                                          {"switch", KIND_SWITCH},
                                                          {"ring", KIND_RING},
                                                          {"button", KIND_BUTTON},
                                                          {"led", KIND_LED},
                                                          {"tab", KIND_TAB},
                                                          {"stripchart", KIND_STRIPCHART},
                                                          {"timer", KIND_TIMER},
                                                          {"frame", KIND_FRAME},
                                                          {"table", KIND_TABLE},
                                                          {"listbox", KIND_LISTBOX},
                                                          {"rangechart", KIND_RANGECHART}};
    return kinds.at(k);
}

// Declared ahead because the two builders call each other: a tab control builds its pages as
// panels, and those panels build their controls.
int BuildPanel(const panelfile::File& file, const panelfile::Panel& def, int parent, QWidget* hostWidget,
               const std::string& path);

// Works in three stages: fill a Ctrl from the attributes, create and wire the widget for its kind,
// then apply what all widgets share. The record is filed in the panel last, followed by the calls
// that bring the widget in line with it.
void BuildControl(const panelfile::File& file, PanelRec& p, QWidget* pw, const panelfile::Control& d,
                  const std::string& path) {
    auto& s = State();
    auto c = std::make_unique<Ctrl>();
    c->id = d.id;
    c->panel = p.handle;
    c->name = d.name;
    c->kind = KindOf(d.kind);
    c->type = TypeOf(d, c->kind);
    c->labelText = d.str("label");
    // Any mode other than "hot" makes the control an indicator; for numeric and string controls
    // this turns into a read-only edit below.
    c->hot = d.str("mode", "hot") == "hot";
    c->maxLen = d.integer("maxlen", 255);
    c->digits = d.integer("digits", (c->type == ValType::Double) ? 2 : 0);
    // The record's own default serves as the fallback, so a missing limit leaves it unchanged.
    c->min = d.number("min", c->min);
    c->max = d.number("max", c->max);
    c->password = d.integer("password", 0) != 0;
    std::string cbName = d.str("callback");
    if (!cbName.empty()) c->cb = s.ctrlCallbacks.at(cbName);
    QRect geo(d.integer("left", 0), d.integer("top", 0), d.integer("width", 80), d.integer("height", 20));
    // Stays valid when the unique_ptr is moved into p.ctrls, as only the pointer moves and not the
    // Ctrl. The wiring calls and the final refresh use it.
    Ctrl* cp = c.get();

    switch (c->kind) {
    case KIND_NUMERIC:
    case KIND_STRING: {
        auto* e = new QLineEdit(pw);
        c->edit = e;
        c->widget = e;
        // The initial value is stored in the record and not yet written to the edit; that is left
        // to the refresh at the end of the function.
        if (c->kind == KIND_NUMERIC) {
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            c->num = d.number("value", 0.0);
        } else {
            e->setMaxLength(c->maxLen);
            c->text = d.str("value");
            if (c->password) ApplyPasswordMask(e, true);
        }
        // Comes after the numeric default, so an align attribute overrides right alignment.
        if (d.str("align") == "center") e->setAlignment(Qt::AlignCenter);
        if (d.str("align") == "right") e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setReadOnly(!c->hot);
        WireLineEdit(cp, e);
        break;
    }
    case KIND_TEXTMSG: {
        auto* l = new QLabel(Utf8(c->labelText), pw);
        c->textmsg = l;
        c->widget = l;
        // A text message shows its label as its value, so the text starts out as the label text
        // and no separate label is placed later.
        c->text = c->labelText;
        std::string al = d.str("align", "left");
        l->setAlignment((al == "center"  ? Qt::AlignHCenter
                         : al == "right" ? Qt::AlignRight
                                         : Qt::AlignLeft) |
                        Qt::AlignVCenter);
        l->setContentsMargins(3, 0, 3, 0);
        break;
    }
    case KIND_SWITCH: {
        auto* b = new QCheckBox(Utf8(c->labelText), pw);
        c->check = b;
        c->widget = b;
        c->num = d.integer("value", 0);
        WireCheckBox(cp, b);
        break;
    }
    case KIND_RING: {
        auto* r = new QComboBox(pw);
        c->ring = r;
        c->widget = r;
        c->options = d.options;
        // The option's value travels as item data, because a ring is addressed by value and not by
        // position.
        for (const auto& o : d.options)
            r->addItem(Utf8(o.label), o.value);
        // num holds a value, not an index. With options 10, 20 and 30 and no value attribute it
        // starts at 10; an empty ring starts at 0.
        c->num = d.has("value") ? d.integer("value", 0) : (d.options.empty() ? 0 : d.options.front().value);
        WireRing(cp, r);
        break;
    }
    case KIND_BUTTON: {
        auto* b = new QPushButton(Utf8(c->labelText), pw);
        // Push buttons inside a QDialog are auto-default, so Enter in a line edit would press one
        // of them. This turns that off.
        b->setAutoDefault(false);
        c->button = b;
        c->widget = b;
        WireButton(cp, b);
        break;
    }
    case KIND_LED: {
        auto* l = new LedWidget(pw);
        c->led = l;
        c->widget = l;
        c->num = d.integer("value", 0);
        if (d.has("color")) l->setOnColor(d.integer("color", 0xE02020));
        break;
    }
    case KIND_FRAME: {
        auto* g = new QGroupBox(Utf8(c->labelText), pw);
        c->widget = g;
        break;
    }
    case KIND_TAB: {
        auto* t = new QTabWidget(pw);
        c->tab = t;
        c->widget = t;
        for (const auto& pg : d.pages) {
            const panelfile::Panel* pageDef = file.page(pg.pageName);
            // The page is built without a host widget and addTab then takes ownership of it.
            // Passing this panel's handle as parent makes the page one of its children, so
            // DiscardPanel reaches it too. p stays valid during the nested build because the
            // records live on the heap.
            int h = BuildPanel(file, *pageDef, p.handle, nullptr, path);
            PanelRec* pr = FindPanel(h);
            t->addTab(pr->widget, Utf8(pg.label));
            // Kept in tab order: GetPanelHandleFromTabPage uses the page index directly on this
            // list.
            c->pages.push_back(h);
        }
        break;
    }
    case KIND_STRIPCHART: {
        // Zero or negative counts are raised to one trace and two points, the least that can form
        // a line.
        int traces = std::max(1, d.integer("traces", 1));
        auto* ch = new StripChartWidget(pw, traces, std::max(2, d.integer("points", 1000)));
        c->chart = ch;
        c->widget = ch;
        // The fixed range needs both limits, and autoscale is read only along with them. Otherwise
        // the chart keeps its own defaults.
        if (d.has("ymin") && d.has("ymax")) {
            ch->setYRange(d.number("ymin", 0), d.number("ymax", 1));
            ch->setAutoscale(d.integer("autoscale", 0) != 0);
        }
        for (const auto& tr : d.traces) {
            // Trace numbers in the file start at 1 and are passed on as they are. With traces=2 a
            // "trace 3" line is skipped.
            if (tr.index > traces) continue;
            auto lab = tr.attrs.find("label");
            if (lab != tr.attrs.end()) ch->setTraceLabel(tr.index, Utf8(lab->second));
            auto col = tr.attrs.find("color");
            if (col != tr.attrs.end())
                ch->setTraceColor(tr.index, QColor::fromRgb(QRgb(panelfile::ParseColor(col->second))));
            auto style = tr.attrs.find("style");
            if (style != tr.attrs.end() && style->second == "dash") ch->setTraceStyle(tr.index, Qt::DashLine);
        }
        break;
    }
    case KIND_TABLE: {
        auto* t = new QTableWidget(pw);
        c->table = t;
        c->widget = t;
        // The columns must exist before the titles are set, as Qt ignores titles beyond the column
        // count.
        t->setColumnCount(int(d.columns.size()));
        QStringList titles;
        for (const auto& col : d.columns)
            titles << Utf8(col.label);
        t->setHorizontalHeaderLabels(titles);
        t->verticalHeader()->hide();
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // Tab then moves on to the next control instead of walking through the cells.
        t->setTabKeyNavigation(false);
        t->setWordWrap(false);
        t->verticalHeader()->setDefaultSectionSize(20);
        // Width 0 leaves Qt's default width. The last column stretches over the room left,
        // whatever width it was given.
        for (int i = 0; i < int(d.columns.size()); ++i)
            if (d.columns[std::size_t(i)].width > 0) t->setColumnWidth(i, d.columns[std::size_t(i)].width);
        t->horizontalHeader()->setStretchLastSection(true);
        WireTable(c.get(), t);
        break;
    }
    case KIND_RANGECHART: {
        auto* ch = new RangeChartWidget(pw, std::max(1, d.integer("traces", 1)));
        c->rangeChart = ch;
        c->widget = ch;
        // The sink keeps the handle and id by value, so it holds no pointer to a record that may
        // be discarded.
        const int ph = p.handle, id = c->id;
        ch->setEventSink([ph, id](int event, int d1, int d2) { PostCtrlEvent(ph, id, event, d1, d2); });
        for (const auto& tr : d.traces) {
            auto lab = tr.attrs.find("label");
            // Lanes count from 0 while the file counts from 1, so "trace 1" describes lane 0. The
            // strip chart above takes the file's number unchanged.
            if (lab != tr.attrs.end()) ch->setLaneLabel(tr.index - 1, Utf8(lab->second));
            auto col = tr.attrs.find("color");
            if (col != tr.attrs.end())
                ch->setLaneColor(tr.index - 1, QColor::fromRgb(QRgb(panelfile::ParseColor(col->second))));
        }
        break;
    }
    case KIND_LISTBOX: {
        auto* l = new QListWidget(pw);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setUniformItemSizes(true);
        c->list = l;
        c->widget = l;
        const int ph = p.handle, id = c->id;
        // The user's choice of a line, not the program's.
        QObject::connect(l, &QListWidget::currentRowChanged, [ph, id](int row) {
            Ctrl* x = FindCtrl(ph, id);
            // The row is -1 when the list loses its current line, for example when it is emptied.
            // Code that changes the selection itself sets kx_programmatic on the list to keep this
            // quiet.
            if (!x || row < 0 || x->list->property("kx_programmatic").toBool()) return;
            PostCtrlEvent(ph, id, EVENT_COMMIT, row);
        });
        // Activating the line that is already current changes no row, so the handler above stays
        // silent and this one reports it. Choosing a new line and then activating it therefore
        // posts two commits for the same row.
        QObject::connect(l, &QListWidget::itemActivated, [ph, id](QListWidgetItem* item) {
            Ctrl* x = FindCtrl(ph, id);
            if (!x || !item) return;
            PostCtrlEvent(ph, id, EVENT_COMMIT, x->list->row(item));
        });
        break;
    }
    case KIND_TIMER: {
        // A timer has no widget, so c->widget stays unset and the shared widget setup below is
        // skipped. The panel widget owns the QTimer and destroys it with itself.
        auto* t = new QTimer(pw);
        c->timer = t;
        c->interval = d.number("interval", 1.0);
        c->enabled = d.integer("enabled", 1) != 0;
        // The file gives seconds and Qt wants whole milliseconds: 0.25 becomes 250, and 0.0126 is
        // rounded to 13 rather than cut to 12.
        t->setInterval(int(std::lround(c->interval * 1000.0)));
        t->setTimerType(Qt::PreciseTimer);
        int ph = p.handle, id = c->id;
        // The callback runs directly in the tick and is not posted as the other control events
        // are. The record is looked up each time, and enabled is tested again, so a disabled timer
        // stays silent even if a tick still arrives.
        QObject::connect(t, &QTimer::timeout, [ph, id] {
            Ctrl* ct = FindCtrl(ph, id);
            if (ct && ct->cb && ct->enabled) ct->cb(ph, id, EVENT_TIMER_TICK, ct->cbData, 0, 0);
        });
        // Runs from loading on, whether or not the panel is displayed.
        if (c->enabled) t->start();
        break;
    }
    default:
        break;
    }

    if (c->widget) {
        // Must come before PlaceLabel, which reads this geometry.
        c->widget->setGeometry(geo);
        c->widget->setObjectName(QString::fromStdString(c->name));
        // Qt then delivers right clicks to the widget as ordinary mouse events instead of opening
        // a menu, such as the built-in one of a line edit.
        c->widget->setContextMenuPolicy(Qt::PreventContextMenu);
        if (d.integer("bold", 0) || d.has("fontsize")) {
            QFont f = c->widget->font();
            if (d.integer("bold", 0)) f.setBold(true);
            if (d.has("fontsize")) f.setPointSizeF(d.number("fontsize", 9));
            c->widget->setFont(f);
        }
        std::string tip = d.str("tooltip");
        if (!tip.empty()) c->widget->setToolTip(Utf8(tip));
        // These four kinds draw their label text themselves, so a separate label would show it
        // twice.
        if (c->kind != KIND_SWITCH && c->kind != KIND_BUTTON && c->kind != KIND_FRAME &&
            c->kind != KIND_TEXTMSG)
            PlaceLabel(*c, pw, d);
        // Controls without a label are announced by name, so that assistive tools and test drivers
        // can still find them.
        c->widget->setAccessibleName(Utf8(c->labelText.empty() ? c->name : c->labelText));
        InstallMouseFilter(cp, c->widget);
    }
    // Colours are stored only when the file names them, which keeps "not given" apart from black,
    // whose value is 0.
    if (d.has("textcolor")) c->textColor = d.integer("textcolor", 0);
    if (d.has("bg")) c->textBg = d.integer("bg", 0);
    if (d.has("labelbg")) c->labelBg = d.integer("labelbg", 0);
    c->visible = d.integer("visible", 1) != 0;
    c->dimmed = d.integer("dimmed", 0) != 0;

    ForgetLookups(); // a control may take the place of one with the same id
    // A record already under this id is destroyed by the assignment. c is empty after the move, so
    // the calls below go through cp.
    p.ctrls[c->id] = std::move(c);
    RefreshDisplay(cp);
    ApplyColors(cp);
    ApplyState(cp);
}

// Creates one panel with its menus and controls and returns its handle. It does not check its
// input: parent must exist and each named callback must be registered, which LoadPanel makes sure
// of beforehand.
int BuildPanel(const panelfile::File& file, const panelfile::Panel& def, int parent, QWidget* hostWidget,
               const std::string& path) {
    auto& s = State();
    auto rec = std::make_unique<PanelRec>();
    int handle = s.nextHandle++;
    rec->handle = handle;
    rec->parent = parent;
    rec->name = def.name;
    rec->fileName = path;
    rec->resourceNumber = def.resourceNumber;
    rec->isPage = def.isPage;
    rec->topLevel = parent == 0;
    std::string cb = def.str("callback");
    if (!cb.empty()) rec->cb = s.panelCallbacks.at(cb);

    QWidget* w = nullptr;
    int width = def.integer("width", 100), height = def.integer("height", 100);
    if (rec->topLevel) {
        // The window attribute decides if given. Otherwise a panel with menus becomes a main
        // window and one without becomes a dialog of fixed size.
        bool mainWindow = def.str("window", def.menus.empty() ? "dialog" : "main") == "main";
        if (mainWindow) {
            w = new MainPanelWindow(handle);
        } else {
            auto* dw = new DialogPanelWindow(handle);
            dw->setFixedSize(width, height);
            w = dw;
        }
        w->resize(width, height);
        w->setWindowTitle(Utf8(def.str("title", def.name)));
    } else {
        // For a tab page hostWidget is null here; addTab in BuildControl gives the widget its
        // parent.
        w = new ChildPanel(handle, hostWidget, def.integer("frame", 0) != 0);
        w->resize(width, height);
        // Qt shows child widgets along with their parent unless they were hidden explicitly.
        // Hiding makes a child panel wait for DisplayPanel, while a page's visibility is left to
        // its tab widget.
        if (!def.isPage) w->hide();
    }
    w->setObjectName(QString::fromStdString(def.name));
    w->setAccessibleName(Utf8(def.str("title", def.name)));
    if (def.attrs.count("bg")) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(QRgb(def.integer("bg", 0xF0F0F0))));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    rec->widget = w;
    PanelRec* rp = rec.get();
    // Filed before the controls are built, because a tab control's pages look this panel up by
    // handle to join its children.
    s.panels[handle] = std::move(rec);
    if (parent) FindPanel(parent)->children.push_back(handle);

    if (!def.menus.empty()) {
        auto mb = std::make_unique<MenuBarRec>();
        mb->handle = s.nextMenuBar++;
        mb->panel = handle;
        mb->bar = new QMenuBar(w);
        // Keeps the bar inside the window on platforms that would move it to a global menu bar.
        mb->bar->setNativeMenuBar(false);
        // The bar lies on top of the panel and does not shift its contents, so control positions
        // in the file count from the window's top edge with these 22 pixels included.
        mb->bar->setGeometry(0, 0, width, 22);
        int mbh = mb->handle;
        for (const auto& m : def.menus) {
            QMenu* menu = mb->bar->addMenu(Utf8(m.label));
            // A menu has one callback, which all its items share; the item id passed along tells
            // them apart.
            MenuCallback mcb = m.callback.empty() ? nullptr : s.menuCallbacks.at(m.callback);
            MenuEntry me;
            me.menu = menu;
            me.action = menu->menuAction();
            me.cb = mcb;
            me.dimmed = m.dimmed;
            me.action->setEnabled(!m.dimmed);
            // Menus and items share one map, so an id must be unique within the whole bar. A
            // repeated id would replace the earlier entry.
            mb->entries[m.id] = me;
            for (const auto& it : m.items) {
                // Separators get no entry, so they have no id to address and trigger nothing.
                if (it.separator) {
                    menu->addSeparator();
                    continue;
                }
                QAction* a = menu->addAction(Utf8(it.label));
                if (!it.shortcut.empty()) a->setShortcut(QKeySequence(Utf8(it.shortcut)));
                a->setEnabled(!it.dimmed);
                MenuEntry ie;
                ie.action = a;
                ie.cb = mcb;
                ie.dimmed = it.dimmed;
                mb->entries[it.id] = ie;
                int itemId = it.id;
                QObject::connect(a, &QAction::triggered, [mbh, itemId, handle] {
                    // Run from the event loop, never inside the menu's own event handling.
                    Post([mbh, itemId, handle] {
                        // Looked up when the posted call runs, since the panel and its bar may
                        // have been discarded after the click.
                        MenuBarRec* bar = FindMenuBar(mbh);
                        if (!bar) return;
                        auto e = bar->entries.find(itemId);
                        if (e == bar->entries.end() || !e->second.cb) return;
                        e->second.cb(mbh, itemId, nullptr, handle);
                    });
                });
            }
        }
        rp->menuBar = mb->handle;
        s.menuBars[mb->handle] = std::move(mb);
    }

    // Built in file order. Where controls overlap, the later one lies on top, as Qt stacks
    // siblings in order of creation.
    for (const auto& c : def.controls)
        BuildControl(file, *rp, w, c, path);
    return handle;
}

// Raises a panel, and activates a window. The offscreen platform (headless runs, tests) does not
// stack windows: raising one would only say so on stderr, each time.
void BringToFront(QWidget* w, bool activate) {
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    // Child panels are still raised on the offscreen platform, since this only reorders siblings
    // within a window.
    if (!offscreen || !w->isWindow()) w->raise();
    if (activate) w->activateWindow();
}

// Does nothing if the panel is not on the popup stack, so callers need not check first.
void RemoveFromPopups(int handle) {
    auto& pops = State().popups;
    pops.erase(std::remove(pops.begin(), pops.end(), handle), pops.end());
}

} // namespace

int LoadPanel(int parent, std::string_view fileName, int resourceNumber) {
    // Finds the file, the panel, the parent and the callbacks in that order, and builds only when
    // all are present. A load that fails on one of these leaves no half-built panel, returns a
    // LOAD_ code and puts the reason in lastLoadError.
    auto& s = State();
    std::string path(fileName);
    // A name with a slash or backslash is used as it stands; a bare name is searched for in the
    // known directories.
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) {
        std::string dir;
        GetProjectDir(&dir);
        const std::string name = path;
        path = dir + kPathSep + name;
        // An installed program keeps its settings apart from its panel files.
        long long size = 0;
        // The project directory wins, so a file there hides one of the same name in panelFileDir.
        // If neither has it, the error names the last path tried.
        if (!s.panelFileDir.empty() && GetFileInfo(path, &size) != 1) path = s.panelFileDir + kPathSep + name;
    }
    int code = 0;
    auto file = ReadPanelFile(path, &code);
    if (!file) return code;
    const panelfile::Panel* def = file->resource(resourceNumber);
    if (!def) {
        s.lastLoadError = path + ": no panel with resource number " + std::to_string(resourceNumber);
        return LOAD_NO_SUCH_PANEL;
    }
    QWidget* host = nullptr;
    if (parent != 0) {
        PanelRec* pr = FindPanel(parent);
        if (!pr) {
            s.lastLoadError = path + ": parent panel " + std::to_string(parent) + " does not exist";
            return LOAD_BAD_PARENT;
        }
        host = pr->widget;
    }
    if (!CheckCallbacks(*file, *def, path)) return LOAD_UNKNOWN_CALLBACK;
    return BuildPanel(*file, *def, parent, host, path);
}

std::string LastLoadError() {
    // Holds the text of the latest failure. A successful LoadPanel does not clear it, so consult
    // it after an error code.
    return State().lastLoadError;
}

int DisplayPanel(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    p->widget->show();
    // A child panel is raised above its siblings but not activated, so the focus stays where it
    // was.
    BringToFront(p->widget, p->topLevel);
    return 0;
}

int HidePanel(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    // A hidden panel must not stay on the popup stack, or RemovePopup(0) would pick it instead of
    // the popup on screen.
    RemoveFromPopups(panel);
    p->widget->hide();
    return 0;
}

// Takes down a panel and all panels below it, children first. Handles of discarded panels simply
// fail lookups afterwards, which is what events still in the queue rely on.
int DiscardPanel(int panel) {
    auto& s = State();
    PanelRec* p = FindPanel(panel);
    if (!p) return -1;
    // A copy, because each child removes itself from p->children while it is being discarded.
    std::vector<int> kids = p->children;
    for (int k : kids)
        DiscardPanel(k);
    p = FindPanel(panel);
    // Drops the bar's record, so a menu choice already posted finds no bar and ends. The QMenuBar
    // is a child of the panel's widget.
    if (p->menuBar) s.menuBars.erase(p->menuBar);
    if (p->parent) {
        if (PanelRec* par = FindPanel(p->parent)) {
            auto& ch = par->children;
            ch.erase(std::remove(ch.begin(), ch.end(), panel), ch.end());
        }
    }
    RemoveFromPopups(panel);
    // Copied out now, because erasing the record below frees p.
    QWidget* w = p->widget;
    bool top = p->topLevel;
    // Remembered lookups may still point to this record or its controls, so they go before it
    // does.
    ForgetLookups();
    s.panels.erase(panel);
    // The record is already gone, so events raised while the widget is hidden or destroyed find no
    // panel and reach no callback. If the parent is discarded too, its widget may destroy this one
    // first, and Qt then drops the pending deleteLater.
    if (w && top) {
        w->hide();
        delete w;
    } else if (w && !top) {
        // A tab page belongs to its tab widget; others to their parent panel's widget.
        w->hide();
        w->deleteLater();
    }
    return 0;
}

int InstallPopup(int panel) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->topLevel || !p->widget) return -1;
    // Installing a popup again moves it to the top of the stack instead of listing it twice.
    RemoveFromPopups(panel);
    State().popups.push_back(panel);
    // Set before show(), as Qt applies a change of modality only when a window is next shown.
    p->widget->setWindowModality(Qt::ApplicationModal);
    p->widget->show();
    BringToFront(p->widget, true);
    return 0;
}

int RemovePopup(int panelOrZero) {
    auto& pops = State().popups;
    if (pops.empty()) return -1;
    int h = panelOrZero;
    // Zero means the popup installed last.
    if (h == 0) h = pops.back();
    PanelRec* p = FindPanel(h);
    RemoveFromPopups(h);
    if (!p || !p->widget) return -1;
    p->widget->hide();
    // Reset after hiding, so a later DisplayPanel shows the window without blocking the others.
    p->widget->setWindowModality(Qt::NonModal);
    return 0;
}

int GetPanelMenuBar(int panel) {
    PanelRec* p = FindPanel(panel);
    return p ? p->menuBar : -1;
}

int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle) {
    Ctrl* c = FindCtrl(panel, tabControl);
    // Page indexes start at 0. On failure *pageHandle is left untouched.
    if (!c || c->kind != KIND_TAB || pageIndex < 0 || pageIndex >= int(c->pages.size())) return -1;
    *pageHandle = c->pages[size_t(pageIndex)];
    return 0;
}

int GetPanelParent(int panel) {
    PanelRec* p = FindPanel(panel);
    return p ? p->parent : -1;
}

int SetPanelPos(int panel, int top, int left) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    if (p->topLevel) {
        // Positions are those of the client area, as for the size.
        QRect g = p->widget->geometry();
        // move() would place a window by its frame, title bar included, whereas setGeometry places
        // the client area.
        p->widget->setGeometry(left, top, g.width(), g.height());
    } else {
        p->widget->move(left, top);
    }
    return 0;
}

int SetPanelSize(int panel, int height, int width) {
    PanelRec* p = FindPanel(panel);
    // Zero and negative sizes are refused and leave the panel as it was.
    if (!p || !p->widget || height <= 0 || width <= 0) return -1;
    p->widget->resize(width, height);
    return 0;
}

int SetPanelAttribute(int panel, int attr, int value) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    QWidget* w = p->widget;
    QRect g = w->geometry();
    switch (attr) {
    case ATTR_TOP:
        // Changing one coordinate keeps the other from the current geometry: for a panel at top
        // 10, left 40, setting ATTR_TOP to 25 calls SetPanelPos(panel, 25, 40).
        return SetPanelPos(panel, value, g.left());
    case ATTR_LEFT:
        return SetPanelPos(panel, g.top(), value);
    case ATTR_WIDTH:
        return SetPanelSize(panel, g.height(), value);
    case ATTR_HEIGHT:
        return SetPanelSize(panel, value, g.width());
    case ATTR_WINDOW_ZOOM: {
        if (!p->topLevel) return -1;
        Qt::WindowStates st = value == VAL_MAXIMIZE   ? Qt::WindowMaximized
                              : value == VAL_MINIMIZE ? Qt::WindowMinimized
                                                      : Qt::WindowNoState;
        // The show functions would bring a hidden window onto the screen, so for a hidden one the
        // state is only stored and takes effect when it is displayed.
        if (w->isVisible()) {
            if (st == Qt::WindowMaximized)
                w->showMaximized();
            else if (st == Qt::WindowMinimized)
                w->showMinimized();
            else
                w->showNormal();
        } else {
            w->setWindowState(st);
        }
        return 0;
    }
    case ATTR_PANEL_VISIBLE:
        return value ? DisplayPanel(panel) : HidePanel(panel);
    case ATTR_BACKCOLOR: {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(QRgb(value)));
        w->setPalette(pal);
        // Without this flag ChildPanel::paintEvent skips the fill and the new colour would not
        // show.
        w->setAutoFillBackground(true);
        return 0;
    }
    default:
        return -1;
    }
}

int SetPanelAttribute(int panel, int attr, std::string_view value) {
    PanelRec* p = FindPanel(panel);
    // The title is the one text attribute; other attributes return -1 here.
    if (!p || !p->widget || attr != ATTR_TITLE) return -1;
    QString t = QString::fromUtf8(value.data(), qsizetype(value.size()));
    p->widget->setWindowTitle(t);
    // Kept equal to the title, as BuildPanel sets it up.
    p->widget->setAccessibleName(t);
    return 0;
}

int GetPanelAttribute(int panel, int attr, int* value) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget) return -1;
    QWidget* w = p->widget;
    // For a window this is the client area without the frame, so values read here can be handed
    // back to SetPanelPos and SetPanelSize unchanged.
    QRect g = w->geometry();
    switch (attr) {
    case ATTR_TOP:
        *value = g.top();
        return 0;
    case ATTR_LEFT:
        *value = g.left();
        return 0;
    case ATTR_WIDTH:
        *value = g.width();
        return 0;
    case ATTR_HEIGHT:
        *value = g.height();
        return 0;
    case ATTR_WINDOW_ZOOM: {
        // A window minimized from the maximized state can carry both flags. Maximized is tested
        // first, so it is reported as such.
        Qt::WindowStates st = w->windowState();
        *value = (st & Qt::WindowMaximized)   ? VAL_MAXIMIZE
                 : (st & Qt::WindowMinimized) ? VAL_MINIMIZE
                                              : VAL_NO_ZOOM;
        return 0;
    }
    // A child counts as visible when it is not hidden itself, even while its window is not shown.
    // isVisible() would report 0 until the whole window is on screen.
    case ATTR_PANEL_VISIBLE:
        *value = p->topLevel ? int(w->isVisible()) : int(!w->isHidden());
        return 0;
    // The mask removes the alpha byte: an opaque 0xFFF0F0F0 is returned as 0xF0F0F0, the form
    // SetPanelAttribute takes.
    case ATTR_BACKCOLOR:
        *value = int(w->palette().color(QPalette::Window).rgb() & 0xFFFFFF);
        return 0;
    case ATTR_PANEL_RESOURCE:
        *value = p->resourceNumber;
        return 0;
    case ATTR_SCREEN_WIDTH:
    case ATTR_SCREEN_HEIGHT: {
        // Uses the screen the panel is on, then the primary one, and a size of 1024 by 768 if
        // there is none. The available area leaves out space reserved by the desktop, such as a
        // task bar.
        QScreen* sc = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        QRect a = sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
        *value = attr == ATTR_SCREEN_WIDTH ? a.width() : a.height();
        return 0;
    }
    default:
        return -1;
    }
}

int GetPanelAttribute(int panel, int attr, std::string* value) {
    PanelRec* p = FindPanel(panel);
    if (!p || !p->widget || attr != ATTR_TITLE) return -1;
    *value = p->widget->windowTitle().toStdString();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Menu bars.

int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attr, int value) {
    MenuBarRec* mb = FindMenuBar(menuBar);
    if (!mb || attr != ATTR_DIMMED) return -1;
    auto it = mb->entries.find(itemOrMenu);
    if (it == mb->entries.end()) return -1;
    // The flag is stored beside the action's state because GetMenuBarAttribute answers from the
    // record. The id may be that of a menu or an item; dimming a menu does not change the flags of
    // its items.
    it->second.dimmed = value != 0;
    it->second.action->setEnabled(value == 0);
    return 0;
}

int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attr, int* value) {
    MenuBarRec* mb = FindMenuBar(menuBar);
    if (!mb || attr != ATTR_DIMMED) return -1;
    auto it = mb->entries.find(itemOrMenu);
    if (it == mb->entries.end()) return -1;
    *value = it->second.dimmed ? 1 : 0;
    return 0;
}

} // namespace rte
