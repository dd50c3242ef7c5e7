// Configuration files: save and load through the configuration panels, the File menu, and files
// that are damaged, hostile or huge.
#include "tests/common/AppFixture.h"
#include "tests/common/ConfigSnapshot.h"

#include "config/ConfigFileCheck.h"
#include "config/ConfigFiles.h"

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace kxtest {
namespace {

class ConfigFilesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
    }

    void StartProgram() { ASSERT_EQ(Start(), 0); }

    void Load(const fs::path& p) {
        ui::Paths().currentPath = p.string();
        config::LoadConfigurationFileFromDisk();
    }
    void Save(const fs::path& p) {
        ui::Paths().currentPath = p.string();
        config::SaveConfigurationFileToDisk();
    }
    // Loads a file of these bytes.
    void LoadBytes(const std::string& bytes) {
        WriteFile(dir / "in.cfg", bytes);
        Load(dir / "in.cfg");
    }

    std::vector<std::string> DirEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".uir") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What the configuration panels make of a configuration once their rules have run after a load
// at start or from the menu: a disabled product parameter is not part of file names, and exactly
// one naming switch is on (automatic wins when both are).
ConfigSnapshot AfterPanelRules(ConfigSnapshot c) {
    for (std::size_t k = 0; k < c.paraInName.size(); ++k)
        if (c.paraEnabled[k] == 0) c.paraInName[k] = 0;
    c.automatic = c.automatic != 0 ? 1 : 0;
    c.manual = 1 - c.automatic;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Save and load.

TEST_F(ConfigFilesTest, SaveThenLoadRestoresEveryValueAndRefreshesTheRunCopies) {
    StartProgram();
    const ConfigSnapshot want = DistinctiveConfig();
    PutConfig(want);
    Save(dir / "all.cfg");

    // Saving refreshed the run-time copies from the panels.
    EXPECT_EQ(config::Copies().sensor[1].name, want.sensors[1].name);
    EXPECT_EQ(config::Copies().prodParaText[9], "Param 10");

    Load(dir / "missing.cfg");
    ASSERT_EQ(Describe(TakeConfig()), Describe(DefaultConfig()));
    EXPECT_EQ(config::Copies().sensor[1].name, "Sensor 2");
    EXPECT_EQ(com232::Links().slots[2].comPort, 1);

    Load(dir / "all.cfg");
    EXPECT_EQ(Describe(TakeConfig()), Describe(want));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("sensor " + std::to_string(i + 1));
        const auto& w = want.sensors[i];
        const auto& copy = config::Copies().sensor[i];
        const auto& link = com232::Links().slots[i + 1];
        EXPECT_EQ(copy.name, w.name);
        EXPECT_EQ(copy.enabled, w.enabled);
        EXPECT_EQ(copy.colourSpace, w.colourSpace);
        EXPECT_EQ(copy.fixedSetValue, w.fixed);
        EXPECT_EQ(copy.setX, w.x);
        EXPECT_EQ(copy.setY, w.y);
        EXPECT_EQ(copy.setI, w.i);
        EXPECT_EQ(copy.tolerance, w.tolerance);
        EXPECT_EQ(link.protocol, w.protocol);
        EXPECT_EQ(link.comPort, w.comPort);
        EXPECT_EQ(link.baudIndex, w.baud);
        EXPECT_EQ(link.ipAddress, w.ip);
    }
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(config::Copies().prodParaEnabled[k], want.paraEnabled[k]);
        EXPECT_EQ(config::Copies().prodParaText[k], want.paraText[k]);
    }
}

