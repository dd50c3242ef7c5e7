// The password lock of the File and Configure menus, driven through the real menus and dialogs.
#include "tests/common/AppFixture.h"

#include "engine/Toolbox.h"
#include "password/Password.h"
#include "password/Scramble.h"

#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kxtest;
using rte::testing::UserChooseMenuItem;
using rte::testing::UserClick;
using rte::testing::UserClosePanel;
using rte::testing::UserType;

constexpr const char* kInitial = "7315926480";
constexpr const char* kWrong = "Wrong password. \nPlease try again.";
constexpr const char* kConfirmFailed = "Confirm password failed. \nPlease try again.";

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        out.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class PasswordTest : public AppTest {
  protected:
    fs::path pwFile() const { return dir / "pwprt.zip"; }

    void InstallSettings() {
        fs::copy_file(fs::path(KX_SOURCE_DIR) / "password" / "PasswordSettings.cfg",
                      dir / "PasswordSettings.cfg", fs::copy_options::overwrite_existing);
    }

    void StoreFile(const std::string& password, const std::string& state) {
        WriteFile(pwFile(),
                  password::ComposePasswordFile(password, state, [](double lo, double) { return lo; }));
    }

    // Ends the program run and starts a fresh one in the same directory.
    void Restart() {
        rte::CloseEngine();
        ResetAppState();
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(dir.string());
        ASSERT_EQ(Start(), 0);
    }

    int Dimmed(int item) {
        int d = -1;
        rte::GetMenuBarAttribute(ui::Panels().menuBar, item, rte::ATTR_DIMMED, &d);
        return d;
    }
    bool Locked() { return Dimmed(ui::MENU_FILE) == 1 && Dimmed(ui::MENU_CONFIGURE) == 1; }
    bool Open() { return Dimmed(ui::MENU_FILE) == 0 && Dimmed(ui::MENU_CONFIGURE) == 0; }
    bool LockItemsAvailable() {
        return Dimmed(ui::MENU_PASSWORD_LOCK) == 0 && Dimmed(ui::MENU_PASSWORD_UNLOCK) == 0;
    }
    bool LockItemsDimmed() {
        return Dimmed(ui::MENU_PASSWORD_LOCK) == 1 && Dimmed(ui::MENU_PASSWORD_UNLOCK) == 1;
    }

    int CtrlDimmed(int control) {
        int d = -1;
        rte::GetCtrlAttribute(ui::Panels().CHANGEPWP, control, rte::ATTR_DIMMED, &d);
        return d;
    }
    bool RestOfChangeDialogDimmed() {
        for (int c : {ui::CHANGEPWP_NEWPW, ui::CHANGEPWP_CONFIRMPW, ui::CHANGEPWP_ENABLE, ui::CHANGEPWP_SAVE})
            if (CtrlDimmed(c) != 1) return false;
        return true;
    }
    std::string Entry(int panel, int control) {
        std::string v;
        rte::PasswordCtrl_GetAttribute(panel, control, rte::ATTR_PASSWORD_VAL, &v);
        return v;
    }
    int Switch() { return rte::CtrlValue<int>(ui::Panels().CHANGEPWP, ui::CHANGEPWP_ENABLE); }

    // Unlock through the menu and the dialog; true when the menus opened.
    bool Unlock(const std::string& password) {
        if (UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_UNLOCK) != 0) return false;
        EXPECT_EQ(rte::testing::TopmostPopup(), ui::Panels().PASSWORDP);
        UserType(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD, password);
        bool opened = Open();
        if (!opened) UserClosePanel(ui::Panels().PASSWORDP);
        return opened;
    }

    // Opens the change dialog and enters the old password.
    void OpenChangeDialog(const std::string& old) {
        ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_CHANGE), 0);
        ASSERT_EQ(rte::testing::TopmostPopup(), ui::Panels().CHANGEPWP);
        EXPECT_TRUE(RestOfChangeDialogDimmed());
        UserType(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW, old);
    }
    void TypeNew(const std::string& pw, const std::string& confirm) {
        ASSERT_EQ(UserType(ui::Panels().CHANGEPWP, ui::CHANGEPWP_NEWPW, pw), 0);
        ASSERT_EQ(UserType(ui::Panels().CHANGEPWP, ui::CHANGEPWP_CONFIRMPW, confirm), 0);
    }
    void SetSwitch(int on) {
        if (Switch() != on) {
            ASSERT_EQ(UserClick(ui::Panels().CHANGEPWP, ui::CHANGEPWP_ENABLE), 0);
        }
        ASSERT_EQ(Switch(), on);
    }
    void Save() { ASSERT_EQ(UserClick(ui::Panels().CHANGEPWP, ui::CHANGEPWP_SAVE), 0); }
    bool ChangeDialogOpen() { return rte::testing::TopmostPopup() == ui::Panels().CHANGEPWP; }
};

