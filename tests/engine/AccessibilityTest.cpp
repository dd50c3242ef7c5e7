// Screen readers, switch devices and voice control act through the accessibility interface: they
// toggle, press and set values there. Every such change must reach the program as the same commit
// a click or a key gives, exactly once, and a control that takes no input keeps its value.
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/TestSupport.h"
#include "engine/Toolbox.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Seen {
    int control, event;
};
std::vector<Seen> gSeen;

int PanelCb(int, int, void*, int, int) {
    return 0;
}
int CtrlCb(int, int control, int event, void*, int, int) {
    gSeen.push_back({control, event});
    return 0;
}
void MenuCb(int, int, void*, int) {}

constexpr int A_BUTTON = 2, A_NUM = 3, A_TEXT = 4, A_SWITCH = 5, A_RING = 6, A_COMBO = 7, A_NUM_IND = 8,
              A_TEXT_IND = 9, A_SWITCH_IND = 10, A_RING_IND = 11, A_TEXT_DIM = 12, A_SWITCH_DIM = 13,
              A_TAB = 14;

class AccessibilityTest : public ::testing::Test {
  protected:
    int panel = 0;
    void SetUp() override {
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(KX_FIXTURES "/engine");
        rte::RegisterPanelCallback("TestPanelCb", PanelCb);
        rte::RegisterCtrlCallback("TestCtrlCb", CtrlCb);
        rte::RegisterMenuCallback("TestMenuCb", MenuCb);
        panel = rte::LoadPanel(0, "Test.uir", 4);
        ASSERT_GT(panel, 0) << rte::LastLoadError();
        ASSERT_EQ(rte::Combo_NewComboBox(panel, A_COMBO), 0);
        for (const char* item : {"alpha", "beta"})
            rte::Combo_InsertComboItem(panel, A_COMBO, -1, item);
        rte::DisplayPanel(panel);
        rte::testing::ProcessPending();
        gSeen.clear();
    }
    void TearDown() override { rte::CloseEngine(); }

