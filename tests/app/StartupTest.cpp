// Start-up: the panel tree, the first arrangement, the first view, window restore and the end.
#include "tests/common/AppFixture.h"

#include "ui/MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/wait.h>

namespace {

using kxtest::AppTest;
using namespace ui;
namespace t = rte::testing;

// Follows the tree downwards by asking panels for their parent handle; a parent of 0 marks a
// top-level window. The second half relies on the engine giving out rising handles, so comparing
// two handles tells which panel was loaded first.
TEST_F(AppTest, PanelTreeFollowsTheLoadingOrder) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    EXPECT_EQ(rte::GetPanelParent(a.MAINP), 0);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(rte::GetPanelParent(a.PAGEP[v]), a.MAINP);
    for (int i = 0; i < 8; ++i) {
        // Sensors 1 to 4 lie on the first page and 5 to 8 on the second: i = 3 gives PAGEP[0], i =
        // 4 gives PAGEP[1]. The third page carries the small panels of all eight.
        EXPECT_EQ(rte::GetPanelParent(a.PAGEPC4[i]), a.PAGEP[i < 4 ? 0 : 1]) << i;
        EXPECT_EQ(rte::GetPanelParent(a.PAGEPC8[i]), a.PAGEP[2]) << i;
        EXPECT_EQ(rte::GetPanelParent(a.SENSGROUPP[i]), a.SENSCONFP) << i;
        for (int p = 0; p < 3; ++p) EXPECT_EQ(rte::GetPanelParent(a.chartPages[i][p]), a.PAGEPC4[i]);
    }
    for (int top : {a.SENSCONFP, a.PRODPARAP, a.OUTPUTP, a.RECCONFP, a.COMCONFP, a.PASSWORDP, a.CHANGEPWP})
        EXPECT_EQ(rte::GetPanelParent(top), 0);
    // Handles are given in loading order.
    EXPECT_LT(a.MAINP, a.PAGEP[0]);
    // From here the last panel of one group is compared with the first of the next. That fixes the
    // order of the groups; the order inside a group is not tested.
    EXPECT_LT(a.PAGEP[2], a.PAGEPC4[0]);
    EXPECT_LT(a.PAGEPC4[7], a.PAGEPC8[0]);
    EXPECT_LT(a.PAGEPC8[7], a.SENSCONFP);
    EXPECT_LT(a.SENSGROUPP[7], a.PRODPARAP);
    EXPECT_LT(a.PRODPARAP, a.OUTPUTP);
    EXPECT_LT(a.OUTPUTP, a.RECCONFP);
    EXPECT_LT(a.RECCONFP, a.COMCONFP);
    EXPECT_LT(a.COMCONFP, a.PASSWORDP);
    EXPECT_LT(a.PASSWORDP, a.CHANGEPWP);
    EXPECT_GT(a.menuBar, 0);
    int res = 0;
    // Two different panels both report resource number 1, so that number does not identify a panel
    // across the program; only its handle does.
    rte::GetPanelAttribute(a.COMCONFP, rte::ATTR_PANEL_RESOURCE, &res);
    EXPECT_EQ(res, 1);
    rte::GetPanelAttribute(a.CHANGEPWP, rte::ATTR_PANEL_RESOURCE, &res);
    EXPECT_EQ(res, 1);
}

