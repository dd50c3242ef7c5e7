// The engine's promises to the program: events only from the user, queued callbacks, the
// close box, dialogs through the host and typed values. (How little an idle wait costs is
// measured by bench/IdleWaitBench.)
#include "engine/Clock.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>

#include <vector>

namespace {

// Drives a panel loaded from Test.uir through simulated user actions and checks what the engine
// reports back. The registered callbacks only append to gSeen and gMenuItems, and the tests count
// or compare those entries afterwards. The fixture starts the engine and loads the panel anew for
// each test, lets pending events run and then empties both lists, so what a test finds there arose
// after set-up. Callbacks run from the event loop, which is why a test turns the loop, or uses a
// driver call that does, before it looks.
struct Seen {
    int panel, control, event;
};
// Globals, because the callbacks are plain functions that cannot reach the fixture. A test that
// wants a narrower window clears them again itself.
std::vector<Seen> gSeen;
std::vector<int> gMenuItems;

// Panel events are stored with control 0. That cannot be mistaken for a control, as the panel file
// reader refuses id=0.
int TestPanelCb(int panel, int event, void*, int, int) {
    gSeen.push_back({panel, 0, event});
    return 0;
}
int TestCtrlCb(int panel, int control, int event, void*, int, int) {
    gSeen.push_back({panel, control, event});
    return 0;
}
void TestMenuCb(int, int item, void*, int) { gMenuItems.push_back(item); }

// Control ids within panel resource 1 of Test.uir; they have to agree with the id= values in that
// file.
constexpr int T_BUTTON = 2, T_NUM = 3, T_TEXT = 4, T_SWITCH = 5, T_RING = 6, T_IND = 7, T_TIMER = 8;

class EngineTest : public ::testing::Test {
protected:
    int panel = 0;
    // Callbacks are registered before LoadPanel because a panel file that names an unregistered
    // one fails with LOAD_UNKNOWN_CALLBACK. A failed ASSERT here keeps the test body from running
    // with panel still 0.
    void SetUp() override {
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(KX_FIXTURES "/engine");
        rte::RegisterPanelCallback("TestPanelCb", TestPanelCb);
        rte::RegisterCtrlCallback("TestCtrlCb", TestCtrlCb);
        rte::RegisterMenuCallback("TestMenuCb", TestMenuCb);
        panel = rte::LoadPanel(0, "Test.uir", 1);
        ASSERT_GT(panel, 0) << rte::LastLoadError();
        rte::DisplayPanel(panel);
        // Events raised by showing the panel are run first, so the two clears below drop them as
        // well.
        rte::testing::ProcessPending();
        gSeen.clear();
        gMenuItems.clear();
    }
    // GoogleTest calls this even after a failed SetUp or test body, so the next test starts with
    // the engine closed.
    void TearDown() override { rte::CloseEngine(); }
    // The panel id is not compared, so equal control ids on two panels are counted together.
    int Count(int control, int event) const {
        int n = 0;
        for (const auto& s : gSeen)
            if (s.control == control && s.event == event) ++n;
        return n;
    }
};

TEST_F(EngineTest, ValuesSetByTheProgramRaiseNoEvent) {
    rte::SetCtrlVal(panel, T_NUM, 2.5);
    rte::SetCtrlVal(panel, T_TEXT, "abc");
    rte::SetCtrlVal(panel, T_SWITCH, 1);
    // A bare 3 would be passed as int; the cast matches the unsigned short the value is read back
    // into.
    rte::SetCtrlVal(panel, T_RING, static_cast<unsigned short>(3));
    // Without turning the loop, an event that was queued but not yet delivered would go unnoticed.
    rte::testing::ProcessPending();
    EXPECT_TRUE(gSeen.empty());
    double d = 0;
    rte::GetCtrlVal(panel, T_NUM, &d);
    EXPECT_DOUBLE_EQ(d, 2.5);
    unsigned short r = 0;
    rte::GetCtrlVal(panel, T_RING, &r);
    EXPECT_EQ(r, 3);
}

// gSeen is not cleared between the steps, so the commit counts stay at 1 only because each step
// acts on a different control.
TEST_F(EngineTest, EachUserActionRaisesExactlyOneCommit) {
    rte::testing::UserClick(panel, T_BUTTON);
    EXPECT_EQ(Count(T_BUTTON, rte::EVENT_COMMIT), 1);
    EXPECT_EQ(Count(T_BUTTON, rte::EVENT_LEFT_CLICK), 1);

    rte::testing::UserClick(panel, T_SWITCH);
    EXPECT_EQ(Count(T_SWITCH, rte::EVENT_COMMIT), 1);
    int on = 0;
    rte::GetCtrlVal(panel, T_SWITCH, &on);
    EXPECT_EQ(on, 1);

    rte::testing::UserType(panel, T_NUM, "4.25");
    EXPECT_EQ(Count(T_NUM, rte::EVENT_COMMIT), 1);
    double d = 0;
    rte::GetCtrlVal(panel, T_NUM, &d);
    EXPECT_DOUBLE_EQ(d, 4.25);

    // The choice is made by position but the value comes from the option: index 0 reads back as 3.
    rte::testing::UserSelectRingIndex(panel, T_RING, 0);
    EXPECT_EQ(Count(T_RING, rte::EVENT_COMMIT), 1);
    unsigned short r = 0;
    rte::GetCtrlVal(panel, T_RING, &r);
    EXPECT_EQ(r, 3);

    rte::testing::UserRightClick(panel, T_IND);
    EXPECT_EQ(Count(T_IND, rte::EVENT_RIGHT_CLICK), 0) << "a control without callback hears nothing";
    rte::testing::UserRightClick(panel, T_NUM);
    EXPECT_EQ(Count(T_NUM, rte::EVENT_RIGHT_CLICK), 1);
}

TEST_F(EngineTest, UserInputKeepsTheControlsBounds) {
    rte::testing::UserType(panel, T_TEXT, "abcdefgh");
    std::string t;
    rte::GetCtrlVal(panel, T_TEXT, &t);
    EXPECT_EQ(t, "abcde");
    rte::SetCtrlVal(panel, T_TEXT, "0123456789");
    rte::GetCtrlVal(panel, T_TEXT, &t);
    EXPECT_EQ(t, "01234") << "the program cannot overfill an entry either";

    // 99 lies above the field's upper limit and is pulled down to 10 rather than refused.
    rte::testing::UserType(panel, T_NUM, "99");
    double d = 0;
    rte::GetCtrlVal(panel, T_NUM, &d);
    EXPECT_DOUBLE_EQ(d, 10.0);
    // Events from typing 99 are dropped here, so the zero commits below speak of "abc" alone.
    gSeen.clear();
    rte::testing::UserType(panel, T_NUM, "abc");
    rte::GetCtrlVal(panel, T_NUM, &d);
    EXPECT_DOUBLE_EQ(d, 10.0) << "a text that is no number leaves the value";
    EXPECT_EQ(Count(T_NUM, rte::EVENT_COMMIT), 0);
}

TEST_F(EngineTest, CallbacksRunFromTheEventLoopNotInsideTheAction) {
    // The menu item's own action fires, as a click in the open menu would fire it: the callback
    // has not run when the action returns, only once the event loop turns.
    int bar = rte::GetPanelMenuBar(panel);
    ASSERT_GT(bar, 0);
    rte::detail::MenuBarRec* menus = rte::detail::FindMenuBar(bar);
    ASSERT_NE(menus, nullptr);
    // Checked with ASSERT because at(3) on the next line would throw if the entry were missing.
    ASSERT_EQ(menus->entries.count(3), 1u);
    // trigger() calls directly connected slots before it returns, so a callback that was not
    // queued would already have filled gMenuItems at the next line.
    menus->entries.at(3).action->trigger();
    EXPECT_TRUE(gMenuItems.empty()) << "the callback ran inside the menu's action";
    rte::testing::ProcessPending();
    EXPECT_EQ(gMenuItems, std::vector<int>{3});
    // Through the test driver it has run by the time the choice returns.
    gMenuItems.clear();
    EXPECT_EQ(rte::testing::UserChooseMenuItem(bar, 3), 0);
    EXPECT_EQ(gMenuItems, std::vector<int>{3});
}

// Item 4 is dimmed itself, item 6 only through its menu, id 5. Undimming 5 frees 6 and leaves 4 as
// it was, so 6 is the one choice that reaches the callback.
TEST_F(EngineTest, DimmedMenusAndItemsCannotBeChosen) {
    int bar = rte::GetPanelMenuBar(panel);
    EXPECT_EQ(rte::testing::UserChooseMenuItem(bar, 4), -1);
    EXPECT_EQ(rte::testing::UserChooseMenuItem(bar, 6), -1) << "its menu is dimmed";
    rte::SetMenuBarAttribute(bar, 5, rte::ATTR_DIMMED, 0);
    EXPECT_EQ(rte::testing::UserChooseMenuItem(bar, 6), 0);
    // Starts at a value that is neither 0 nor 1, so a read that stores nothing fails the check.
    int dimmed = -1;
    rte::GetMenuBarAttribute(bar, 4, rte::ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(gMenuItems, std::vector<int>{6});
}

TEST_F(EngineTest, CloseBoxDeliversEventElevenAndClosesNothing) {
    int dlg = rte::LoadPanel(0, "Test.uir", 2);
    ASSERT_GT(dlg, 0);
    rte::InstallPopup(dlg);
    rte::testing::ProcessPending();
    // Showing the popup may raise events of its own; with them gone, the size of 1 below proves
    // that the close box raised a single event.
    gSeen.clear();
    rte::testing::UserClosePanel(dlg);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].panel, dlg);
    EXPECT_EQ(gSeen[0].event, rte::EVENT_CLOSE);
    EXPECT_TRUE(rte::testing::PanelGeometry(dlg).shown);
    EXPECT_EQ(rte::testing::TopmostPopup(), dlg);
    // Closing is left to the program. Called with 0 instead of a handle, this takes down dlg, the
    // only popup open.
    rte::RemovePopup(0);
    EXPECT_FALSE(rte::testing::PanelGeometry(dlg).shown);
    EXPECT_EQ(rte::testing::TopmostPopup(), 0);