// The file is derived by hand from the file layout: section and key order, quoting and every
// escape, "%.16g" doubles (0.1 + 0.2 written as 0.3), a value split inside an escape, a 255-char
// address over four lines, 16-bit values written unsigned, CR LF everywhere.
TEST_F(ConfigFilesTest, SavedFileMatchesTheGoldenBytesAndReadsBack) {
    StartProgram();
    Load(dir / "missing.cfg");
    ConfigSnapshot c = DefaultConfig();
    auto& s1 = c.sensors[0];
    s1.name = std::string("Tab\tLF\nCR\rQuote\"Back\\Ctl\x01") + "Del\x7f" + "High\xe9";
    s1.enabled = 1;
    s1.protocol = 1;
    s1.comPort = 3;
    s1.baud = 4;
    s1.ip = "127.0.0.1";
    s1.colourSpace = 3;
    s1.fixed = 1;
    s1.x = 0.1 + 0.2;
    s1.y = -2.5;
    s1.i = 1e-7;
    s1.tolerance = 1e21;
    c.sensors[1].name = std::string(79, 'x') + "\\";
    c.sensors[2].ip = std::string(255, 'h');
    c.paraEnabled[0] = 1;
    c.paraText[0] = "Lot \"A\"";
    c.saveData = 1;
    c.outDir = "/data/out";
    c.ext = "txt";
    c.automatic = 1;
    c.paraInName[0] = 1;
    c.saveDataJ[0] = c.saveDataJ[6] = c.saveDataJ[15] = 1;
    c.mode = 2;
    c.interval = 65535;
    c.count = 65535;
    PutConfig(c);

    Save(dir / "golden.cfg");
    const std::string golden = ReadFile(fs::path(KX_FIXTURES) / "config" / "golden.cfg");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadFile(dir / "golden.cfg"), golden);

    Load(dir / "missing.cfg");
    Load(fs::path(KX_FIXTURES) / "config" / "golden.cfg");
    c.sensors[0].x = 0.3; // written with 16 digits
    EXPECT_EQ(Describe(TakeConfig()), Describe(c));
}

TEST_F(ConfigFilesTest, ValuesMissingMalformedOrTooLongTakeDefaultsOrAreCut) {
    StartProgram();
    struct Case {
        const char* what;
        std::string file;
        std::function<void(ConfigSnapshot&)> change; // from the defaults
    };
    const std::string p150(150, 'p');
    const std::vector<Case> cases = {
        {"only a Sensor 3 section", "[Sensor 3]\r\nSensor Enable = 1\r\n",
         [](ConfigSnapshot& c) { c.sensors[2].enabled = 1; }},
        {"Color Space abc", "[Sensor 1]\r\nColor Space = abc\r\nFixed Setvalue = 1\r\n",
         [](ConfigSnapshot& c) { c.sensors[0].fixed = 1; }},
        {"empty Sensorname", "[Sensor 4]\r\nSensorname = \"\"\r\n",
         [](ConfigSnapshot& c) { c.sensors[3].name = ""; }},
        {"long Parameter 2", "[Product Parameters]\r\nParameter 2 = \"" + p150 + "\"\r\n",
         [&](ConfigSnapshot& c) { c.paraText[1] = p150.substr(0, 99); }},
        {"long File Extension", "[Output File Configuration]\r\nFile Extension = \"abcdef\"\r\n",
         [](ConfigSnapshot& c) { c.ext = "abc"; }},
        {"long address and port number",
         "[Sensor 5]\r\nIP Address = \"" + std::string(300, 'a') + "\"\r\nPort Number = \"" +
             std::string(40, '9') + "\"\r\n",
         [](ConfigSnapshot& c) {
             c.sensors[4].ip = std::string(255, 'a');
             c.sensors[4].port = std::string(31, '9');
         }},
        {"16-bit fields keep the low 16 bits",
         "[Sensor 2]\r\nCommunication Port = 65537\r\nBaudrate = -1\r\n"
         "[Record Mode Configuration]\r\nSelect values to be recorded = 70000\r\n",
         [](ConfigSnapshot& c) {
             c.sensors[1].comPort = 1;
             c.sensors[1].baud = 65535;
             c.count = 70000 - 65536;
         }},
        {"malformed numbers",
         "[Sensor 6]\r\nSensor Enable = 12a\r\nSetvalue CSX = 1,5\r\nSetvalue CSY = 0x10\r\n"
         "delta E Tolerance = \r\nColor Space = 99999999999\r\nSetvalue CSI = 2.5e-3\r\n",
         [](ConfigSnapshot& c) { c.sensors[5].i = 2.5e-3; }},
        {"a panel settings file",
         "[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings\"\r\n\r\n[PANEL POSITION]\r\nMAINPANEL LEFT = "
         "3\r\n",
         [](ConfigSnapshot&) {}},
        {"names in another letter case", "[sensor 7]\r\nSENSORNAME = \"low\"\r\n",
         [](ConfigSnapshot& c) { c.sensors[6].name = "low"; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        PutConfig(DistinctiveConfig()); // every value must really be set by the load
        LoadBytes(tc.file);
        ConfigSnapshot want = DefaultConfig();
        tc.change(want);
        EXPECT_EQ(Describe(TakeConfig()), Describe(want));
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up.

TEST_F(ConfigFilesTest, StartupFileIsLoadedAtStart) {
    WriteFile(dir / "StartupFile.cfg", "[Sensor 2]\r\nSensorname = \"Boot\"\r\nSensor Enable = 1\r\n"
                                       "Communication Port = 9\r\n\r\n[Record Mode Configuration]\r\n"
                                       "Select record time interval = 5\r\n");
    StartProgram();
    ConfigSnapshot want = DefaultConfig();
    want.sensors[1].name = "Boot";
    want.sensors[1].enabled = 1;
    want.sensors[1].comPort = 9;
    want.interval = 5;
    EXPECT_EQ(Describe(TakeConfig()), Describe(AfterPanelRules(want)));
    EXPECT_EQ(config::Copies().sensor[1].name, "Boot");
    EXPECT_EQ(com232::Links().slots[2].comPort, 9);
    EXPECT_EQ(ui::Paths().currentPath, (dir / "StartupFile.cfg").string());
    EXPECT_TRUE(dialogs.shown.empty());
}

// ---------------------------------------------------------------------------------------------
// File menu.

TEST_F(ConfigFilesTest, MenuLoadAsksForAFileAndLoadsIt) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    Save(dir / "chosen.cfg");
    Load(dir / "missing.cfg");
    ui::Paths().currentPath = (dir / "before.cfg").string();

    dialogs.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, (dir / "chosen.cfg").string()});
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_LOADCONF), 0);
    rte::testing::ProcessPending();

    EXPECT_EQ(Describe(TakeConfig()), Describe(AfterPanelRules(DistinctiveConfig())));
    EXPECT_EQ(ui::Paths().currentPath, (dir / "chosen.cfg").string());
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const rte::FileSelectRequest& r = dialogs.fileRequests[0];
    EXPECT_EQ(r.defaultDirectory, (dir / "before.cfg").string());
    EXPECT_EQ(r.defaultFileSpec, "config.cfg");
    EXPECT_EQ(r.fileTypeList, "*.cfg");
    EXPECT_EQ(r.title, "config");
    EXPECT_TRUE(r.restrictExtension);
    EXPECT_TRUE(r.allowCancel);
    EXPECT_TRUE(r.allowMakeDirectory);
}