TEST_F(AppTest, PanelsTakeTheirFirstArrangement) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    std::string title;
    rte::GetPanelAttribute(a.MAINP, rte::ATTR_TITLE, &title);
    EXPECT_EQ(title, "KALORIX Monitoring V1.0");
    auto g = t::PanelGeometry(a.MAINP);
    // The restore test below expects the same 790 by 548, so a new window size has to be changed
    // in both tests.
    EXPECT_EQ(g.width, 790);
    EXPECT_EQ(g.height, 548);
    for (int v = 0; v < 3; ++v) {
        auto pg = t::PanelGeometry(a.PAGEP[v]);
        EXPECT_EQ(pg.top, 22);
        EXPECT_EQ(pg.left, 0);
    }
    // The four cells of a page, row by row. Sensors 5 to 8 reuse them through i % 4 because they
    // have a page of their own: i = 6 takes entry 2, top 264 and left 2.
    const int c4Top[] = {2, 2, 264, 264}, c4Left[] = {2, 396, 2, 396};
    for (int i = 0; i < 8; ++i) {
        auto c4 = t::PanelGeometry(a.PAGEPC4[i]);
        EXPECT_EQ(c4.top, c4Top[i % 4]) << i;
        EXPECT_EQ(c4.left, c4Left[i % 4]) << i;
        auto c8 = t::PanelGeometry(a.PAGEPC8[i]);
        // Two columns filled row by row, with i / 2 as the row and i % 2 as the column. For i = 5
        // that is row 2, so top 2 + 262 = 264 and left 396.
        EXPECT_EQ(c8.top, 2 + 131 * (i / 2)) << i;
        EXPECT_EQ(c8.left, i % 2 ? 396 : 2) << i;
        auto sg = t::PanelGeometry(a.SENSGROUPP[i]);
        EXPECT_EQ(sg.top, 2 + 136 * (i / 2)) << i;
        EXPECT_EQ(sg.left, i % 2 ? 396 : 2) << i;
        // Each panel fits its cell.
        EXPECT_LE(c4.width, 394);
        // The limits are the distances between neighbouring cells (396 - 2, 264 - 2, and the row
        // steps 131 and 136). A panel larger than that would cover part of the next one.
        EXPECT_LE(c4.height, 262);
        EXPECT_LE(c8.height, 131);
        EXPECT_LE(sg.height, 136);

        std::string label;
        rte::GetCtrlVal(a.SENSGROUPP[i], SENSGROUPP_LABEL, &label);
        EXPECT_EQ(label, "Sensor " + std::to_string(i + 1));
        // The second four sensors are marked by a yellow name field, from i = 4 on; the same rule
        // must hold on the configuration group and on both display panels.
        int yellow = i >= 4 ? rte::VAL_LT_YELLOW : rte::VAL_TRANSPARENT;
        int bg = 0;
        rte::GetCtrlAttribute(a.SENSGROUPP[i], SENSGROUPP_LABEL, rte::ATTR_TEXT_BGCOLOR, &bg);
        EXPECT_EQ(bg, yellow) << "group " << i + 1;
        rte::GetCtrlAttribute(a.PAGEPC4[i], PAGEPC4_NAME, rte::ATTR_TEXT_BGCOLOR, &bg);
        EXPECT_EQ(bg, yellow) << "PAGEPC4 " << i + 1;
        rte::GetCtrlAttribute(a.PAGEPC8[i], PAGEPC8_NAME, rte::ATTR_TEXT_BGCOLOR, &bg);
        EXPECT_EQ(bg, yellow) << "PAGEPC8 " << i + 1;
    }
}

TEST_F(AppTest, StartsWithSensorsOneToFourAndNothingElseOpen) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    ui::ProgramPaths& paths = ui::Paths();
    EXPECT_TRUE(t::PanelGeometry(a.MAINP).shown);
    EXPECT_TRUE(t::PanelGeometry(a.PAGEP[0]).shown);
    EXPECT_FALSE(t::PanelGeometry(a.PAGEP[1]).shown);
    EXPECT_FALSE(t::PanelGeometry(a.PAGEP[2]).shown);
    EXPECT_TRUE(t::PanelGeometry(a.PAGEPC4[0]).shown);
    for (int dlg : {a.SENSCONFP, a.PRODPARAP, a.OUTPUTP, a.RECCONFP, a.COMCONFP, a.PASSWORDP, a.CHANGEPWP})
        EXPECT_FALSE(t::PanelGeometry(dlg).shown);
    EXPECT_TRUE(dialogs.shown.empty()) << "no message at a start without a startup file";
    // Starts at 1, the opposite of what is expected, so a query that leaves it untouched fails the
    // test.
    int enabled = 1;
    rte::GetCtrlAttribute(a.MAINP, MAINP_TIMER, rte::ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "the recording timer waits for a run";
    int dimmed = 0;
    for (int item : {MENU_DATAREC_PAUSE, MENU_DATAREC_CONTINUE, MENU_DATAREC_STOP}) {
        rte::GetMenuBarAttribute(a.menuBar, item, rte::ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 1) << item;
    }
    EXPECT_EQ(com232::Links().slots[0].comPort, 1);
    EXPECT_EQ(com232::Links().slots[0].baudIndex, 4);
    // The expected paths are built on the directory the engine reports, so the comparison does not
    // depend on how the test itself spells that directory.
    std::string dirNow;
    rte::GetProjectDir(&dirNow);
    EXPECT_EQ(paths.projectDir.str(), dirNow);
    EXPECT_EQ(paths.panelSettingsPath.str(), dirNow + "/PanelSettings.cfg");
    EXPECT_EQ(paths.currentPath.str(), dirNow + "/StartupFile.cfg");
}

