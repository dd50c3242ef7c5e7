// The configuration panels as a user works them: sensor groups and what they show on the display
// panels, product parameters, output file and record mode.
#include "tests/common/AppFixture.h"

#include "config/ConfigFiles.h"
#include "config/ConfigPanels.h"
#include "display/ColourSpaces.h"
#include "recording/OutputFiles.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = rte::testing;

constexpr std::array<int, 3> kGroupSet = {SENSGROUPP_CSX, SENSGROUPP_CSY, SENSGROUPP_CSI};
constexpr std::array<int, 3> kDisplaySet = {PAGEPC4_SETVAL1, PAGEPC4_SETVAL2, PAGEPC4_SETVAL3};
constexpr std::array<int, 3> kDisplayPresent = {PAGEPC4_PRESVAL1, PAGEPC4_PRESVAL2, PAGEPC4_PRESVAL3};

constexpr std::array<int, 10> kParaInName = {
    OUTPUTP_PARAINNAME1, OUTPUTP_PARAINNAME2, OUTPUTP_PARAINNAME3, OUTPUTP_PARAINNAME4, OUTPUTP_PARAINNAME5,
    OUTPUTP_PARAINNAME6, OUTPUTP_PARAINNAME7, OUTPUTP_PARAINNAME8, OUTPUTP_PARAINNAME9, OUTPUTP_PARAINNAME10};

std::string SensorSection(int n, const std::string& body) {
    return "[Sensor " + std::to_string(n) + "]\n" + body + "\n";
}

class ConfigPanelsTest : public kxtest::AppTest {
  protected:
    // Starts the program, with this startup configuration when it is not empty.
    void StartWith(const std::string& startupFile = {}) {
        if (!startupFile.empty()) kxtest::WriteFile(dir / "StartupFile.cfg", startupFile);
        ASSERT_EQ(Start(), 0);
    }
    void Open(int popup) {
        rte::InstallPopup(popup);
        t::ProcessPending();
    }

    int Group(int n) { return ui::Panels().SENSGROUPP[std::size_t(n - 1)]; }
    int Pc4(int n) { return ui::Panels().PAGEPC4[std::size_t(n - 1)]; }
    int Pc8(int n) { return ui::Panels().PAGEPC8[std::size_t(n - 1)]; }

