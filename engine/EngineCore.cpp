// The engine's state, its event loop, callbacks, clock and files.
#include "engine/Clock.h"
#include "engine/EngineInternal.h"
#include "engine/EngineState.h"
#include "engine/IoInternal.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rte {
namespace detail {

EngineState& State() {
    static EngineState s;
    return s;
}

// Panels and controls are looked up for every value shown, many thousand times a second while
// sensors stream; a small direct-mapped cache in front of the maps keeps that cheap. A panel that
// goes bumps the generation, which empties both caches at once; controls never go on their own.
namespace {
struct PanelSlot {
    unsigned generation = 0;
    int handle = 0;
    PanelRec* panel = nullptr;
};
struct CtrlSlot {
    unsigned generation = 0;
    int panel = 0;
    int control = 0;
    Ctrl* ctrl = nullptr;
};
std::array<PanelSlot, 64> panelCache;
std::array<CtrlSlot, 512> ctrlCache;
} // namespace

void ForgetLookups() {
    ++State().lookupGeneration;
}

PanelRec* FindPanel(int handle) {
    auto& s = State();
    PanelSlot& slot = panelCache[unsigned(handle) % panelCache.size()];
    if (slot.generation == s.lookupGeneration && slot.handle == handle) return slot.panel;
    auto it = s.panels.find(handle);
    if (it == s.panels.end()) return nullptr;
    slot = {s.lookupGeneration, handle, it->second.get()};
    return slot.panel;
}

Ctrl* FindCtrl(int panel, int control) {
    auto& s = State();
    CtrlSlot& slot = ctrlCache[(unsigned(panel) * 67u + unsigned(control)) % ctrlCache.size()];
    if (slot.generation == s.lookupGeneration && slot.panel == panel && slot.control == control)
        return slot.ctrl;
    PanelRec* p = FindPanel(panel);
    if (!p) return nullptr;
    auto it = p->ctrls.find(control);
    if (it == p->ctrls.end()) return nullptr;
    slot = {s.lookupGeneration, panel, control, it->second.get()};
    return slot.ctrl;
}

MenuBarRec* FindMenuBar(int handle) {
    auto& s = State();
    auto it = s.menuBars.find(handle);
    return it == s.menuBars.end() ? nullptr : it->second.get();
}

void Post(std::function<void()> fn) {
    QObject* ctx = State().postTarget;
    if (!ctx) return;
    QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection);
}

void PostPanelEvent(int panel, int event, int data1, int data2) {
    Post([panel, event, data1, data2] {
        PanelRec* p = FindPanel(panel);
        if (p && p->cb) p->cb(panel, event, p->cbData, data1, data2);
    });
}

void PostCtrlEvent(int panel, int control, int event, int data1, int data2) {
    Post([panel, control, event, data1, data2] {
        Ctrl* c = FindCtrl(panel, control);
        if (c && c->cb) c->cb(panel, control, event, c->cbData, data1, data2);
    });
}

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Callbacks.

void RegisterPanelCallback(std::string_view name, PanelCallback cb) {
    State().panelCallbacks[std::string(name)] = cb;
}
void RegisterCtrlCallback(std::string_view name, CtrlCallback cb) {
    State().ctrlCallbacks[std::string(name)] = cb;
}
void RegisterMenuCallback(std::string_view name, MenuCallback cb) {
    State().menuCallbacks[std::string(name)] = cb;
}

// ---------------------------------------------------------------------------------------------
// Start, loop, end.

namespace {
int gArgc = 1;
char gArg0[] = "KalorixMonitoring";
char* gArgv[] = {gArg0, nullptr};

bool DisplayAvailable() {
#if defined(Q_OS_LINUX)
    if (std::getenv("QT_QPA_PLATFORM")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
#else
    return true;
#endif
}

// Qt keeps some files in the user's runtime directory (XDG_RUNTIME_DIR). A desktop session gives
// one; a system service or a start from cron has none, and Qt then says so on stderr at every
// start before it makes one of its own. The program makes it itself, quietly: a directory of this
// user alone in the temporary directory, taken only when it is that (not a link, nobody else's).
void ProvideRuntimeDir() {
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const uid_t uid = ::getuid();
    const QByteArray dir =
        QFile::encodeName(QDir::tempPath()) + "/kalorix-runtime-" + QByteArray::number(uid);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) return;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", dir);
#endif
}
} // namespace

