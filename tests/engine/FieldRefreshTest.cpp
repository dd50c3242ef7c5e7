// Numeric and text indicators take new values at once but refresh their text and colours at most
// ten times a second; editable numerics refresh at once; a panel picture shows the values as they stand.
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h> // mkdtemp

namespace {

int NoCb(int, int, int, void*, int, int) {
    return 0;
}
int NoPanelCb(int, int, void*, int, int) {
    return 0;
}
void NoMenuCb(int, int, void*, int) {}

constexpr int T_BUTTON = 2, T_NUM = 3, T_IND = 7, T_STATUS = 9;

class FieldRefreshTest : public ::testing::Test {
  protected:
    int panel = 0;
    void SetUp() override {
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(KX_FIXTURES "/engine");
        rte::RegisterPanelCallback("TestPanelCb", NoPanelCb);
        rte::RegisterCtrlCallback("TestCtrlCb", NoCb);
        rte::RegisterMenuCallback("TestMenuCb", NoMenuCb);
        panel = rte::LoadPanel(0, "Test.uir", 1);
        ASSERT_GT(panel, 0) << rte::LastLoadError();
        rte::DisplayPanel(panel);
        rte::testing::ProcessPending();
    }
    void TearDown() override { rte::CloseEngine(); }

    QLineEdit* Edit(int control) { return rte::detail::FindCtrl(panel, control)->edit; }

    // Runs the event loop until the field shows `text`, for two seconds at most.
    bool ShowsWithin(int control, const QString& text) {
        const double t0 = rte::Timer();
        while (Edit(control)->text() != text && rte::Timer() - t0 < 2.0)
            rte::ProcessSystemEvents();
        return Edit(control)->text() == text;
    }
};

TEST_F(FieldRefreshTest, IndicatorTakesEveryValueAtOnceAndShowsTheLast) {
    for (int v = 1; v <= 500; ++v)
        rte::SetCtrlVal(panel, T_IND, v);
    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_TEXT_BGCOLOR, rte::VAL_RED);
    int value = 0, colour = 0;
    rte::GetCtrlVal(panel, T_IND, &value);
    rte::GetCtrlAttribute(panel, T_IND, rte::ATTR_TEXT_BGCOLOR, &colour);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(colour, rte::VAL_RED);

    EXPECT_TRUE(ShowsWithin(T_IND, "500"));
    EXPECT_EQ(Edit(T_IND)->palette().color(QPalette::Base), QColor(0xFF, 0x00, 0x00));

    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_TEXT_BGCOLOR, rte::VAL_TRANSPARENT);
    rte::SetCtrlVal(panel, T_IND, 7);
    EXPECT_TRUE(ShowsWithin(T_IND, "7"));
    EXPECT_NE(Edit(T_IND)->palette().color(QPalette::Base), QColor(0xFF, 0x00, 0x00));
}

// Statistics lines change a few times a second per sensor: a text indicator, too, takes each text
// at once and shows the last one at the next refresh.
TEST_F(FieldRefreshTest, TextIndicatorTakesEveryTextAtOnceAndShowsTheLast) {
    for (int v = 1; v <= 500; ++v)
        rte::SetCtrlVal(panel, T_STATUS, "Mean " + std::to_string(v));
    EXPECT_EQ(rte::CtrlValue<std::string>(panel, T_STATUS), "Mean 500");
    EXPECT_TRUE(ShowsWithin(T_STATUS, "Mean 500"));
    EXPECT_EQ(rte::testing::ShownText(panel, T_STATUS), "Mean 500");
}

// The frame and fill of a field are drawn once per look and copied afterwards: each look (colour,
// dimmed or not) must still be the one Fusion draws, never a copy made for another look.
TEST_F(FieldRefreshTest, FieldFrameCopiedLooksAsFusionDrawsIt) {
    QLineEdit* e = Edit(T_IND);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    auto maxDifference = [&] {
        const QImage copied = e->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        e->setStyle(fusion.get());
        const QImage drawn = e->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        e->setStyle(nullptr);
        int worst = copied.size() == drawn.size() ? 0 : 255;
        for (int y = 0; worst < 255 && y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = copied.pixel(x, y), b = drawn.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        return worst;
    };
    auto inside = [&] { return e->grab().toImage().pixelColor(3, e->height() / 2); };
    e->grab(); // the copy of the plain look is made
    EXPECT_LE(maxDifference(), 2);

    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_TEXT_BGCOLOR, rte::VAL_RED);
    rte::SetCtrlVal(panel, T_IND, 5);
    ASSERT_TRUE(ShowsWithin(T_IND, "5"));
    EXPECT_EQ(inside(), QColor(0xFF, 0x00, 0x00));
    EXPECT_LE(maxDifference(), 2);

    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_DIMMED, 1);
    EXPECT_EQ(inside(), QColor(0xEC, 0xEC, 0xEC)); // a dimmed field looks dimmed
    EXPECT_LE(maxDifference(), 2);

    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_DIMMED, 0);
    EXPECT_EQ(inside(), QColor(0xFF, 0x00, 0x00));
    rte::SetCtrlAttribute(panel, T_IND, rte::ATTR_TEXT_BGCOLOR, rte::VAL_TRANSPARENT);
    rte::SetCtrlVal(panel, T_IND, 6);
    ASSERT_TRUE(ShowsWithin(T_IND, "6"));
    EXPECT_NE(inside(), QColor(0xFF, 0x00, 0x00));
    EXPECT_LE(maxDifference(), 2);
}

TEST_F(FieldRefreshTest, PanelPictureShowsTheValuesAsTheyStand) {
    rte::SetCtrlVal(panel, T_IND, 1);
    ASSERT_TRUE(ShowsWithin(T_IND, "1"));
    rte::SetCtrlVal(panel, T_IND, 777); // within the refresh interval of the last one
    std::string dir = (std::filesystem::temp_directory_path() / "kx-field-refresh-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    ASSERT_EQ(rte::testing::SavePanelImage(panel, dir + "/panel.png"), 0);
    EXPECT_EQ(Edit(T_IND)->text(), "777");
    std::filesystem::remove_all(dir);
}

TEST_F(FieldRefreshTest, EditableNumericShowsAtOnceAndPrecisionApplies) {
    rte::SetCtrlVal(panel, T_NUM, 2.5);
    EXPECT_EQ(Edit(T_NUM)->text(), "2.500");
    EXPECT_EQ(rte::SetCtrlAttribute(panel, T_NUM, rte::ATTR_PRECISION, 1), 0);
    EXPECT_EQ(Edit(T_NUM)->text(), "2.5");
    int digits = -1;
    rte::GetCtrlAttribute(panel, T_NUM, rte::ATTR_PRECISION, &digits);
    EXPECT_EQ(digits, 1);
    EXPECT_EQ(rte::SetCtrlAttribute(panel, T_NUM, rte::ATTR_PRECISION, -1), -1);
    EXPECT_EQ(rte::SetCtrlAttribute(panel, T_NUM, rte::ATTR_PRECISION, 16), -1);
    EXPECT_EQ(rte::SetCtrlAttribute(panel, T_BUTTON, rte::ATTR_PRECISION, 2), -1);
}

} // namespace