    rte::testing::UserClosePanel(panel);
    EXPECT_EQ(gSeen.back().event, rte::EVENT_CLOSE);
    EXPECT_TRUE(rte::testing::PanelGeometry(panel).shown);
}

TEST_F(EngineTest, ScriptedDialogHostRecordsAndAnswers) {
    rte::ScriptedDialogHost host;
    // Declared after host, so it is destroyed first and does not outlive the object it refers to.
    rte::ScopedDialogHost scope(host);
    // Answers are used up in order: true gives 1, false gives 0, and the third question finds the
    // list empty.
    host.confirmAnswers = {true, false};
    host.promptAnswers = {"a long answer"};
    rte::MessagePopup("INFO!", "Hello\n");
    EXPECT_EQ(rte::ConfirmPopup("ATTENTION!", "Sure?"), 1);
    EXPECT_EQ(rte::ConfirmPopup("ATTENTION!", "Sure?"), 0);
    EXPECT_EQ(rte::ConfirmPopup("ATTENTION!", "Sure?"), 0) << "an empty script answers no";
    std::string answer;
    rte::PromptPopup("Insert", "Name", &answer, 6);
    EXPECT_EQ(answer, "a long") << "the prompt keeps its bound";
    // One message, three questions and one prompt make five; the file dialog comes later.
    ASSERT_EQ(host.shown.size(), 5u);
    EXPECT_EQ(host.shown[0].title, "INFO!");
    EXPECT_EQ(host.shown[0].text, "Hello\n");
    EXPECT_EQ(host.count("ATTENTION!", "Sure?"), 3);
    std::string path = "unchanged";
    EXPECT_EQ(rte::FileSelectPopup("/tmp", "config.cfg", "*.cfg", "config", rte::VAL_LOAD_BUTTON, 0, 1, 1, 1, &path),
              rte::VAL_NO_FILE_SELECTED);
    EXPECT_EQ(path, "unchanged") << "a cancelled dialog leaves the path";
}