TEST_F(ConfigFilesTest, MenuCancelLoadsAndSavesNothing) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    const std::string before = ui::Paths().currentPath.str();
    for (int item : {ui::MENU_FILE_LOADCONF, ui::MENU_FILE_SAVECONF}) {
        ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, item), 0); // no answer: cancelled
        rte::testing::ProcessPending();
    }
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(Describe(TakeConfig()), Describe(DistinctiveConfig()));
    EXPECT_EQ(ui::Paths().currentPath, before);
    EXPECT_TRUE(DirEntries().empty());
}

TEST_F(ConfigFilesTest, MenuLoadOfATypedNameThatDoesNotExistGivesDefaults) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, (dir / "typo.cfg").string()});
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_LOADCONF), 0);
    rte::testing::ProcessPending();
    EXPECT_EQ(Describe(TakeConfig()), Describe(AfterPanelRules(DefaultConfig())));
    EXPECT_FALSE(fs::exists(dir / "typo.cfg"));
}

TEST_F(ConfigFilesTest, MenuSaveWritesTheChosenFile) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    Save(dir / "direct.cfg");
    dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, (dir / "menu.cfg").string()});
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVECONF), 0);
    rte::testing::ProcessPending();
    EXPECT_EQ(ui::Paths().currentPath, (dir / "menu.cfg").string());
    EXPECT_EQ(ReadFile(dir / "menu.cfg"), ReadFile(dir / "direct.cfg"));
    EXPECT_TRUE(dialogs.shown.size() == 1 && dialogs.shown[0].kind == "file");
}

TEST_F(ConfigFilesTest, MenuSaveAsStartupFileWritesIntoTheProgramDirectory) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    fs::create_directory(dir / "elsewhere");
    Save(dir / "elsewhere" / "other.cfg");

    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVESTARTUP), 0);
    rte::testing::ProcessPending();
    const fs::path startup = dir / "StartupFile.cfg";
    EXPECT_EQ(ReadFile(startup), ReadFile(dir / "elsewhere" / "other.cfg"));
    EXPECT_EQ(ui::Paths().currentPath, startup.string());
    EXPECT_EQ(dialogs.count("INFO!", "File has been saved as \nstartup configuration file."), 1);

    // The next dialog starts from the startup file.
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVECONF), 0);
    rte::testing::ProcessPending();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].defaultDirectory, startup.string());
}

