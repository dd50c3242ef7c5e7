// The toolbox's masked entry: one '*' per typed character, a bound, the typed text given back,
// keyboard focus and a password role for screen readers. And the toolbox's random numbers.
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "engine/Toolbox.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

// Control id of the text entry on the panel loaded from Test.uir. It must match that file, where
// id 3 is a numeric.
constexpr int T_TEXT = 4;

int NoOpCtrl(int, int, int, void*, int, int) {
    return 0;
}
int NoOpPanel(int, int, void*, int, int) {
    return 0;
}
void NoOpMenu(int, int, void*, int) {}

class PasswordCtrlTest : public ::testing::Test {
  protected:
    int panel = 0;
    // Runs before each test, so each one gets a newly loaded panel whose text entry is not yet
    // converted. The callbacks are registered by name before the panel is loaded.
    void SetUp() override {
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(KX_FIXTURES "/engine");
        rte::RegisterPanelCallback("TestPanelCb", NoOpPanel);
        rte::RegisterCtrlCallback("TestCtrlCb", NoOpCtrl);
        rte::RegisterMenuCallback("TestMenuCb", NoOpMenu);
        panel = rte::LoadPanel(0, "Test.uir", 1);
        ASSERT_GT(panel, 0) << rte::LastLoadError();
        rte::DisplayPanel(panel);
        rte::testing::ProcessPending();
    }
    void TearDown() override { rte::CloseEngine(); }

    // Finds the entry by its echo mode among all widgets of the application, so it returns null
    // until a text entry has been converted. The first match wins, which is enough while a test
    // converts only one.
    QLineEdit* MaskedEdit() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* e = qobject_cast<QLineEdit*>(w); e && e->echoMode() == QLineEdit::Password) return e;
        return nullptr;
    }
    // The return code is dropped: a failed read may look like an empty entry.
    std::string Value() {
        std::string v;
        rte::PasswordCtrl_GetAttribute(panel, T_TEXT, rte::ATTR_PASSWORD_VAL, &v);
        return v;
    }
};

TEST_F(PasswordCtrlTest, ShowsAStarPerCharacterTakesTwentyAndGivesBackTheText) {
    EXPECT_EQ(rte::PasswordCtrl_ConvertFromString(panel, T_TEXT), T_TEXT);
    ASSERT_EQ(rte::PasswordCtrl_SetAttribute(panel, T_TEXT, rte::ATTR_PASSWORD_MAX_LENGTH, 20), 0);
    QLineEdit* e = MaskedEdit();
    ASSERT_NE(e, nullptr);

    // With the bound of 20, the last two characters, q and r, are refused and the first 20 stay as
    // typed.
    ASSERT_EQ(rte::testing::UserType(panel, T_TEXT, "Abc def~ghij{klmn}opqr"), 0); // 22 typed
    EXPECT_EQ(Value(), "Abc def~ghij{klmn}op");
    EXPECT_EQ(e->displayText(), QString(20, QChar('*')));
    EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int('*'));
    int mask = 0;
    rte::PasswordCtrl_GetAttribute(panel, T_TEXT, rte::ATTR_PASSWORD_MASK_CHARACTER, &mask);
    EXPECT_EQ(mask, int('*'));

    // Reachable by the keyboard and announced as a password field.
    EXPECT_TRUE(e->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(e);
    ASSERT_NE(acc, nullptr);
    EXPECT_TRUE(acc->state().passwordEdit);
    // A screen reader must not be handed the typed text.
    EXPECT_NE(acc->text(QAccessible::Value), QStringLiteral("Abc def~ghij{klmn}op"));

    ASSERT_EQ(rte::PasswordCtrl_SetAttribute(panel, T_TEXT, rte::ATTR_PASSWORD_VAL, ""), 0);
    EXPECT_EQ(Value(), "");
    EXPECT_EQ(e->displayText(), QString());
}

TEST_F(PasswordCtrlTest, OnlyTextEntriesConvert) {
    EXPECT_EQ(rte::PasswordCtrl_ConvertFromString(panel, 3), -1); // a numeric
    // T_TEXT is a text entry, but this test never converted it, so the password calls refuse it.
    EXPECT_EQ(rte::PasswordCtrl_SetAttribute(panel, T_TEXT, rte::ATTR_PASSWORD_VAL, "x"),
              -1); // not converted
}

TEST(ToolboxRandom, StaysInItsHalfOpenRangeAndRepeatsForOneSeed) {
    rte::SetRandomSeed(12345);
    // The 10000 draws below move the generator on, so only reseeding can bring this value back.
    double first = rte::Random(33, 126);
    for (int i = 0; i < 10000; ++i) {
        double v = rte::Random(0, 19);
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 19.0);
    }
    rte::SetRandomSeed(12345);
    EXPECT_EQ(rte::Random(33, 126), first);
    rte::SetRandomSeed(0);
    // The wide range makes it very unlikely that two different seeds give the same first value by
    // chance.
    double a = rte::Random(0, 1e9);
    rte::SetRandomSeed(0);
    EXPECT_NE(rte::Random(0, 1e9), a); // seeded anew from the system, not from a constant
}

} // namespace