// A fresh installation: the initial password opens the change dialog; switching protection on and
// saving with empty new entries stores it with "ON"; the next start is locked; unlock, then lock.
TEST_F(PasswordTest, FreshInstallationTurnedOnStartsLockedNextTime) {
    InstallSettings();
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(LockItemsDimmed());
    EXPECT_EQ(Dimmed(ui::MENU_PASSWORD_CHANGE), 0);
    EXPECT_FALSE(fs::exists(pwFile()));

    OpenChangeDialog(kInitial);
    EXPECT_FALSE(RestOfChangeDialogDimmed());
    SetSwitch(1);
    EXPECT_TRUE(Locked()); // at once, before the save
    EXPECT_TRUE(LockItemsAvailable());
    Save();
    EXPECT_FALSE(ChangeDialogOpen());
    EXPECT_TRUE(dialogs.shown.empty());

    std::vector<std::string> lines = Lines(ReadFile(pwFile()));
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[36], password::Scramble(kInitial, password::kPasswordKey));
    EXPECT_EQ(lines[79], password::Scramble("ON", password::kStateKey));
    EXPECT_EQ(lines[80], lines[36]);

    Restart();
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(LockItemsAvailable());
    EXPECT_EQ(Switch(), 1);
    EXPECT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_FILE_SAVESTARTUP), -1);

    EXPECT_TRUE(Unlock(kInitial));
    EXPECT_EQ(rte::testing::TopmostPopup(), 0);
    EXPECT_TRUE(LockItemsAvailable());
    ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_LOCK), 0);
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(dialogs.shown.empty()); // locking asks for nothing
}

// Whatever the file says on its state line, anything but "OFF" is on; a file too short for a state
// line or not readable at all is on too, and without a password line the initial password applies.
TEST_F(PasswordTest, StartStateFollowsTheFileAndDamageMeansOn) {
    InstallSettings();
    auto fileWithLines = [](int n) {
        std::string b;
        for (int i = 0; i < n; ++i)
            b += "filler\r\n";
        return b;
    };
    std::string damagedState =
        password::ComposePasswordFile("Secret", "OFF", [](double lo, double) { return lo; });
    damagedState[damagedState.find(password::Scramble("OFF", password::kStateKey))] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes; // empty name of bytes with `directory`: a directory stands at the path
        bool directory;
        bool on;
        const char* unlocksWith;
    } cases[] = {
        {"state OFF", password::ComposePasswordFile("Secret", "OFF", [](double lo, double) { return lo; }),
         false, false, nullptr},
        {"state ON", password::ComposePasswordFile("Secret", "ON", [](double lo, double) { return lo; }),
         false, true, "Secret"},
        {"damaged state line", damagedState, false, true, "Secret"},
        {"50 lines: password, no state line",
         fileWithLines(36) + password::Scramble("Secret", password::kPasswordKey) + "\r\n" +
             fileWithLines(13),
         false, true, "Secret"},
        {"10 lines: no password line", fileWithLines(10), false, true, kInitial},
        {"empty file", "", false, true, kInitial},
        {"a directory in its place", "", true, true, kInitial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(pwFile(), ec);
        if (c.directory)
            fs::create_directory(pwFile());
        else
            WriteFile(pwFile(), c.bytes);
        Restart();
        if (!c.on) {
            EXPECT_TRUE(Open());
            EXPECT_TRUE(LockItemsDimmed());
            EXPECT_EQ(Switch(), 0);
            continue;
        }
        EXPECT_TRUE(Locked());
        EXPECT_TRUE(LockItemsAvailable());
        EXPECT_EQ(Switch(), 1);
        if (std::string(c.unlocksWith) != kInitial) {
            EXPECT_FALSE(Unlock(kInitial));
        }
        EXPECT_TRUE(Unlock(c.unlocksWith));
    }
}