TEST_F(AppTest, ViewMenuShowsOnlyTheLastChosenView) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    struct Step {
        // The first step leaves the view shown at the start, so it cannot pass without a change.
        // The view of all sensors comes twice, reached once from each of the other two.
        int item, shown;
    } steps[] = {{MENU_VIEW_SENS58, 1}, {MENU_VIEW_ALL, 2}, {MENU_VIEW_SENS14, 0}, {MENU_VIEW_ALL, 2}};
    for (const auto& st : steps) {
        ASSERT_EQ(t::UserChooseMenuItem(a.menuBar, st.item), 0);
        // Checks the hidden pages as well as the shown one: exactly one of the three may be
        // visible after a choice.
        for (int v = 0; v < 3; ++v) EXPECT_EQ(t::PanelGeometry(a.PAGEP[v]).shown, v == st.shown) << st.item;
    }
    // Sensor 5 top left and sensor 8 bottom right of its view; sensor 7 in the fourth row, left.
    EXPECT_EQ(t::PanelGeometry(a.PAGEPC8[6]).top, 2 + 131 * 3);
    EXPECT_EQ(t::PanelGeometry(a.PAGEPC8[6]).left, 2);
}

TEST_F(AppTest, RightDoubleClickRestoresTheWindowCentred) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    int sw = 0, sh = 0;
    rte::GetPanelAttribute(a.MAINP, rte::ATTR_SCREEN_WIDTH, &sw);
    rte::GetPanelAttribute(a.MAINP, rte::ATTR_SCREEN_HEIGHT, &sh);
    // The click must work on the main window, on a page inside it and on a sensor panel inside
    // that page. The window is moved and shrunk anew in each pass, otherwise a later pass would
    // succeed on the result of the one before.
    for (int panel : {a.MAINP, a.PAGEP[0], a.PAGEPC4[1]}) {
        rte::SetPanelPos(a.MAINP, 5, 7);
        rte::SetPanelSize(a.MAINP, 300, 400);
        t::ProcessPending();
        ASSERT_EQ(t::UserRightDoubleClickPanel(panel), 0);
        auto g = t::PanelGeometry(a.MAINP);
        EXPECT_EQ(g.width, 790) << panel;
        EXPECT_EQ(g.height, 548) << panel;
        // Centred, but never beyond the left or top edge: a screen 1280 wide gives (1280 - 790) /
        // 2 = 245, one 640 wide gives -75 and therefore 0.
        EXPECT_EQ(g.left, std::max(0, (sw - 790) / 2)) << panel;
        EXPECT_EQ(g.top, std::max(0, (sh - 548) / 2)) << panel;
    }
    // Also from a display panel of the view of all sensors.
    t::UserChooseMenuItem(a.menuBar, MENU_VIEW_ALL);
    rte::SetPanelSize(a.MAINP, 300, 400);
    ASSERT_EQ(t::UserRightDoubleClickPanel(a.PAGEPC8[5]), 0);
    EXPECT_EQ(t::PanelGeometry(a.MAINP).width, 790);
}

TEST_F(AppTest, ClosingTheMainWindowEndsTheLoopWithZero) {
    ASSERT_EQ(Start(), 0);
    // No run is started here; the flag is set by hand to see that closing the window clears it.
    recording::Run().recordingActive = 1;
    rte::testing::UserClosePanel(ui::Panels().MAINP);
    EXPECT_EQ(recording::Run().recordingActive, 0) << "a running recording hears of the end";
    // The window is closed before the loop is entered, so the request to quit has to be kept until
    // the loop runs and then end it with 0.
    EXPECT_EQ(RunUserInterface("the quit that closing the main window asks for"), 0);
    core::EndProgram();
}