// The path buffer holds 259 characters: a longer choice must not be cut into the name of some
// other file and overwrite it.
TEST_F(ConfigFilesTest, MenuSaveToAPathTooLongForThePathBufferWritesNothing) {
    StartProgram();
    const fs::path deep = dir / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(deep);
    const fs::path target = deep / "config.cfg";
    ASSERT_GT(target.string().size(), 259u);
    const std::string before = ui::Paths().currentPath.str();

    dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, target.string()});
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVECONF), 0);
    rte::testing::ProcessPending();

    EXPECT_EQ(ui::Paths().currentPath, before);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".uir") << e.path();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().title, "ATTENTION!");
}

// ---------------------------------------------------------------------------------------------
// Failed writes.

TEST_F(ConfigFilesTest, FailedWriteLeavesTheOldFileIntact) {
    StartProgram();
    PutConfig(DistinctiveConfig());

    // A directory stands where the file should go.
    fs::create_directory(dir / "taken.cfg");
    Save(dir / "taken.cfg");
    EXPECT_TRUE(fs::is_directory(dir / "taken.cfg"));
    EXPECT_TRUE(fs::is_empty(dir / "taken.cfg"));

    // The disk is full (a file size limit works for root as well): the old file stays.
    const std::string old = "[Sensor 1]\r\nSensorname = \"old\"\r\n";
    WriteFile(dir / "keep.cfg", old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Save(dir / "keep.cfg");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadFile(dir / "keep.cfg"), old);

    // No temporary file is left behind.
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"keep.cfg", "taken.cfg"}));
}

// Regression: "Save as startup file" confirmed a save that had failed, and no failed save was
// told at all. A directory standing at the file's path stops root as well as any user.
TEST_F(ConfigFilesTest, EveryFailedSaveIsToldWithFileAndReasonAndNeverConfirmed) {
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"save as startup file", "StartupFile.cfg",
         [] {
             ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVESTARTUP), 0);
         }},
        {"save configuration", "taken.cfg",
         [this] {
             dialogs.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, (dir / "taken.cfg").string()});
             ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVECONF), 0);
         }},
        {"panel settings at close", "PanelSettings.cfg",
         [] { ASSERT_EQ(rte::testing::UserClosePanel(ui::Panels().MAINP), 0); }},
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(dir / c.file);
        dialogs.shown.clear();
        c.save();
        rte::testing::ProcessPending();
        EXPECT_EQ(dialogs.count("INFO!", "File has been saved as \nstartup configuration file."), 0);
        std::vector<std::string> warnings;
        for (const auto& d : dialogs.shown)
            if (d.kind == "message" && d.title == "ATTENTION!") warnings.push_back(d.text);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find((dir / c.file).string()), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("Is a directory"), std::string::npos) << warnings[0];
        EXPECT_TRUE(fs::is_empty(dir / c.file));
    }

    // Once the way is clear the startup file is saved, and only then confirmed.
    fs::remove(dir / "StartupFile.cfg");
    dialogs.shown.clear();
    ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVESTARTUP), 0);
    rte::testing::ProcessPending();
    EXPECT_TRUE(fs::is_regular_file(dir / "StartupFile.cfg"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.count("INFO!", "File has been saved as \nstartup configuration file."), 1);
}