TEST_F(PasswordTest, WrongPasswordsAreRefusedWithTheirMessages) {
    InstallSettings();
    StoreFile("Secret", "ON");
    const std::string before = ReadFile(pwFile());
    ASSERT_EQ(Start(), 0);

    // Unlock: the message, the dialog stays with the wrong text, the menus stay dimmed.
    ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_UNLOCK), 0);
    UserType(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD, "secret");
    EXPECT_EQ(dialogs.count("ATTENTION!", kWrong), 1);
    EXPECT_EQ(rte::testing::TopmostPopup(), ui::Panels().PASSWORDP);
    EXPECT_EQ(Entry(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD), "secret");
    EXPECT_TRUE(Locked());
    // The initial password no longer applies once a file holds another.
    UserType(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD, kInitial);
    EXPECT_EQ(dialogs.count("ATTENTION!", kWrong), 2);
    UserClosePanel(ui::Panels().PASSWORDP);
    EXPECT_EQ(rte::testing::TopmostPopup(), 0);
    EXPECT_TRUE(Locked());
    // Reopened, the entry is empty again.
    ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_UNLOCK), 0);
    EXPECT_EQ(Entry(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD), "");
    UserClosePanel(ui::Panels().PASSWORDP);

    // Change dialog, wrong old password: all three entries emptied, the rest stays dimmed.
    OpenChangeDialog("Secret!");
    EXPECT_EQ(dialogs.count("ATTENTION!", kWrong), 3);
    EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW), "");
    EXPECT_TRUE(RestOfChangeDialogDimmed());

    // New and confirm differ: both emptied, the old one kept, nothing stored, the dialog stays.
    UserType(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW, "Secret");
    EXPECT_FALSE(RestOfChangeDialogDimmed());
    TypeNew("Neu 1", "Neu 2");
    Save();
    EXPECT_EQ(dialogs.count("ATTENTION!", kConfirmFailed), 1);
    EXPECT_TRUE(ChangeDialogOpen());
    EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_NEWPW), "");
    EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_CONFIRMPW), "");
    EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW), "Secret");
    EXPECT_EQ(ReadFile(pwFile()), before);

    // The old entry changed after its check, without Enter, and then Save: nothing is stored.
    TypeNew("Neu 1", "Neu 1");
    UserType(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW, "Other", false);
    Save();
    EXPECT_TRUE(ChangeDialogOpen());
    EXPECT_EQ(ReadFile(pwFile()), before);
    EXPECT_EQ(password::State().currentPassword, "Secret");
}

// A 20-character password survives a save and the next start; a 21st character is not taken.
// Two saves of the same password and state agree on the meaningful lines, not on the filler.
TEST_F(PasswordTest, TwentyCharacterPasswordSurvivesAndSavesDrawNewFiller) {
    InstallSettings();
    ASSERT_EQ(Start(), 0);
    const std::string twenty = "A b~C{d}E!f?G#h$I%j&";
    ASSERT_EQ(twenty.size(), 20u);
    OpenChangeDialog(kInitial);
    TypeNew(twenty + "K", twenty + "L"); // the 21st character is refused, so both agree
    EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_NEWPW), twenty);
    SetSwitch(1);
    Save();
    EXPECT_FALSE(ChangeDialogOpen());
    const std::string first = ReadFile(pwFile());

    OpenChangeDialog(twenty);
    Save();
    EXPECT_FALSE(ChangeDialogOpen());
    const std::string second = ReadFile(pwFile());
    std::vector<std::string> a = Lines(first), b = Lines(second);
    ASSERT_EQ(a.size(), 101u);
    ASSERT_EQ(b.size(), 101u);
    for (int line : {37, 80, 81})
        EXPECT_EQ(a[std::size_t(line - 1)], b[std::size_t(line - 1)]) << line;
    int fillerDiffers = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i != 36 && i != 79 && i != 80 && a[i] != b[i]) ++fillerDiffers;
    EXPECT_GT(fillerDiffers, 50);

    Restart();
    EXPECT_TRUE(Locked());
    EXPECT_FALSE(Unlock(twenty.substr(0, 19)));
    EXPECT_TRUE(Unlock(twenty));
}

// Switching off without saving opens the menus until the program ends; the next start applies the
// stored state again.
TEST_F(PasswordTest, SwitchOffWithoutSavingLastsUntilTheNextStart) {
    InstallSettings();
    StoreFile("Secret", "ON");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Locked());
    OpenChangeDialog("Secret");
    SetSwitch(0);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(LockItemsDimmed());
    UserClosePanel(ui::Panels().CHANGEPWP);
    EXPECT_EQ(rte::testing::TopmostPopup(), 0);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(password::State().protectionState, "ON");

    Restart();
    EXPECT_TRUE(Locked());
}