namespace {

// The application's style (Fusion) with the panel of a text field (its rounded frame and fill)
// drawn once per look and copied afterwards. A window shows tens of numeric fields whose figures
// change up to ten times a second; drawing the rounded frame anew (a stroked path) cost more than
// the figure itself. The look is the one Fusion draws: everything the panel's drawing may depend on
// (size, state, direction, frame widths, the palette's colours, the pixel ratio) picks the copy.
class FieldPanelStyle : public QProxyStyle {
  public:
    explicit FieldPanelStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                       const QWidget* widget) const override {
        if (element != PE_PanelLineEdit || !Cacheable(option, p)) {
            QProxyStyle::drawPrimitive(element, option, p, widget);
            return;
        }
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); // Cacheable: not null
        Key key;
        key.size = option->rect.size();
        key.state = static_cast<int>(option->state);
        key.direction = option->direction;
        key.lineWidth = frame->lineWidth;
        key.midLineWidth = frame->midLineWidth;
        key.features = static_cast<int>(frame->features);
        key.ratio = p->device()->devicePixelRatio();
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            key.colors[static_cast<size_t>(r)] =
                option->palette.color(static_cast<QPalette::ColorRole>(r)).rgba();
        for (const Entry& e : cache_)
            if (e.key == key) {
                p->drawPixmap(option->rect.topLeft(), e.pixmap);
                return;
            }
        Entry& e = cache_[static_cast<size_t>(next_)];
        next_ = (next_ + 1) % kEntries;
        e.key = key;
        e.pixmap = QPixmap(key.size * key.ratio);
        e.pixmap.setDevicePixelRatio(key.ratio);
        e.pixmap.fill(Qt::transparent);
        {
            QPainter pp(&e.pixmap);
            pp.setRenderHints(p->renderHints());
            QStyleOptionFrame copy = *frame; // moved to the picture's origin
            copy.rect = QRect(QPoint(0, 0), key.size);
            QProxyStyle::drawPrimitive(element, &copy, &pp, widget);
        }
        p->drawPixmap(option->rect.topLeft(), e.pixmap);
    }

  private:
    static bool Cacheable(const QStyleOption* option, const QPainter* p) {
        // Only a field's own frame (the entries inside combo and spin boxes have none), and only
        // plain copies onto the screen's pixels: no scaling (a printed panel), no effects, solid
        // colours only (a brush with a pattern depends on where it is drawn).
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        return frame && frame->lineWidth > 0 && p && p->device() &&
               p->deviceTransform().type() <= QTransform::TxTranslate && p->opacity() == 1.0 &&
               p->compositionMode() == QPainter::CompositionMode_SourceOver && !option->rect.isEmpty() &&
               option->rect.width() <= 2000 && option->rect.height() <= 400 &&
               option->palette.base().style() == Qt::SolidPattern &&
               option->palette.window().style() == Qt::SolidPattern;
    }

    struct Key {
        QSize size;
        int state = 0;
        int direction = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        qreal ratio = 1.0;
        std::array<QRgb, QPalette::NColorRoles> colors{};
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        QPixmap pixmap;
    };
    static constexpr int kEntries = 64; // the looks of a window's fields; the oldest goes first
    mutable std::array<Entry, kEntries> cache_;
    mutable int next_ = 0;
};

} // namespace