// Regression: Print configuration file printed PasswordSettings.cfg (the initial password, to any
// operator: Print is never locked), and Save configuration could overwrite it or another of the
// program's own settings files. The three dialogs refuse each of them, however its path is spelt,
// with a message; a configuration file of that name elsewhere, or of another name here, is taken.
TEST_F(ConfigFilesTest, FileDialogsPrintedAndOverwroteTheProgramsOwnSettingsFiles) {
    const fs::path elsewhere = MakeTempDir("elsewhere");
    ASSERT_FALSE(elsewhere.empty());
    const std::map<std::string, std::string> own = {
        {"PasswordSettings.cfg", "[Password]\nInitial password = \"7315926480\"\n"},
        {"MqttSettings.cfg", "[MQTT]\nEnabled = 0\n"},
        {"PanelSettings.cfg", "[Panel]\n"},
        {"SerialPorts.cfg", "[Ports]\nCOM1 = \"/dev/null\"\n"},
    };
    for (const auto& [name, bytes] : own)
        WriteFile(dir / name, bytes);
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir, elsewhere / "settings-link");
    fs::create_symlink(dir / "PasswordSettings.cfg", elsewhere / "innocent.cfg");
    StartProgram();
    const std::string startPath = ui::Paths().currentPath.str();
    rte::SetCtrlVal(ui::Panels().SENSGROUPP[0], ui::SENSGROUPP_NAME, "Kept");

    struct Chosen {
        const char* what;
        fs::path path;
        const char* own; // the file it stands for
    };
    const Chosen chosen[] = {
        {"the initial password", dir / "PasswordSettings.cfg", "PasswordSettings.cfg"},
        {"through \"..\"", dir / "sub" / ".." / "MqttSettings.cfg", "MqttSettings.cfg"},
        {"through a link to the directory", elsewhere / "settings-link" / "SerialPorts.cfg",
         "SerialPorts.cfg"},
        {"through a link to the file", elsewhere / "innocent.cfg", "PasswordSettings.cfg"},
        {"another letter case", dir / "panelsettings.CFG", "PanelSettings.cfg"},
        {"not there yet", dir / "AlarmSettings.cfg", "AlarmSettings.cfg"},
    };
    const int items[] = {ui::MENU_FILE_LOADCONF, ui::MENU_FILE_SAVECONF, ui::MENU_PRINT_CONFFILE};
    for (int item : items) {
        for (const Chosen& c : chosen) {
            SCOPED_TRACE(std::string(item == ui::MENU_FILE_LOADCONF   ? "load: "
                                     : item == ui::MENU_FILE_SAVECONF ? "save: "
                                                                      : "print: ") +
                         c.what);
            dialogs.shown.clear();
            dialogs.fileAnswers.push_back(
                {fs::exists(c.path) ? rte::VAL_EXISTING_FILE_SELECTED : rte::VAL_NEW_FILE_SELECTED,
                 c.path.string()});
            ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, item), 0);
            rte::testing::ProcessPending();
            ASSERT_EQ(dialogs.shown.size(), 2u) << "the file dialog and the refusal, no print dialog";
            EXPECT_EQ(dialogs.shown[1].title, "ATTENTION!");
            EXPECT_EQ(dialogs.shown[1].text, "The file\n" + c.path.string() +
                                                 "\nis the program's own settings file " + c.own +
                                                 ", not a configuration file. It cannot be loaded, saved or "
                                                 "printed as one.\nPlease choose a configuration file.");
            EXPECT_EQ(ui::Paths().currentPath.str(), startPath);
            for (const auto& [name, bytes] : own)
                EXPECT_EQ(ReadFile(dir / name), bytes) << name;
            EXPECT_FALSE(fs::exists(dir / "AlarmSettings.cfg"));
            EXPECT_EQ(rte::CtrlValue<std::string>(ui::Panels().SENSGROUPP[0], ui::SENSGROUPP_NAME), "Kept");
        }
    }

    // A configuration file of such a name elsewhere, and of another name here, are taken.
    for (const fs::path& taken : {elsewhere / "PanelSettings.cfg", dir / "Line 3.cfg"}) {
        SCOPED_TRACE(taken.string());
        dialogs.shown.clear();
        dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, taken.string()});
        ASSERT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVECONF), 0);
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(ReadFile(taken).rfind("[GENERAL INFO]", 0), 0u);
        EXPECT_EQ(ui::Paths().currentPath.str(), taken.string());
    }
    fs::remove_all(elsewhere);
}

// ---------------------------------------------------------------------------------------------
// Bad input: damaged, binary and huge files load what they hold and default the rest.