// A screen reader or a switch device works the lock through the accessibility interface: the
// password set into the entry unlocks, the enable-protection switch toggled there dims and opens
// File and Configure at once as a click does, and Save pressed there stores the state shown. (The
// switch used to change on screen only: the menus stayed open under "on", and Save stored ON.)
TEST_F(PasswordTest, SwitchToggledThroughAccessibilityLocksAndOpensTheMenusAsAClickDoes) {
    using rte::testing::AssistiveAction;
    using rte::testing::AssistiveSetText;
    InstallSettings();
    StoreFile("Secret", "ON");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Locked());
    ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_UNLOCK), 0);
    ASSERT_EQ(AssistiveSetText(ui::Panels().PASSWORDP, ui::PASSWORDP_PASSWORD, "Secret"), 0);
    EXPECT_TRUE(Open());
    EXPECT_EQ(rte::testing::TopmostPopup(), 0);

    ASSERT_EQ(UserChooseMenuItem(ui::Panels().menuBar, ui::MENU_PASSWORD_CHANGE), 0);
    ASSERT_EQ(AssistiveSetText(ui::Panels().CHANGEPWP, ui::CHANGEPWP_OLDPW, "Secret"), 0);
    EXPECT_FALSE(RestOfChangeDialogDimmed());
    const int p = ui::Panels().CHANGEPWP;
    ASSERT_EQ(Switch(), 1);
    ASSERT_EQ(AssistiveAction(p, ui::CHANGEPWP_ENABLE, "Toggle"), 0);
    EXPECT_EQ(Switch(), 0);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(LockItemsDimmed());
    ASSERT_EQ(AssistiveAction(p, ui::CHANGEPWP_ENABLE, "Toggle"), 0);
    EXPECT_EQ(Switch(), 1);
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(LockItemsAvailable());
    ASSERT_EQ(AssistiveAction(p, ui::CHANGEPWP_ENABLE, "Toggle"), 0);
    EXPECT_TRUE(Open());

    ASSERT_EQ(AssistiveAction(p, ui::CHANGEPWP_SAVE, "Press"), 0);
    EXPECT_FALSE(ChangeDialogOpen());
    EXPECT_TRUE(dialogs.shown.empty());
    const std::vector<std::string> lines = Lines(ReadFile(pwFile()));
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[79], password::Scramble("OFF", password::kStateKey));
    Restart();
    EXPECT_TRUE(Open());
}

// The password file cannot be replaced: nothing is stored, the user is told, the dialog stays and
// the password and state in force are those of before.
TEST_F(PasswordTest, UnwritableFileKeepsEverythingAsBefore) {
    InstallSettings();
    fs::create_directory(pwFile());
    WriteFile(pwFile() / "keep", "x");
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Locked());
    OpenChangeDialog(kInitial);
    TypeNew("Neu", "Neu");
    SetSwitch(0);
    Save();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
    EXPECT_NE(dialogs.shown[0].text.find("cannot be written. Nothing has been stored"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_TRUE(ChangeDialogOpen());
    EXPECT_EQ(password::State().currentPassword, kInitial);
    EXPECT_EQ(password::State().protectionState, "ON");
    EXPECT_TRUE(fs::is_directory(pwFile()));
    EXPECT_EQ(ReadFile(pwFile() / "keep"), "x");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("pwprt.zip", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
}

// Replacing a file keeps the old one whole until the new one is complete, and keeps its permissions.
TEST_F(PasswordTest, ReplacingTheFileLeavesNoHalfFile) {
    WriteFile(pwFile(), "old");
    const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(pwFile(), perms);
    EXPECT_EQ(password::ReplaceFileWhole(pwFile().string(), "new contents"), 0);
    EXPECT_EQ(ReadFile(pwFile()), "new contents");
    // The replacement is readable by whom the old file was, not private to its writer.
    EXPECT_EQ(fs::status(pwFile()).permissions(), perms);
    EXPECT_EQ(password::ReplaceFileWhole((dir / "missing-dir" / "pwprt.zip").string(), "x"), -1);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("pwprt.zip", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
}

// Without the installation's initial password nothing unlocks, not even an empty entry.
TEST_F(PasswordTest, WithoutInitialPasswordSettingNothingOpensTheChangeDialog) {
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Open());
    OpenChangeDialog("x");
    EXPECT_TRUE(RestOfChangeDialogDimmed());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
    EXPECT_NE(dialogs.shown[0].text.find("PasswordSettings.cfg"), std::string::npos);
    // An empty old entry committed by focus-out or Enter matches nothing either.
    password::CheckPassword();
    EXPECT_TRUE(RestOfChangeDialogDimmed());
}

} // namespace