    static int Attr(int panel, int control, int attr) {
        int v = -1;
        rte::GetCtrlAttribute(panel, control, attr, &v);
        return v;
    }
    static int Visible(int panel, int control) { return Attr(panel, control, rte::ATTR_VISIBLE); }
    static int Dimmed(int panel, int control) { return Attr(panel, control, rte::ATTR_DIMMED); }
    static std::string Label(int panel, int control) {
        std::string v;
        rte::GetCtrlAttribute(panel, control, rte::ATTR_LABEL_TEXT, &v);
        return v;
    }
    static std::string Text(int panel, int control) { return rte::CtrlValue<std::string>(panel, control); }
    static int Int(int panel, int control) {
        int v = -1;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    static double Num(int panel, int control) { return rte::CtrlValue<double>(panel, control); }
    int Warnings() { return dialogs.count("ATTENTION!", config::kForbiddenSignsText); }
};

// What a loaded configuration shows: names, set values and labels on the display panels, and only
// the fields of enabled sensors, each with the link field of its protocol.
TEST_F(ConfigPanelsTest, StartupConfigurationReachesTheDisplayPanels) {
    StartWith(SensorSection(1, "Sensorname = \"Dryer\"\nSensor Enable = 1\nCommunication Protocol = 1\n"
                               "IP Address = \"10.0.0.7\"\nColor Space = 3\nFixed Setvalue = 1\n"
                               "Setvalue CSX = 20\nSetvalue CSY = 10\nSetvalue CSI = 50\n") +
              SensorSection(2, "Sensorname = \"Oven\"\nSensor Enable = 1\nCommunication Port = 4\n"
                               "Color Space = 0\nSetvalue CSX = 0.3125\n") +
              SensorSection(3, "Sensorname = \"Spare\"\nSensor Enable = 0\nCommunication Protocol = 1\n"));

    EXPECT_EQ(Text(Pc4(1), PAGEPC4_NAME), "Dryer");
    EXPECT_EQ(Text(Pc8(1), PAGEPC8_NAME), "Dryer");
    EXPECT_EQ(Text(Pc4(2), PAGEPC4_NAME), "Oven");
    EXPECT_EQ(Text(Pc8(3), PAGEPC8_NAME), "Spare");
    EXPECT_EQ(Text(Pc4(4), PAGEPC4_NAME), "Sensor 4");

    // Fixed set values: configured values, read-only, light grey. Others: taken over once at
    // initialisation, editable, white.
    const std::array<double, 3> fixed = {20.0, 10.0, 50.0};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Num(Pc4(1), kDisplaySet[k]), fixed[k]);
        EXPECT_EQ(Attr(Pc4(1), kDisplaySet[k], rte::ATTR_CTRL_MODE), rte::VAL_INDICATOR);
        EXPECT_EQ(Attr(Pc4(1), kDisplaySet[k], rte::ATTR_TEXT_BGCOLOR), 0xE0E0E0);
        EXPECT_EQ(Dimmed(Group(1), kGroupSet[k]), 0);
        EXPECT_EQ(Attr(Pc4(2), kDisplaySet[k], rte::ATTR_CTRL_MODE), rte::VAL_HOT);
        EXPECT_EQ(Attr(Pc4(2), kDisplaySet[k], rte::ATTR_TEXT_BGCOLOR), 0xFFFFFF);
        EXPECT_EQ(Dimmed(Group(2), kGroupSet[k]), 1);
    }
    EXPECT_EQ(Num(Pc4(2), PAGEPC4_SETVAL1), 0.3125);
    EXPECT_EQ(Label(Pc4(1), PAGEPC4_SETVAL2), "h*");
    EXPECT_EQ(Label(Pc4(2), PAGEPC4_PRESVAL3), "Y");
    EXPECT_EQ(config::Copies().sensor[0].colourSpace, 3);
    EXPECT_EQ(config::Copies().sensor[0].fixedSetValue, 1);

    // Link fields by protocol; the display shows the sensor's COM port or address.
    EXPECT_EQ(Visible(Pc4(1), PAGEPC4_IPADDR), 1);
    EXPECT_EQ(Visible(Pc4(1), PAGEPC4_COMPORT), 0);
    EXPECT_EQ(Text(Pc4(1), PAGEPC4_IPADDR), "10.0.0.7");
    EXPECT_EQ(Visible(Pc4(2), PAGEPC4_COMPORT), 1);
    EXPECT_EQ(Visible(Pc4(2), PAGEPC4_IPADDR), 0);
    EXPECT_EQ(Int(Pc4(2), PAGEPC4_COMPORT), 4);
    EXPECT_EQ(Visible(Group(2), SENSGROUPP_BAUDRATE), 1);
    EXPECT_EQ(Visible(Group(2), SENSGROUPP_PORTNUMBER), 0);
    for (int id : {PAGEPC4_COMPORT, PAGEPC4_IPADDR, PAGEPC4_DELTAE, PAGEPC4_TAB, PAGEPC4_STATUS})
        EXPECT_EQ(Visible(Pc4(3), id), 0) << id;
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_NAME), 1);
    EXPECT_EQ(Visible(Group(3), SENSGROUPP_IPADDRESS), 0);
    EXPECT_EQ(com232::Links().slots[2].comPort, 4);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ConfigPanelsTest, DisablingASensorHidesItsFieldsAndEnablingShowsTheLinkFieldOfItsProtocol) {
    StartWith(SensorSection(3, "Sensor Enable = 1\nCommunication Protocol = 1\n"));
    Open(ui::Panels().SENSCONFP);
    const int g = Group(3);
    const std::vector<int> groupFields = {
        SENSGROUPP_NAME, SENSGROUPP_COMSETTINGS, SENSGROUPP_COLORSPACE, SENSGROUPP_FIXEDSETVAL,
        SENSGROUPP_CSX,  SENSGROUPP_CSY,         SENSGROUPP_CSI,        SENSGROUPP_TOLERANCE};
    const std::vector<int> pc4Fields = {PAGEPC4_STATUS,   PAGEPC4_SETVAL1,  PAGEPC4_SETVAL2,  PAGEPC4_SETVAL3,
                                        PAGEPC4_PRESVAL1, PAGEPC4_PRESVAL2, PAGEPC4_PRESVAL3, PAGEPC4_DELTAE,
                                        PAGEPC4_COUNT,    PAGEPC4_TAB};
    const std::vector<int> pc8Fields = {PAGEPC8_DELTAE, PAGEPC8_COUNT, PAGEPC8_STATUS};
    // A failed connection left its indicators on.
    rte::SetCtrlAttribute(Pc4(3), PAGEPC4_FAILLED, rte::ATTR_VISIBLE, 1);
    rte::SetCtrlAttribute(Pc8(3), PAGEPC8_FAILLED, rte::ATTR_VISIBLE, 1);

    ASSERT_EQ(t::UserClick(g, SENSGROUPP_ENABLE), 0); // off
    ASSERT_EQ(Int(g, SENSGROUPP_ENABLE), 0);
    EXPECT_EQ(config::Copies().sensor[2].enabled, 0);
    for (int id : groupFields)
        EXPECT_EQ(Visible(g, id), 0) << id;
    for (int id : {SENSGROUPP_LABEL, SENSGROUPP_ENABLE, SENSGROUPP_PROTOCOL})
        EXPECT_EQ(Visible(g, id), 1) << id;
    for (int id : {SENSGROUPP_COMPORT, SENSGROUPP_BAUDRATE, SENSGROUPP_IPADDRESS, SENSGROUPP_PORTNUMBER})
        EXPECT_EQ(Visible(g, id), 0) << id;
    for (int id : pc4Fields)
        EXPECT_EQ(Visible(Pc4(3), id), 0) << id;
    for (int id : pc8Fields)
        EXPECT_EQ(Visible(Pc8(3), id), 0) << id;
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_FAILLED), 0);
    EXPECT_EQ(Visible(Pc8(3), PAGEPC8_FAILLED), 0);
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_NAME), 1);
    EXPECT_EQ(Visible(Pc8(3), PAGEPC8_NAME), 1);
    EXPECT_EQ(Visible(Pc4(2), PAGEPC4_TAB), 0) << "sensor 2 was never enabled";

    ASSERT_EQ(t::UserClick(g, SENSGROUPP_ENABLE), 0); // on again
    EXPECT_EQ(config::Copies().sensor[2].enabled, 1);
    for (int id : groupFields)
        EXPECT_EQ(Visible(g, id), 1) << id;
    for (int id : pc4Fields)
        EXPECT_EQ(Visible(Pc4(3), id), 1) << id;
    for (int id : pc8Fields)
        EXPECT_EQ(Visible(Pc8(3), id), 1) << id;
    EXPECT_EQ(Visible(g, SENSGROUPP_IPADDRESS), 1);
    EXPECT_EQ(Visible(g, SENSGROUPP_PORTNUMBER), 1);
    EXPECT_EQ(Visible(g, SENSGROUPP_COMPORT), 0);
    EXPECT_EQ(Visible(g, SENSGROUPP_BAUDRATE), 0);
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_IPADDR), 1);
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_COMPORT), 0);
    // The indicators are the sessions' business once the sensor takes part again.
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_FAILLED), 0);
}