    int Commits(int control) const {
        int n = 0;
        for (const auto& s : gSeen)
            if (s.control == control && s.event == rte::EVENT_COMMIT) ++n;
        return n;
    }
    // Waits, with a deadline, until the control has heard `n` commits; then lets everything queued
    // run, so that a second commit would be seen too.
    bool WaitForCommits(int control, int n) {
        QDeadlineTimer deadline(3000);
        while (Commits(control) < n && !deadline.hasExpired())
            rte::testing::ProcessPending();
        rte::testing::ProcessPending();
        return Commits(control) == n;
    }
    QWidget* Widget(int control) { return rte::detail::FindCtrl(panel, control)->widget; }
    QAccessibleInterface* Access(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_NE(a, nullptr);
        return a;
    }
    QAccessibleInterface* Access(int control) { return Access(Widget(control)); }
    // The entry of a field: the control itself, or the text part of a combo box.
    QAccessibleInterface* Entry(int control) { return Access(rte::detail::FindCtrl(panel, control)->edit); }
    void Act(QAccessibleInterface* a, const QString& action) {
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(action);
    }
    int Int(int control) {
        int v = -1;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    unsigned short UShort(int control) {
        unsigned short v = 0;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    double Num(int control) {
        double v = 0;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    std::string Text(int control) {
        std::string v;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    std::string Shown(int control) { return rte::testing::ShownText(panel, control); }
};

using Action = QAccessibleActionInterface;

// The fault: the accessibility interface's toggle changed the box and the program heard nothing.
TEST_F(AccessibilityTest, SwitchToggledThroughAccessibilityCommitsLikeAClick) {
    QAccessibleInterface* a = Access(A_SWITCH);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(Action::toggleAction()));
    Act(a, Action::toggleAction());
    ASSERT_TRUE(WaitForCommits(A_SWITCH, 1));
    EXPECT_EQ(Int(A_SWITCH), 1);
    EXPECT_TRUE(a->state().checked);

    Act(a, Action::toggleAction());
    ASSERT_TRUE(WaitForCommits(A_SWITCH, 2));
    EXPECT_EQ(Int(A_SWITCH), 0);

    // Press is an (animated) click: one commit, not one for the toggle and one for the click.
    Act(a, Action::pressAction());
    ASSERT_TRUE(WaitForCommits(A_SWITCH, 3));
    EXPECT_EQ(Int(A_SWITCH), 1);

    // The mouse still gives exactly one commit per click.
    rte::testing::UserClick(panel, A_SWITCH);
    EXPECT_TRUE(WaitForCommits(A_SWITCH, 4));
    EXPECT_EQ(Int(A_SWITCH), 0);
}

TEST_F(AccessibilityTest, ButtonPressedThroughAccessibilityCommitsOnce) {
    QAccessibleInterface* a = Access(A_BUTTON);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(Action::pressAction()));
    Act(a, Action::pressAction());
    EXPECT_TRUE(WaitForCommits(A_BUTTON, 1));
}

// Setting, inserting, deleting and replacing text through the accessibility interface each finish
// an edit as Enter does: the value follows (within the field's bounds) with one commit each.
TEST_F(AccessibilityTest, NumericFieldSetThroughAccessibilityCommitsTheNumber) {
    QAccessibleInterface* a = Entry(A_NUM);
    ASSERT_NE(a->editableTextInterface(), nullptr);
    a->setText(QAccessible::Value, QStringLiteral("4.25"));
    ASSERT_TRUE(WaitForCommits(A_NUM, 1));
    EXPECT_DOUBLE_EQ(Num(A_NUM), 4.25);
    EXPECT_EQ(Shown(A_NUM), "4.250");

    a->editableTextInterface()->replaceText(0, 5, QStringLiteral("-3.5"));
    ASSERT_TRUE(WaitForCommits(A_NUM, 2));
    EXPECT_DOUBLE_EQ(Num(A_NUM), -3.5);

    a->editableTextInterface()->deleteText(0, 1); // "3.500"
    ASSERT_TRUE(WaitForCommits(A_NUM, 3));
    EXPECT_DOUBLE_EQ(Num(A_NUM), 3.5);

    a->editableTextInterface()->insertText(0, QStringLiteral("9")); // "93.500": beyond the maximum
    ASSERT_TRUE(WaitForCommits(A_NUM, 4));
    EXPECT_DOUBLE_EQ(Num(A_NUM), 10.0);

    // A text that is no number leaves the value and raises nothing, as from the keyboard.
    a->setText(QAccessible::Value, QStringLiteral("abc"));
    EXPECT_TRUE(WaitForCommits(A_NUM, 4));
    EXPECT_DOUBLE_EQ(Num(A_NUM), 10.0);
    EXPECT_EQ(Shown(A_NUM), "10.000");
}

TEST_F(AccessibilityTest, TextFieldSetThroughAccessibilityCommitsTheText) {
    QAccessibleInterface* a = Entry(A_TEXT);
    a->setText(QAccessible::Value, QStringLiteral("abcdefgh"));
    ASSERT_TRUE(WaitForCommits(A_TEXT, 1));
    EXPECT_EQ(Text(A_TEXT), "abcde") << "the entry's bound holds";

    a->editableTextInterface()->deleteText(1, 3);
    ASSERT_TRUE(WaitForCommits(A_TEXT, 2));
    EXPECT_EQ(Text(A_TEXT), "ade");

    a->editableTextInterface()->insertText(3, QStringLiteral("z"));
    ASSERT_TRUE(WaitForCommits(A_TEXT, 3));
    EXPECT_EQ(Text(A_TEXT), "adez");

    // Typing still commits once, on Enter.
    rte::testing::UserType(panel, A_TEXT, "xy");
    EXPECT_TRUE(WaitForCommits(A_TEXT, 4));
    EXPECT_EQ(Text(A_TEXT), "xy");
}

TEST_F(AccessibilityTest, ComboEntrySetThroughAccessibilityCommitsOnce) {
    QAccessibleInterface* combo = Access(A_COMBO);
    ASSERT_EQ(combo->role(), QAccessible::ComboBox);
    // The combo box's text is its entry, a child of it.
    QAccessibleInterface* entry = nullptr;
    for (int i = 0; i < combo->childCount(); ++i)
        if (combo->child(i)->role() == QAccessible::EditableText) entry = combo->child(i);
    ASSERT_NE(entry, nullptr);
    entry->setText(QAccessible::Value, QStringLiteral("gamma"));
    ASSERT_TRUE(WaitForCommits(A_COMBO, 1));
    EXPECT_EQ(Text(A_COMBO), "gamma");

    // An entry chosen from the list: the list sets the text and then reports the choice; one
    // commit, not one for each.
    auto* box = static_cast<QComboBox*>(Widget(A_COMBO));
    box->setCurrentIndex(1);
    emit box->activated(1);
    ASSERT_TRUE(WaitForCommits(A_COMBO, 2));
    EXPECT_EQ(Text(A_COMBO), "beta");
}

// A ring through the accessibility interface: its list opens and an entry of it is selected, but
// closing the list does not choose it (Qt's combo box takes a choice only from a click or a key),
// so the ring shows what it holds and nothing is committed. Any other change that is not the
// program's (the ring's entry set from outside its list) commits once; a choice in the list, also
// of the entry shown, commits once.
TEST_F(AccessibilityTest, RingShowsItsValueAndEveryChangeOfTheUserCommitsOnce) {
    auto* ring = static_cast<QComboBox*>(Widget(A_RING));
    QAccessibleInterface* a = Access(A_RING);
    Act(a, Action::showMenuAction());
    rte::testing::ProcessPending();
    QAccessibleInterface* list = a->child(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("three"));
    Act(list->child(0), Action::toggleAction());
    Act(a, Action::pressAction()); // closes the list
    rte::testing::ProcessPending();
    EXPECT_EQ(ring->currentText(), QStringLiteral("seven"));
    EXPECT_EQ(UShort(A_RING), 7);
    EXPECT_EQ(Commits(A_RING), 0);

    ring->setCurrentIndex(0);
    ASSERT_TRUE(WaitForCommits(A_RING, 1));
    EXPECT_EQ(UShort(A_RING), 3);

    rte::testing::UserSelectRingIndex(panel, A_RING, 1);
    ASSERT_TRUE(WaitForCommits(A_RING, 2));
    EXPECT_EQ(UShort(A_RING), 7);
    rte::testing::UserSelectRingIndex(panel, A_RING, 1); // the entry shown, chosen again
    EXPECT_TRUE(WaitForCommits(A_RING, 3));
}

// The accessibility interface reaches controls that mouse and keyboard cannot change: indicators
// and dimmed controls. They keep their values, show them again and raise nothing.
TEST_F(AccessibilityTest, IndicatorsAndDimmedControlsKeepTheirValues) {
    Entry(A_NUM_IND)->setText(QAccessible::Value, QStringLiteral("42"));
    Entry(A_TEXT_IND)->setText(QAccessible::Value, QStringLiteral("typed"));
    Entry(A_TEXT_DIM)->editableTextInterface()->insertText(0, QStringLiteral("x"));
    static_cast<QAbstractButton*>(Widget(A_SWITCH_IND))->toggle(); // what the toggle action does
    Act(Access(A_SWITCH_DIM), Action::toggleAction());
    static_cast<QComboBox*>(Widget(A_RING_IND))->setCurrentIndex(1);
    rte::testing::ProcessPending();

    EXPECT_EQ(Int(A_NUM_IND), 5);
    EXPECT_EQ(Shown(A_NUM_IND), "5");
    EXPECT_EQ(Text(A_TEXT_IND), "shown");
    EXPECT_EQ(Shown(A_TEXT_IND), "shown");
    EXPECT_EQ(Text(A_TEXT_DIM), "dim");
    EXPECT_EQ(Shown(A_TEXT_DIM), "dim");
    EXPECT_EQ(Int(A_SWITCH_IND), 0);
    EXPECT_FALSE(static_cast<QCheckBox*>(Widget(A_SWITCH_IND))->isChecked());
    EXPECT_EQ(Int(A_SWITCH_DIM), 0);
    EXPECT_FALSE(static_cast<QCheckBox*>(Widget(A_SWITCH_DIM))->isChecked());
    EXPECT_EQ(UShort(A_RING_IND), 3);
    EXPECT_EQ(static_cast<QComboBox*>(Widget(A_RING_IND))->currentIndex(), 0);
    EXPECT_TRUE(gSeen.empty());
}

// Behind a modal dialog a window takes no input from mouse and keyboard; nor does it through the
// accessibility interface.
TEST_F(AccessibilityTest, ControlsBehindAModalDialogKeepTheirValues) {
    int dlg = rte::LoadPanel(0, "Test.uir", 2);
    ASSERT_GT(dlg, 0);
    ASSERT_EQ(rte::InstallPopup(dlg), 0);
    rte::testing::ProcessPending();
    Act(Access(A_SWITCH), Action::toggleAction());
    Entry(A_TEXT)->setText(QAccessible::Value, QStringLiteral("abc"));
    Act(Access(A_BUTTON), Action::pressAction());
    QDeadlineTimer settle(300); // the press is an animated click
    while (!settle.hasExpired())
        rte::testing::ProcessPending();
    EXPECT_EQ(Int(A_SWITCH), 0);
    EXPECT_EQ(Shown(A_TEXT), "");
    EXPECT_TRUE(gSeen.empty());

    rte::RemovePopup(dlg);
    Act(Access(A_SWITCH), Action::toggleAction());
    EXPECT_TRUE(WaitForCommits(A_SWITCH, 1));
    EXPECT_EQ(Int(A_SWITCH), 1);
}

// A tab page pressed through the accessibility interface is the page shown, as after a click.
TEST_F(AccessibilityTest, TabPagePressedThroughAccessibilityIsTheCurrentPage) {
    auto* tabs = static_cast<QTabWidget*>(Widget(A_TAB));
    QAccessibleInterface* bar = Access(tabs->findChild<QTabBar*>());
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* second = bar->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Two"));
    Act(second, Action::pressAction());
    rte::testing::ProcessPending();
    EXPECT_EQ(Int(A_TAB), 1);
}

// Values the program sets raise nothing, on any of these controls.
TEST_F(AccessibilityTest, ValuesSetByTheProgramStillRaiseNothing) {
    rte::SetCtrlVal(panel, A_SWITCH, 1);
    rte::SetCtrlVal(panel, A_NUM, 2.5);
    rte::SetCtrlVal(panel, A_TEXT, "abc");
    rte::SetCtrlVal(panel, A_COMBO, "delta");
    rte::SetCtrlVal(panel, A_RING, static_cast<unsigned short>(3));
    rte::SetCtrlVal(panel, A_NUM_IND, 9);
    rte::SetCtrlAttribute(panel, A_TEXT, rte::ATTR_MAX_ENTRY_LENGTH, 2); // cuts the text shown
    rte::Combo_InsertComboItem(panel, A_COMBO, 0, "first");
    rte::Combo_DeleteComboItem(panel, A_COMBO, 0, -1);
    rte::testing::ProcessPending();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(Shown(A_COMBO), "delta");
}

} // namespace