TEST_F(AppTest, ConfigureMenuOpensModalDialogsAndTheirCloseBoxRemindsToSave) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    struct Case {
        int item, panel;
    } cases[] = {{MENU_CONFIGURE_SENSORS, a.SENSCONFP},
                 {MENU_CONFIGURE_PRODPARA, a.PRODPARAP},
                 {MENU_CONFIGURE_OUTPUT, a.OUTPUTP},
                 {MENU_CONFIGURE_RECMODE, a.RECCONFP}};
    for (const auto& c : cases) {
        // Forgets the reminder of the previous dialog, so that the count of 1 below belongs to
        // this dialog alone.
        dialogs.shown.clear();
        ASSERT_EQ(t::UserChooseMenuItem(a.menuBar, c.item), 0);
        // Checked while the dialog is still open, since closing it takes it off the screen again.
        EXPECT_EQ(t::TopmostPopup(), c.panel);
        t::UserClosePanel(c.panel);
        EXPECT_EQ(dialogs.count("INFO!",
                                "Configuration datas have been recognised. \nDo not forget to save the configurations to file."),
                  1);
        EXPECT_FALSE(t::PanelGeometry(c.panel).shown);
    }
}

TEST_F(AppTest, DamagedPanelFileStopsTheStart) {
    kxtest::WriteFile(dir / "KalorixMonitoringConfV10.uir", "panel X res=1 width=1 height=1\n");
    // Capturing has to begin before the start, as the message is written to stderr during it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Start(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("KalorixMonitoringConfV10.uir"), std::string::npos) << err;
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    EXPECT_FALSE(t::PanelGeometry(ui::Panels().MAINP).shown) << "nothing is shown";
}

// The real program in a directory of its own: a missing panel file ends it with -1.
TEST(Program, MissingPanelFileExitsWithMinusOneAndOneLine) {
    auto dir = kxtest::MakeTempDir("prog");
    // With an empty path the copies below would land in the current directory, so the test stops
    // here.
    ASSERT_FALSE(dir.empty());
    std::filesystem::copy_file(KX_PROGRAM, dir / "KalorixMonitoring");
    // Two panel files are copied and KalorixMonitoringPWCtrlV10.uir is left out on purpose; it is
    // the one the message must name.
    std::filesystem::copy_file(std::filesystem::path(KX_PANEL_DIR) / "KalorixMonitoringV10.uir",
                               dir / "KalorixMonitoringV10.uir");
    std::filesystem::copy_file(std::filesystem::path(KX_PANEL_DIR) / "KalorixMonitoringConfV10.uir",
                               dir / "KalorixMonitoringConfV10.uir");
    // The program runs from inside its directory, and Qt's offscreen platform lets it start
    // without a display. Its stderr goes to a file there, to be read after it has ended.
    std::string cmd = "cd '" + dir.string() + "' && QT_QPA_PLATFORM=offscreen ./KalorixMonitoring 2>stderr.txt";
    int status = std::system(cmd.c_str());
    // The exit status can only be read from a process that ended by itself, so this comes before
    // WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    // Only the low eight bits of an exit code reach the parent, so -1 arrives as 255.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    std::string err = kxtest::ReadFile(dir / "stderr.txt");
    // Qt may add its own notes; ours is the line naming the file.
    EXPECT_NE(err.find("KalorixMonitoringPWCtrlV10.uir: cannot be read"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

TEST_F(AppTest, DialogsHaveTitlesAndControlsHaveAccessibleNames) {
    ASSERT_EQ(Start(), 0);
    ui::PanelHandles& a = ui::Panels();
    std::set<std::string> titles;
    for (int dlg : {a.SENSCONFP, a.PRODPARAP, a.OUTPUTP, a.RECCONFP, a.COMCONFP, a.PASSWORDP, a.CHANGEPWP}) {
        std::string title;
        rte::GetPanelAttribute(dlg, rte::ATTR_TITLE, &title);
        EXPECT_FALSE(title.empty());
        titles.insert(title);
    }
    // A set drops duplicates, so seven entries for seven dialogs mean that no two share a title.
    EXPECT_EQ(titles.size(), 7u) << "each dialog says what it is";
    // Screen readers name a field by its label, also where the label stands above a column.
    EXPECT_EQ(rte::testing::AccessibleName(a.PAGEPC4[0], ui::PAGEPC4_DELTAE), "ΔE");
    EXPECT_EQ(rte::testing::AccessibleName(a.SENSGROUPP[0], ui::SENSGROUPP_NAME), "Name");
    EXPECT_EQ(rte::testing::AccessibleName(a.OUTPUTP, ui::OUTPUTP_SAVEDATA), "Save data to file");
}

} // namespace