int InitEngine(int argc, char** argv) {
    auto& s = State();
    if (!QApplication::instance()) {
        if (!DisplayAvailable()) return 0;
        ProvideRuntimeDir();
        if (argc > 0 && argv) {
            gArgc = 1;
            gArgv[0] = argv[0];
        }
        s.app = new QApplication(gArgc, gArgv);
        QApplication::setStyle(new FieldPanelStyle(QStyleFactory::create("Fusion")));
        QFont f = QApplication::font();
        f.setPointSizeF(9.0);
        QApplication::setFont(f);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (!s.postTarget) s.postTarget = new QObject();
    if (!s.wakeTimer) {
        s.wakeTimer = new QTimer();
        s.wakeTimer->setSingleShot(true);
        s.wakeTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(s.wakeTimer, &QTimer::timeout, [] {});
    }
    if (s.projectDir.empty())
        s.projectDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    return 1;
}

void CloseEngine() {
    auto& s = State();
    HoldIncomingData(false);
    CloseAllConversations();
    CloseAllComPorts();
    // Discard top-level panels; each takes its children with it.
    std::vector<int> tops;
    for (auto& [h, p] : s.panels)
        if (p->parent == 0) tops.push_back(h);
    for (int h : tops)
        DiscardPanel(h);
    ForgetLookups();
    s.panels.clear();
    s.menuBars.clear();
    s.popups.clear();
    s.fileCache.clear();
    s.panelCallbacks.clear();
    s.ctrlCallbacks.clear();
    s.menuCallbacks.clear();
    s.quitRequested = false;
    // Run what the discarded widgets left behind (deferred deletes) but no stale callbacks.
    if (QCoreApplication::instance()) {
        delete s.postTarget;
        s.postTarget = new QObject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int RunUserInterface() {
    auto& s = State();
    if (s.quitRequested) {
        s.quitRequested = false;
        return s.quitCode;
    }
    int r = QApplication::exec();
    s.quitRequested = false;
    return r;
}

void PostDeferredCall(void (*fn)(void* data), void* data) {
    if (fn) Post([fn, data] { fn(data); });
}

namespace {
// The stop signals' handler writes one byte into this socket pair; its read end wakes the event
// loop through a socket notifier.
int gStopPipe[2] = {-1, -1};
void (*gOnStop)() = nullptr;

extern "C" void StopSignalHandler(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = ::write(gStopPipe[1], &byte, 1);
}
} // namespace

int InstallStopSignalHandler(void (*onStop)()) {
    gOnStop = onStop;
    if (gStopPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gStopPipe) != 0) return -1;
        auto* notifier =
            new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buf[64];
            while (::read(gStopPipe[0], buf, sizeof buf) > 0) {
            }
            if (gOnStop) gOnStop();
        });
    }
    struct sigaction sa {};
    sa.sa_handler = StopSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0) return -1;
    return 0;
}

void QuitUserInterface(int code) {
    auto& s = State();
    s.quitCode = code;
    s.quitRequested = true;
    QCoreApplication::exit(code);
}

void ProcessSystemEvents() {
    // Wait for the next event at most a few milliseconds: whatever arrives (socket data, a
    // timer, a click) wakes the loop at once, and an idle wait loop does not spin.
    ProcessSystemEventsFor(3);
}

namespace {
// Incoming data is held only while the loop that holds it waits in ProcessSystemEventsFor. Any other
// wait that begins meanwhile (a dialog or a menu opened from a callback, a wait loop of a callback)
// releases it: that wait may be long, and data must not pile up in the system's small buffers
// (a serial line's holds a few kilobytes) or be waited for in vain.
struct Hold {
    bool held = false;
    int depth = 0;      // ProcessSystemEventsFor calls under way
    int heldDepth = 0;  // ... when the data was held
    bool armed = false; // the next wait is the holding loop's own
    bool connected = false;
};
Hold gHold;

void ReleaseHeld() {
    gHold.held = false;
    gHold.armed = false;
    HoldComPorts(false);
    HoldConversations(false);
}

void AboutToBlock() {
    if (!gHold.held) return;
    if (gHold.armed) {
        gHold.armed = false;
        return;
    }
    ReleaseHeld();
}
} // namespace