TEST_F(EngineTest, TimerTicksReachTheCallbackOnlyWhileEnabled) {
    rte::SetCtrlAttribute(panel, T_TIMER, rte::ATTR_INTERVAL, 0.005);
    rte::SetCtrlAttribute(panel, T_TIMER, rte::ATTR_ENABLED, 1);
    double start = rte::Timer();
    while (Count(T_TIMER, rte::EVENT_TIMER_TICK) < 2 && rte::Timer() - start < 5.0) rte::ProcessSystemEvents();
    EXPECT_GE(Count(T_TIMER, rte::EVENT_TIMER_TICK), 2);
    rte::SetCtrlAttribute(panel, T_TIMER, rte::ATTR_ENABLED, 0);
    gSeen.clear();
    // The window is ten times the 0.005 interval, so a timer still running would tick several
    // times in it.
    start = rte::Timer();
    while (rte::Timer() - start < 0.05) rte::ProcessSystemEvents();
    EXPECT_EQ(Count(T_TIMER, rte::EVENT_TIMER_TICK), 0);
}

TEST_F(EngineTest, ChildPanelsAndTheirGeometry) {
    int child = rte::LoadPanel(panel, "Test.uir", 3);
    ASSERT_GT(child, 0);
    EXPECT_EQ(rte::GetPanelParent(child), panel);
    EXPECT_FALSE(rte::testing::PanelGeometry(child).shown) << "child panels wait for DisplayPanel";
    // The position is given as top, then left, and set before the panel is shown; DisplayPanel
    // must keep it.
    rte::SetPanelPos(child, 40, 150);
    rte::DisplayPanel(child);
    auto g = rte::testing::PanelGeometry(child);
    EXPECT_TRUE(g.shown);
    EXPECT_EQ(g.top, 40);
    EXPECT_EQ(g.left, 150);
    rte::DiscardPanel(panel);
    EXPECT_EQ(rte::GetPanelParent(child), -1) << "discarding a panel discards its children";
}

TEST_F(EngineTest, LoadFailuresNameTheFileAndTheReason) {
    // The message is matched by a fragment, so its wording may change as long as it still names
    // the file, resource, line or callback.
    struct Case {
        const char* file;
        int resource;
        int expected;
        const char* says;
    } cases[] = {
        {"Missing.uir", 1, rte::LOAD_FILE_NOT_FOUND, "Missing.uir"},
        {"Test.uir", 9, rte::LOAD_NO_SUCH_PANEL, "resource number 9"},
        {"Damaged.uir", 1, rte::LOAD_FILE_DAMAGED, "line 3"},
        {"UnknownCallback.uir", 1, rte::LOAD_UNKNOWN_CALLBACK, "NotInTheProgram"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(rte::LoadPanel(0, c.file, c.resource), c.expected);
        EXPECT_NE(rte::LastLoadError().find(c.says), std::string::npos) << rte::LastLoadError();
    }
}

} // namespace