TEST_F(ConfigPanelsTest, ColourSpaceRelabelsGroupAndDisplayAtOnceWithoutConvertingTheValues) {
    StartWith(SensorSection(2, "Sensor Enable = 1\nFixed Setvalue = 1\nSetvalue CSX = 3\nSetvalue CSY = 4\n"
                               "Setvalue CSI = 5\n"));
    Open(ui::Panels().SENSCONFP);
    for (int space : {3, 0, 2, 1}) {
        SCOPED_TRACE(space);
        ASSERT_EQ(t::UserSelectRingIndex(Group(2), SENSGROUPP_COLORSPACE, space), 0);
        const auto& labels = display::kColourSpaces[std::size_t(space)].labels;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Label(Group(2), kGroupSet[k]), labels[k]);
            EXPECT_EQ(Label(Pc4(2), kDisplaySet[k]), labels[k]);
            EXPECT_EQ(Label(Pc4(2), kDisplayPresent[k]), labels[k]);
            EXPECT_EQ(Num(Pc4(2), kDisplaySet[k]), 3.0 + double(k));
        }
        EXPECT_EQ(config::Copies().sensor[1].colourSpace, space);
        EXPECT_EQ(Label(Group(1), SENSGROUPP_CSX), "a*") << "other sensors keep theirs";
    }
}