void ProcessSystemEventsFor(int maxWaitMs) {
    auto& s = State();
    if (!QCoreApplication::instance()) return;
    ++gHold.depth;
    gHold.armed = gHold.held && gHold.depth == gHold.heldDepth + 1;
    s.wakeTimer->start(std::max(0, maxWaitMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    s.wakeTimer->stop();
    gHold.armed = false;
    --gHold.depth;
}

void HoldIncomingData(bool hold) {
    if (!QCoreApplication::instance()) return;
    // Released first, so that a second hold never takes the first one's state for its own.
    ReleaseHeld();
    if (!hold) return;
    if (!gHold.connected) {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (!d) return;
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] { AboutToBlock(); });
        gHold.connected = true;
    }
    gHold.held = true;
    gHold.heldDepth = gHold.depth;
    HoldComPorts(true);
    HoldConversations(true);
}

void ProcessWaitingEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetWaitCursor(int on) {
    auto& s = State();
    if (!QApplication::instance()) return;
    if (on && !s.waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        s.waitCursor = true;
    } else if (!on && s.waitCursor) {
        QApplication::restoreOverrideCursor();
        s.waitCursor = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Clock.

namespace {
class SystemClock : public Clock {
  public:
    double seconds() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    CivilTime now() override {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    long long secondCount() override { return static_cast<long long>(std::time(nullptr)); }
};
SystemClock gSystemClock;
Clock* gClock = &gSystemClock;
} // namespace

long long Clock::utcMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

long long Clock::secondCount() {
    // Days from the civil date (proleptic Gregorian), then the time of day.
    const CivilTime c = now();
    const long long y = c.year - (c.month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (c.month + (c.month > 2 ? -3 : 9)) + 2) / 5 + c.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe;
    return ((days * 24 + c.hour) * 60 + c.minute) * 60 + c.second;
}

void SetClock(Clock* clock) {
    gClock = clock ? clock : &gSystemClock;
}
Clock& CurrentClock() {
    return *gClock;
}

double Timer() {
    return gClock->seconds();
}

std::string DateStr() {
    CivilTime c = gClock->now();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", c.month, c.day, c.year);
    return buf;
}

std::string TimeStr() {
    CivilTime c = gClock->now();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Files.

int GetProjectDir(std::string* dir) {
    auto& s = State();
    if (s.projectDir.empty() && QCoreApplication::instance())
        s.projectDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    *dir = s.projectDir;
    while (dir->size() > 1 && dir->back() == kPathSep)
        dir->pop_back();
    return 0;
}

int GetExecutableDir(std::string* dir) {
    *dir = QCoreApplication::instance()
               ? QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()
               : std::string(".");
    return 0;
}

std::string InstalledDataDir() {
    std::string exe;
    GetExecutableDir(&exe);
    const QString dir =
        QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(exe)) + "/../share/kalorix-monitoring");
    return QFile::encodeName(dir).toStdString();
}

void SetPanelFileDir(std::string_view dir) {
    State().panelFileDir = std::string(dir);
}

void SetProjectDir(std::string_view dir) {
    State().projectDir = std::string(dir);
    State().fileCache.clear();
}

std::string PathFromText(std::string_view text) {
    return QFile::encodeName(QString::fromLatin1(text.data(), qsizetype(text.size()))).toStdString();
}

bool TextFromPath(std::string_view path, std::string* text) {
    const QString name = QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
    *text = name.toLatin1().toStdString();
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

int GetFileInfo(std::string_view path, long long* size) {
    QFileInfo fi(QFile::decodeName(QByteArray(path.data(), qsizetype(path.size()))));
    if (!fi.exists() || !fi.isFile()) {
        if (size) *size = 0;
        return 0;
    }
    if (size) *size = fi.size();
    return 1;
}

int DeleteFile(std::string_view path) {
    return std::remove(std::string(path).c_str()) == 0 ? 0 : -1;
}

} // namespace rte
