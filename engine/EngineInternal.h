// Inside the engine: the records behind panel, control and menu-bar handles. Qt lives here.
#pragma once

#include "engine/Engine.h"
#include "engine/PanelFile.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;
class QTimer;
class QMenuBar;
class QMenu;
class QAction;
class QFrame;
class QTableWidget;
class QListWidget;

namespace rte::detail {

class StripChartWidget;
class RangeChartWidget;
class LedWidget;

enum class ValType { None, Int, UShort, Double, String };

struct Ctrl {
    int id = 0;
    int panel = 0;
    std::string name;
    CtrlKind kind = KIND_NUMERIC;
    ValType type = ValType::None;

    QWidget* widget = nullptr; // the control itself
    QLabel* label = nullptr;   // a separate label, if the control has one
    QLineEdit* edit = nullptr; // numerics, texts, and the entry of a combo box
    QCheckBox* check = nullptr;
    QComboBox* ring = nullptr;
    QComboBox* combo = nullptr; // a text entry turned into a combo box
    QPushButton* button = nullptr;
    LedWidget* led = nullptr;
    QTabWidget* tab = nullptr;
    StripChartWidget* chart = nullptr;
    RangeChartWidget* rangeChart = nullptr;
    QListWidget* list = nullptr;
    QTimer* timer = nullptr;
    QLabel* textmsg = nullptr;
    QFrame* frame = nullptr;
    QTableWidget* table = nullptr;

    CtrlCallback cb = nullptr;
    void* cbData = nullptr;

    double num = 0.0;
    std::string text;
    std::string labelText;
    std::string toolTip;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    int digits = 2;
    int maxLen = 255;
    bool hot = true;
    bool dimmed = false;
    bool visible = true;
    bool password = false;
    int textColor = VAL_TRANSPARENT;
    int textBg = VAL_TRANSPARENT;
    int frameColor = VAL_TRANSPARENT;
    int labelBg = VAL_TRANSPARENT;
    int plotBg = VAL_TRANSPARENT;
    std::vector<panelfile::Option> options;
    std::vector<int> pages;
    double interval = 1.0;
    bool enabled = false;
    // The user changed the widget and the control has not taken it as its value yet.
    bool userEdited = false;
    // The entry's text changed by a key (the next text change is the keyboard's, not a value set).
    bool typing = false;
    // Numeric indicators: the value or the colours changed, the screen follows at the next refresh.
    bool displayStale = false;
    bool colorsStale = false;
    bool showWatched = false; // refreshed when shown (ScheduleRefresh)
};

struct MenuEntry {
    QAction* action = nullptr; // the item, or the menu's own action in the bar
    QMenu* menu = nullptr;     // set for a menu
    MenuCallback cb = nullptr;
    bool dimmed = false;
};

struct MenuBarRec {
    int handle = 0;
    int panel = 0;
    QMenuBar* bar = nullptr;
    std::map<int, MenuEntry> entries;
};

struct PanelRec {
    int handle = 0;
    int parent = 0;
    std::string name;
    std::string fileName;
    int resourceNumber = 0;
    bool topLevel = false;
    bool isPage = false;
    QPointer<QWidget> widget;
    PanelCallback cb = nullptr;
    void* cbData = nullptr;
    std::map<int, std::unique_ptr<Ctrl>> ctrls;
    int menuBar = 0;
    std::vector<int> children;
    bool resizePending = false;
};

// The engine's state: one per process.
PanelRec* FindPanel(int handle);
Ctrl* FindCtrl(int panel, int control);
// Empties the lookup caches of FindPanel and FindCtrl; called whenever a panel or control goes.
void ForgetLookups();
MenuBarRec* FindMenuBar(int handle);

// Runs fn from the event loop, after the current event has been handled.
void Post(std::function<void()> fn);
// Delivers an event to a panel's callback (queued).
void PostPanelEvent(int panel, int event, int data1 = 0, int data2 = 0);
// Delivers an event to a control's callback (queued).
void PostCtrlEvent(int panel, int control, int event, int data1 = 0, int data2 = 0);

// Top-level panels: a close box (or Escape in a dialog) delivers EVENT_CLOSE and closes nothing
// by itself. The main window is a plain window; every other top-level panel is a dialog.
class MainPanelWindow : public QWidget {
  public:
    explicit MainPanelWindow(int handle);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    int handle_;
};

class DialogPanelWindow : public QDialog {
  public:
    explicit DialogPanelWindow(int handle);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    int handle_;
};

// Child panels, views and tab pages.
class ChildPanel : public QWidget {
  public:
    ChildPanel(int handle, QWidget* parent, bool framed);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    int handle_;
    bool framed_;
};

// A round indicator lamp.
class LedWidget : public QWidget {
  public:
    explicit LedWidget(QWidget* parent);
    void setOn(bool on);
    void setOnColor(int rgb);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    bool on_ = false;
    int onColor_ = 0xE02020;
};

} // namespace rte::detail