TEST_F(ConfigPanelsTest, FixedSetValuesReachTheDisplayOnlyWhileFixed) {
    StartWith(SensorSection(1, "Sensor Enable = 1\nSetvalue CSX = 1\nSetvalue CSY = 2\nSetvalue CSI = 3\n"));
    Open(ui::Panels().SENSCONFP);
    const int g = Group(1);
    rte::SetCtrlVal(Pc4(1), PAGEPC4_SETVAL1, 40.0); // typed or taught on the display
    EXPECT_EQ(t::UserType(g, SENSGROUPP_CSX, "7"), -1) << "dimmed while not fixed";

    ASSERT_EQ(t::UserClick(g, SENSGROUPP_FIXEDSETVAL), 0); // on: the configured values, locked
    EXPECT_EQ(Num(Pc4(1), PAGEPC4_SETVAL1), 1.0);
    EXPECT_EQ(Num(Pc4(1), PAGEPC4_SETVAL3), 3.0);
    ASSERT_EQ(t::UserType(g, SENSGROUPP_CSX, "12.5"), 0);
    EXPECT_EQ(Num(Pc4(1), PAGEPC4_SETVAL1), 12.5);
    EXPECT_EQ(config::Copies().sensor[0].setX, 12.5);
    EXPECT_EQ(t::UserType(Pc4(1), PAGEPC4_SETVAL1, "9"), -1) << "read-only on the display";

    ASSERT_EQ(t::UserClick(g, SENSGROUPP_FIXEDSETVAL), 0); // off: the display keeps them, unlocked
    EXPECT_EQ(Num(Pc4(1), PAGEPC4_SETVAL1), 12.5);
    EXPECT_EQ(Dimmed(g, SENSGROUPP_CSX), 1);
    ASSERT_EQ(t::UserType(Pc4(1), PAGEPC4_SETVAL1, "9"), 0);
    ASSERT_EQ(t::UserType(g, SENSGROUPP_TOLERANCE, "2.5"), 0); // another edit leaves it alone
    EXPECT_EQ(Num(Pc4(1), PAGEPC4_SETVAL1), 9.0);
    EXPECT_EQ(config::Copies().sensor[0].tolerance, 2.5);
    EXPECT_EQ(config::Copies().sensor[0].fixedSetValue, 0);
}

TEST_F(ConfigPanelsTest, NameWithAForbiddenCharacterIsRefusedAndOthersReachBothDisplayPanels) {
    StartWith(SensorSection(2, "Sensor Enable = 1\nSensorname = \"Old\"\n") +
              SensorSection(5, "Sensor Enable = 1\n"));
    Open(ui::Panels().SENSCONFP);
    // Edited without a commit: the next accepted name copies all eight.
    rte::SetCtrlVal(Group(5), SENSGROUPP_NAME, "Quiet");

    ASSERT_EQ(t::UserType(Group(2), SENSGROUPP_NAME, "Line 2 inlet"), 0);
    EXPECT_EQ(Text(Pc4(2), PAGEPC4_NAME), "Line 2 inlet");
    EXPECT_EQ(Text(Pc8(2), PAGEPC8_NAME), "Line 2 inlet");
    EXPECT_EQ(Text(Pc4(5), PAGEPC4_NAME), "Quiet");
    EXPECT_EQ(Warnings(), 0);

    int warned = 0;
    for (char c : std::string("\\/:.*?\"<>|")) {
        const std::string name = std::string("bad") + c + "name";
        SCOPED_TRACE(name);
        ASSERT_EQ(t::UserType(Group(2), SENSGROUPP_NAME, name), 0);
        EXPECT_EQ(Warnings(), ++warned);
        EXPECT_EQ(Text(Group(2), SENSGROUPP_NAME), name) << "stays in the entry";
        EXPECT_EQ(Text(Pc4(2), PAGEPC4_NAME), "Line 2 inlet");
        EXPECT_EQ(Text(Pc8(2), PAGEPC8_NAME), "Line 2 inlet");
    }
}