TEST_F(ConfigFilesTest, DamagedBinaryAndHugeFilesLoadWithDefaults) {
    StartProgram();
    PutConfig(DistinctiveConfig());
    Save(dir / "whole.cfg");
    const std::string whole = ReadFile(dir / "whole.cfg");
    const std::size_t sensor2 = whole.find("[Sensor 2]");
    ASSERT_NE(sensor2, std::string::npos);

    std::mt19937 rng(7);
    std::string binary(256 * 1024, '\0');
    for (char& ch : binary)
        ch = static_cast<char>(rng());

    // A million lines, each as short as the syntax allows, so that the whole file stays within
    // the 16 MiB the reader takes in.
    std::string millions = "[Sensor 5]\r\n";
    for (int k = 0; k < 1'000'000; ++k)
        millions += "Sensor Enable=1\n";
    millions += "[Record Mode Configuration]\r\nSelect record time interval = 9\r\n";

    std::string junk;
    for (int k = 0; k < 1'000'000; ++k)
        junk += "no equals sign\n";
    junk += "[Sensor 8]\nFixed Setvalue = 1\n";

    struct Case {
        const char* what;
        std::string file;
        std::function<void(ConfigSnapshot&)> change;
    };
    const ConfigSnapshot full = DistinctiveConfig();
    const std::vector<Case> cases = {
        {"empty", "", [](ConfigSnapshot&) {}},
        {"binary", binary, [](ConfigSnapshot&) {}},
        {"cut in the middle of a line", whole.substr(0, sensor2 + 12), // "[Sensor 2]\r\nSe"
         [&](ConfigSnapshot& c) { c.sensors[0] = full.sensors[0]; }},
        {"100 000-character line",
         "[Sensor 1]\r\nSensorname = \"" + std::string(100000, 'n') + "\"\r\nSensor Enable = 1\r\n",
         [](ConfigSnapshot& c) {
             c.sensors[0].name = "\"" + std::string(98, 'n'); // the line is cut, its closing quote lost
             c.sensors[0].enabled = 1;
         }},
        {"NUL bytes as line ends", "[Sensor 3]\0Sensor Enable = 1\0\0Color Space = 2\0"s,
         [](ConfigSnapshot& c) {
             c.sensors[2].enabled = 1;
             c.sensors[2].colourSpace = 2;
         }},
        {"a million items", millions,
         [](ConfigSnapshot& c) {
             c.sensors[4].enabled = 1;
             c.interval = 9;
         }},
        {"a million junk lines", junk, [](ConfigSnapshot& c) { c.sensors[7].fixed = 1; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        PutConfig(DistinctiveConfig());
        LoadBytes(tc.file);
        ConfigSnapshot want = DefaultConfig();
        tc.change(want);
        EXPECT_EQ(Describe(TakeConfig()), Describe(want));
    }
}

// ---------------------------------------------------------------------------------------------
// The check of a whole file that an unattended start makes.

// The check asks for exactly what saving writes: a saved file passes; without any one of its
// item lines it names the key that is missing; cut off anywhere before its last item line is
// complete (a file whose end was lost), it never passes.
TEST_F(ConfigFilesTest, WholeFileCheckAsksForEveryKeySavingWritesAndCatchesEveryCut) {
    StartProgram();
    ConfigSnapshot c = DistinctiveConfig();
    c.sensors[1].name = std::string(99, 'n'); // written over two lines
    PutConfig(c);
    Save(dir / "whole.cfg");
    const std::string whole = ReadFile(dir / "whole.cfg");
    ASSERT_NE(whole.find("Sensorname Line0002"), std::string::npos);
    EXPECT_EQ(config::ConfigurationTextProblem(whole), "");
    EXPECT_EQ(config::ConfigurationFileProblem((dir / "whole.cfg").string()), "");

    std::size_t items = 0;
    std::string section;
    for (std::size_t at = 0, end; (end = whole.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = whole.substr(at, end - at);
        if (line.rfind('[', 0) == 0) {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos || section == "GENERAL INFO") continue;
        std::string tag = line.substr(0, eq);
        // Without its first piece a continued value is missing; without a later piece it is only
        // shorter, which no check can tell.
        if (const std::size_t piece = tag.find(" Line"); piece != std::string::npos) {
            if (tag.substr(piece) != " Line0001") continue;
            tag.resize(piece);
        }
        ++items;
        SCOPED_TRACE(line);
        const std::string without = whole.substr(0, at) + whole.substr(end + 2);
        EXPECT_EQ(config::ConfigurationTextProblem(without),
                  "lacks \"" + tag + "\" in [" + section + "]: the file is incomplete");
    }
    EXPECT_EQ(items, 8u * 13 + 20 + 31 + 3) << "every key of every section";

    // The CR that ends the last item line; the empty line after it may be lost.
    const std::size_t complete = whole.rfind("\r\n\r\n") + 1;
    for (std::size_t size = 0; size < complete; ++size)
        EXPECT_NE(config::ConfigurationTextProblem(whole.substr(0, size)), "")
            << "cut after " << size << " bytes";
    EXPECT_EQ(config::ConfigurationTextProblem(whole.substr(0, complete)), "");
}

} // namespace
} // namespace kxtest