TEST_F(ConfigPanelsTest, LoadedNameWithAForbiddenCharacterIsShownWithoutAWarning) {
    StartWith(SensorSection(4, "Sensor Enable = 1\nSensorname = \"v1.2\"\n"));
    EXPECT_EQ(Text(Pc4(4), PAGEPC4_NAME), "v1.2");
    EXPECT_EQ(Text(Pc8(4), PAGEPC8_NAME), "v1.2");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ConfigPanelsTest, DisabledProductParameterIsDimmedAndLeavesTheFileName) {
    StartWith("[Product Parameters]\nEnable Parameter 3 = 1\n\n[Output File Configuration]\n"
              "Save data to file = 1\nFilename Automatically = 1\nEnable Product Parameter 3 = 1\n"
              "Enable Product Parameter 4 = 1\n");
    // Parameter 4 is disabled: the start took it out of the file name.
    EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME4), 0);
    EXPECT_EQ(Dimmed(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME4), 1);
    EXPECT_EQ(Dimmed(ui::Panels().PRODPARAP, PRODPARAP_TEXT4), 1);
    EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME3), 1);

    Open(ui::Panels().PRODPARAP);
    ASSERT_EQ(t::UserClick(ui::Panels().PRODPARAP, PRODPARAP_ENABLE3), 0); // off
    EXPECT_EQ(config::Copies().prodParaEnabled[2], 0);
    EXPECT_EQ(Dimmed(ui::Panels().PRODPARAP, PRODPARAP_TEXT3), 1);
    EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME3), 0);
    EXPECT_EQ(Dimmed(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME3), 1);

    ASSERT_EQ(t::UserClick(ui::Panels().PRODPARAP, PRODPARAP_ENABLE3), 0); // on: undimmed, still off
    EXPECT_EQ(config::Copies().prodParaEnabled[2], 1);
    EXPECT_EQ(Dimmed(ui::Panels().PRODPARAP, PRODPARAP_TEXT3), 0);
    EXPECT_EQ(Dimmed(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME3), 0);
    EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_PARAINNAME3), 0);

    // A text with a forbidden character only draws the warning; it stays.
    ASSERT_EQ(t::UserType(ui::Panels().PRODPARAP, PRODPARAP_TEXT3, "Batch 7"), 0);
    EXPECT_EQ(Warnings(), 0);
    ASSERT_EQ(t::UserType(ui::Panels().PRODPARAP, PRODPARAP_TEXT3, "7/8"), 0);
    EXPECT_EQ(Warnings(), 1);
    EXPECT_EQ(Text(ui::Panels().PRODPARAP, PRODPARAP_TEXT3), "7/8");
}

TEST_F(ConfigPanelsTest, OutputPanelShowsWhatTheSaveAndNamingSwitchesAllow) {
    StartWith();
    const int p = ui::Panels().OUTPUTP;
    Open(p);
    auto names = [&] {
        int shown = 0;
        for (int id : kParaInName)
            shown += Visible(p, id);
        return shown;
    };
    // Save off (as started): only the save switch and DATA15, DATA16 remain.
    EXPECT_EQ(Int(p, OUTPUTP_SAVEDATA), 0);
    for (int id = OUTPUTP_SAVEDATA; id <= OUTPUTP_SAVEDATA16; ++id) {
        const bool stays = id == OUTPUTP_SAVEDATA || id == OUTPUTP_SAVEDATA15 || id == OUTPUTP_SAVEDATA16;
        EXPECT_EQ(Visible(p, id), stays ? 1 : 0) << id;
    }
    // Automatic naming while save is off: the file-name switches stay hidden.
    rte::SetCtrlVal(p, OUTPUTP_FILEAUTO, 0);
    config::EnaOutPathAuto();
    rte::SetCtrlVal(p, OUTPUTP_FILEAUTO, 1);
    config::EnaOutPathAuto();
    EXPECT_EQ(Int(p, OUTPUTP_FILEMANUAL), 0);
    EXPECT_EQ(names(), 0);

    ASSERT_EQ(t::UserClick(p, OUTPUTP_SAVEDATA), 0); // on
    EXPECT_EQ(config::Copies().saveDataToFile, 1);
    for (int id = OUTPUTP_SAVEDATA; id <= OUTPUTP_SAVEDATA16; ++id)
        EXPECT_EQ(Visible(p, id), 1) << id;

    ASSERT_EQ(t::UserClick(p, OUTPUTP_FILEAUTO), 0); // automatic off: manual on
    EXPECT_EQ(Int(p, OUTPUTP_FILEMANUAL), 1);
    EXPECT_EQ(names(), 0);
    ASSERT_EQ(t::UserClick(p, OUTPUTP_FILEMANUAL), 0); // manual off: automatic on
    EXPECT_EQ(Int(p, OUTPUTP_FILEAUTO), 1);
    EXPECT_EQ(names(), 10);
    ASSERT_EQ(t::UserClick(p, OUTPUTP_FILEMANUAL), 0); // manual on: automatic off
    EXPECT_EQ(Int(p, OUTPUTP_FILEAUTO), 0);
    EXPECT_EQ(names(), 0);

    ASSERT_EQ(t::UserClick(p, OUTPUTP_SAVEDATA), 0); // off again
    EXPECT_EQ(config::Copies().saveDataToFile, 0);
    EXPECT_EQ(Visible(p, OUTPUTP_FILEAUTO), 0);
    EXPECT_EQ(Visible(p, OUTPUTP_SAVEDATA15), 1);
}

TEST_F(ConfigPanelsTest, BothNamingSwitchesAlikeEndAsOneOfThem) {
    struct Case {
        int manual, automatic, wantManual, wantAutomatic;
    };
    StartWith();
    for (const Case& c : {Case{1, 1, 0, 1}, Case{0, 0, 1, 0}, Case{1, 0, 1, 0}, Case{0, 1, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.manual) + std::to_string(c.automatic));
        rte::SetCtrlVal(ui::Panels().OUTPUTP, OUTPUTP_FILEMANUAL, c.manual);
        rte::SetCtrlVal(ui::Panels().OUTPUTP, OUTPUTP_FILEAUTO, c.automatic);
        config::InitConfigurationPanel();
        EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_FILEMANUAL), c.wantManual);
        EXPECT_EQ(Int(ui::Panels().OUTPUTP, OUTPUTP_FILEAUTO), c.wantAutomatic);
    }
}

TEST_F(ConfigPanelsTest, DirectoryButtonSetsTheOutputDirectoryUnlessCancelledOrTooLong) {
    StartWith("[Output File Configuration]\nSave data to file = 1\n");
    const int p = ui::Panels().OUTPUTP;
    Open(p);
    const std::string chosen = (dir / "out").string();
    const std::string before = ui::Paths().currentPath.str();

    dialogs.dirAnswers = {"", std::string(300, 'd'), chosen};
    ASSERT_EQ(t::UserClick(p, OUTPUTP_SELDIR), 0); // cancelled
    EXPECT_EQ(Text(p, OUTPUTP_OUTDIR), "D:");
    EXPECT_EQ(ui::Paths().currentPath, before);
    ASSERT_EQ(t::UserClick(p, OUTPUTP_SELDIR), 0); // would be cut to another directory
    EXPECT_EQ(Text(p, OUTPUTP_OUTDIR), "D:");
    EXPECT_EQ(dialogs.count("ATTENTION!", "The path of the directory is too long."), 1);
    ASSERT_EQ(t::UserClick(p, OUTPUTP_SELDIR), 0);
    EXPECT_EQ(Text(p, OUTPUTP_OUTDIR), chosen);
    EXPECT_EQ(ui::Paths().currentPath, chosen);
    EXPECT_EQ(dialogs.count("Select Directory", ""), 3);
}

TEST_F(ConfigPanelsTest, RecordModeShowsTheIntervalAndCountItNeeds) {
    StartWith("[Record Mode Configuration]\nSelect data recording mode = 2\n");
    const int p = ui::Panels().RECCONFP;
    EXPECT_EQ(Visible(p, RECCONFP_INTERVAL), 0);
    EXPECT_EQ(Visible(p, RECCONFP_COUNT), 0);
    Open(p);
    struct Case {
        int mode, interval, count;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{2, 0, 0}, Case{1, 1, 0}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(t::UserSelectRingIndex(p, RECCONFP_MODE, c.mode), 0);
        EXPECT_EQ(Visible(p, RECCONFP_INTERVAL), c.interval);
        EXPECT_EQ(Visible(p, RECCONFP_COUNT), c.count);
    }
}

// Regression: a first start without a startup file named every sensor "Sensor", so a first
// run was refused for equal file names until all eight had been renamed.
TEST_F(ConfigPanelsTest, FirstStartWithoutStartupFileNamesEachSensorLikeItsLabel) {
    StartWith();
    for (int n = 1; n <= 8; ++n) {
        const std::string label = "Sensor " + std::to_string(n);
        EXPECT_EQ(Text(Group(n), SENSGROUPP_NAME), label);
        EXPECT_EQ(Text(Pc4(n), PAGEPC4_NAME), label);
        EXPECT_EQ(Text(Pc8(n), PAGEPC8_NAME), label);
    }
    // All eight enabled and saving: each gets a file of its own, and the run may go on.
    for (int n = 1; n <= 8; ++n)
        config::Copies().sensor[std::size_t(n - 1)].enabled = 1;
    config::Copies().saveDataToFile = 1;
    rte::SetCtrlVal(ui::Panels().OUTPUTP, OUTPUTP_OUTDIR, dir.string());
    EXPECT_EQ(recording::InitOutputPath(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Regression: the set values and the tolerance showed two decimals whatever the colour space
// (x = 0.3127 as "0.31", a tolerance of 0.005 as "0.01") while the display showed them right.
TEST_F(ConfigPanelsTest, SetValueAndToleranceDecimalsFollowTheColourSpaceAsOnTheDisplay) {
    StartWith(SensorSection(2, "Sensor Enable = 1\nColor Space = 0\nFixed Setvalue = 1\n"
                               "Setvalue CSX = 0.3127\nSetvalue CSY = 0.329\nSetvalue CSI = 45.5\n"
                               "delta E Tolerance = 0.005\n"));
    Open(ui::Panels().SENSCONFP);
    struct Case {
        int space;
        const char* x;
        const char* y;
        const char* i;
        const char* tolerance;
    };
    for (const Case& c :
         {Case{0, "0.3127", "0.3290", "45.50", "0.005"}, Case{1, "0.31", "0.33", "45.50", "0.01"},
          Case{0, "0.3127", "0.3290", "45.50", "0.005"}}) {
        SCOPED_TRACE(c.space);
        ASSERT_EQ(t::UserSelectRingIndex(Group(2), SENSGROUPP_COLORSPACE, c.space), 0);
        EXPECT_EQ(t::ShownText(Group(2), SENSGROUPP_CSX), c.x);
        EXPECT_EQ(t::ShownText(Group(2), SENSGROUPP_CSY), c.y);
        EXPECT_EQ(t::ShownText(Group(2), SENSGROUPP_CSI), c.i);
        EXPECT_EQ(t::ShownText(Group(2), SENSGROUPP_TOLERANCE), c.tolerance);
        EXPECT_EQ(t::ShownText(Pc4(2), PAGEPC4_SETVAL1), c.x) << "as the display shows it";
        EXPECT_EQ(t::ShownText(Pc4(2), PAGEPC4_SETVAL2), c.y);
        EXPECT_DOUBLE_EQ(Num(Group(2), SENSGROUPP_CSX), 0.3127) << "only the shown decimals change";
    }
}

// Regression: a colour space the selector does not offer (a file written by hand) kept the labels
// of the space before it while the decimals and delta E went by CIELAB. Now all go by CIELAB, and
// the value itself is kept.
TEST_F(ConfigPanelsTest, UnknownColourSpaceIsShownAsCielabAndKept) {
    StartWith(SensorSection(2, "Sensor Enable = 1\nColor Space = 0\nFixed Setvalue = 1\n"
                               "Setvalue CSX = 0.3127\n"));
    ASSERT_EQ(Label(Group(2), SENSGROUPP_CSX), "x");
    rte::SetCtrlVal(Group(2), SENSGROUPP_COLORSPACE, 7); // as a configuration load sets it
    config::InitConfVal(false);
    const std::array<const char*, 3> lab = {"a*", "b*", "L*"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Label(Group(2), kGroupSet[k]), lab[k]);
        EXPECT_EQ(Label(Pc4(2), kDisplaySet[k]), lab[k]);
        EXPECT_EQ(Label(Pc4(2), kDisplayPresent[k]), lab[k]);
    }
    EXPECT_EQ(t::ShownText(Group(2), SENSGROUPP_CSX), "0.31");
    EXPECT_EQ(t::ShownText(Pc4(2), PAGEPC4_SETVAL1), "0.31");
    EXPECT_EQ(config::Copies().sensor[1].colourSpace, 7);
    EXPECT_EQ(rte::CtrlValue<int>(Group(2), SENSGROUPP_COLORSPACE), 7);
}

// Regression: a name with a character 8-bit text cannot hold became '?' and was refused as if it
// held a forbidden sign.
TEST_F(ConfigPanelsTest, NameThatCannotBeStoredIsRefusedSayingWhy) {
    StartWith(SensorSection(2, "Sensor Enable = 1\nSensorname = \"Linie 2\"\n"));
    Open(ui::Panels().SENSCONFP);
    ASSERT_EQ(t::UserType(Group(2), SENSGROUPP_NAME, "Linie \xCE\xA9"), 0); // Greek capital omega
    EXPECT_EQ(Warnings(), 0) << "not a forbidden sign";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
    EXPECT_NE(dialogs.shown[0].text.find("\"\xCE\xA9\" cannot be stored"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_EQ(Text(Pc4(2), PAGEPC4_NAME), "Linie 2");
    EXPECT_EQ(Text(Pc8(2), PAGEPC8_NAME), "Linie 2");

    // Western European letters are 8-bit text and pass.
    dialogs.shown.clear();
    ASSERT_EQ(t::UserType(Group(2), SENSGROUPP_NAME,
                          "Pr\xC3\xBC"
                          "fung"),
              0); // "Prüfung"
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Text(Pc4(2), PAGEPC4_NAME), "Pr\xFC"
                                          "fung");

    // A product parameter text is warned about the same way.
    Open(ui::Panels().PRODPARAP);
    ASSERT_EQ(t::UserClick(ui::Panels().PRODPARAP, PRODPARAP_ENABLE1), 0);
    ASSERT_EQ(t::UserType(ui::Panels().PRODPARAP, PRODPARAP_TEXT1,
                          "\xE2\x82\xAC"
                          "5"),
              0); // the euro sign
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("cannot be stored"), std::string::npos);
}

// Regression: a name with a line end, a tab or another control character (a configuration file
// can hold them as escapes) went into output file names and broke the header's lines. Such names
// are refused where forbidden signs are, each with a message that says so.
TEST_F(ConfigPanelsTest, ControlCharactersInNamesAreRefusedAtRecordingStart) {
    struct Case {
        const char* what;
        std::string config;
        bool sensorName; // refused by the output naming, else by the parameter step
        std::string expected;
    };
    const std::string save = "[Output File Configuration]\nSave data to file = 1\n\n";
    const Case cases[] = {
        {"tab in a sensor name", SensorSection(1, "Sensor Enable = 1\nSensorname = \"Line\\t1\"\n") + save,
         true, "The name of Sensor 1 holds a control character"},
        {"line feed in a sensor name", SensorSection(3, "Sensor Enable = 1\nSensorname = \"A\\nB\"\n") + save,
         true, "The name of Sensor 3 holds a control character"},
        {"other control in a sensor name",
         SensorSection(2, "Sensor Enable = 1\nSensorname = \"A\\x01\"\n") + save, true,
         "The name of Sensor 2 holds a control character"},
        {"CR LF in parameter 1",
         "[Product Parameters]\nEnable Parameter 1 = 1\nParameter 1 = \"B\\r\\n17\"\n\n", false,
         "Don't use control characters (line breaks, tabs and the like) for Parameter 1"},
        {"line feed in the name of parameter 6",
         "[Product Parameters]\nEnable Parameter 6 = 1\nParameter 6 = \"Shift\\nA\"\n\n", false,
         "Don't use control characters (line breaks, tabs and the like) for Parameter 6"},
    };
    StartWith();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded as the File menu does; every value the file lacks takes its default.
        kxtest::WriteFile(dir / "case.cfg", c.config);
        ui::Paths().currentPath = (dir / "case.cfg").string();
        config::LoadConfigurationFileFromDisk();
        config::InitConfigurationPanel();
        dialogs.shown.clear();
        if (c.sensorName)
            EXPECT_EQ(recording::InitOutputPath(), -1);
        else
            EXPECT_EQ(recording::InitProductParameters(), 0);
        ASSERT_EQ(dialogs.shown.size(), 1u) << "no prompt either";
        EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
        EXPECT_EQ(dialogs.shown[0].text.rfind(c.expected, 0), 0u) << dialogs.shown[0].text;
    }
}

} // namespace
