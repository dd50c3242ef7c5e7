// The password lock of the File and Configure menus, driven through the real menus and dialogs.
#include "tests/common/AppFixture.h"

#include "engine/Files.h"
#include "engine/Toolbox.h"
#include "password/Password.h"
#include "password/Scramble.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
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
    // Files in the program's directory whose names begin with "pwprt.zip" (a temporary one left
    // behind would be a second).
    int PasswordFiles() {
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("pwprt.zip", 0) == 0) ++files;
        return files;
    }
};

// The file layer's system calls, watched and failed on purpose for the length of a test.
class FileCallsTest : public PasswordTest {
  protected:
    std::vector<std::string> calls; // "write <fd>", "sync <fd>", "rename <from> <to>"
    long writeBudget = -1;          // bytes the disk still takes; negative: no limit
    bool syncFails = false;
    bool renameFails = false;

    void SetUp() override {
        PasswordTest::SetUp();
        rte::SetFileWriteFunction([this](int fd, const void* data, std::size_t size) -> long {
            calls.push_back("write " + std::to_string(fd));
            if (writeBudget == 0) {
                errno = ENOSPC;
                return -1;
            }
            const std::size_t n = writeBudget < 0 ? size : std::min(size, std::size_t(writeBudget));
            const long w = long(::write(fd, data, n));
            if (writeBudget > 0 && w > 0) writeBudget -= w;
            return w;
        });
        rte::SetFileSyncFunction([this](int fd) {
            calls.push_back("sync " + std::to_string(fd));
            if (!syncFails) return ::fsync(fd);
            errno = EIO;
            return -1;
        });
        rte::SetFileRenameFunction([this](const char* from, const char* to) {
            calls.push_back(std::string("rename ") + from + " " + to);
            if (!renameFails) return ::rename(from, to);
            errno = EACCES;
            return -1;
        });
    }
    void TearDown() override {
        rte::SetFileWriteFunction(nullptr);
        rte::SetFileSyncFunction(nullptr);
        rte::SetFileRenameFunction(nullptr);
        PasswordTest::TearDown();
    }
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
    EXPECT_EQ(rte::ReplaceFileWhole(pwFile().string(), "new contents"), 0);
    EXPECT_EQ(ReadFile(pwFile()), "new contents");
    // The replacement is readable by whom the old file was, not private to its writer.
    EXPECT_EQ(fs::status(pwFile()).permissions(), perms);
    EXPECT_EQ(rte::ReplaceFileWhole((dir / "missing-dir" / "pwprt.zip").string(), "x"), -1);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("pwprt.zip", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
}

// Regression: a save that renamed the new password file over the old one before it was on the disk
// (or wrote the old file in place) passed every test that looked only at the end result. The new
// file is written whole under another name in the same directory, synced, and only then renamed
// over the old one.
TEST_F(FileCallsTest, SaveSyncsTheNewPasswordFileBeforeItReplacesTheOld) {
    InstallSettings();
    StoreFile("Secret", "ON");
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(Unlock("Secret"));
    OpenChangeDialog("Secret");
    TypeNew("Neu", "Neu");
    calls.clear();
    Save();
    EXPECT_FALSE(ChangeDialogOpen());
    EXPECT_TRUE(dialogs.shown.empty());

    // write ... write <fd>, sync <fd>, rename <temp> <pwprt.zip>, then the directory's sync.
    const auto rename = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& c) { return c.rfind("rename ", 0) == 0; });
    ASSERT_NE(rename, calls.end()) << "the old file is replaced by a rename, not written in place";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("rename ", 0) == 0; }),
              1);
    const std::string target = pwFile().string();
    const std::string renamed = rename->substr(7);
    ASSERT_GT(renamed.size(), target.size() + 1);
    EXPECT_EQ(renamed.substr(renamed.size() - target.size() - 1), " " + target);
    const std::string temp = renamed.substr(0, renamed.size() - target.size() - 1);
    EXPECT_EQ(fs::path(temp).parent_path(), dir) << "beside the old file, so the rename cannot cross disks";
    EXPECT_NE(temp, target);

    const auto before = std::vector<std::string>(calls.begin(), rename);
    ASSERT_GE(before.size(), 2u);
    const std::string sync = before.back();
    ASSERT_EQ(sync.rfind("sync ", 0), 0u) << "the sync comes right before the rename";
    const std::string fd = sync.substr(5);
    for (auto c = before.begin(); c + 1 != before.end(); ++c)
        EXPECT_EQ(*c, "write " + fd) << "every write goes to the file that is synced, before its sync";
    EXPECT_EQ(std::next(rename), calls.end() - 1);
    EXPECT_EQ(calls.back().rfind("sync ", 0), 0u) << "the rename is made lasting by the directory's sync";

    const std::vector<std::string> lines = Lines(ReadFile(pwFile()));
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[36], password::Scramble("Neu", password::kPasswordKey));
    EXPECT_EQ(PasswordFiles(), 1);
}

// Regression: a save failing part-way (a full disk during the write, a failing sync, a rename that
// is refused) must leave the old password file byte for byte and the old password in force, and
// put the menus and the switch back to the stored state (the switch had opened File and
// Configure already, while the message said the protection stays as it was).
TEST_F(FileCallsTest, SaveFailingPartWayKeepsTheOldFileThePasswordAndTheMenus) {
    InstallSettings();
    struct Case {
        const char* what;
        long writeBudget;
        bool syncFails;
        bool renameFails;
        const char* storedState;
        int switchTo;
    } cases[] = {
        {"write stops after 100 bytes, switch turned off", 100, false, false, "ON", 0},
        {"nothing can be written, switch turned on", 0, false, false, "OFF", 1},
        {"sync fails, switch turned off", -1, true, false, "ON", 0},
        {"sync fails, switch left on", -1, true, false, "ON", 1},
        {"rename refused, switch turned on", -1, false, true, "OFF", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFile("Secret", c.storedState);
        const std::string before = ReadFile(pwFile());
        const bool storedOn = std::string(c.storedState) == "ON";
        Restart();
        ASSERT_EQ(Locked(), storedOn);
        if (storedOn) {
            ASSERT_TRUE(Unlock("Secret"));
        }
        OpenChangeDialog("Secret");
        TypeNew("Neu", "Neu");
        if (c.switchTo != (storedOn ? 1 : 0)) {
            SetSwitch(c.switchTo);
            EXPECT_EQ(Locked(), c.switchTo == 1) << "the switch acts on the menus at once";
        }
        dialogs.shown.clear();
        writeBudget = c.writeBudget;
        syncFails = c.syncFails;
        renameFails = c.renameFails;
        Save();
        writeBudget = -1;
        syncFails = renameFails = false;

        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find("cannot be written. Nothing has been stored"), std::string::npos)
            << dialogs.shown[0].text;
        EXPECT_TRUE(ChangeDialogOpen());
        EXPECT_EQ(ReadFile(pwFile()), before) << "the old file, byte for byte";
        EXPECT_EQ(PasswordFiles(), 1) << "no temporary file left";
        EXPECT_EQ(password::State().currentPassword, "Secret");
        EXPECT_EQ(password::State().protectionState, c.storedState);
        // As the stored state has them: locked with lock and unlock available, or open without.
        EXPECT_EQ(Locked(), storedOn);
        EXPECT_EQ(Open(), !storedOn);
        EXPECT_EQ(LockItemsAvailable(), storedOn);
        EXPECT_EQ(Switch(), storedOn ? 1 : 0);
        UserClosePanel(ui::Panels().CHANGEPWP);

        Restart();
        EXPECT_EQ(Locked(), storedOn);
        if (storedOn) {
            EXPECT_FALSE(Unlock("Neu"));
        }
        OpenChangeDialog("Neu");
        EXPECT_TRUE(RestOfChangeDialogDimmed()) << "the new password was never stored";
        UserClosePanel(ui::Panels().CHANGEPWP);
        if (storedOn) {
            EXPECT_TRUE(Unlock("Secret"));
        }
        OpenChangeDialog("Secret");
        EXPECT_FALSE(RestOfChangeDialogDimmed()) << "the old password still works";
        UserClosePanel(ui::Panels().CHANGEPWP);
    }
}

// Regression: a typed character that the password file cannot hold became '?' without a word:
// "€uro1" was stored as "?uro1", which then unlocked, while "ü" was refused. Every such character
// is refused with the same message, and such an entry unlocks nothing.
TEST_F(PasswordTest, CharacterOutsideLatin1WasStoredAsQuestionMarkAndUnlocked) {
    InstallSettings();
    StoreFile("?uro1", "ON");
    const std::string before = ReadFile(pwFile());
    ASSERT_EQ(Start(), 0);
    const std::string notStorable =
        "A password may hold only the letters A-Z and a-z, digits, spaces and the "
        "signs of the keyboard (no accented letters). \nPlease try again.";
    EXPECT_FALSE(Unlock("\xE2\x82\xAC"
                        "uro1")); // "€uro1"
    EXPECT_EQ(dialogs.count("ATTENTION!", kWrong), 1);
    EXPECT_TRUE(Locked());
    OpenChangeDialog("\xE2\x82\xAC"
                     "uro1");
    EXPECT_TRUE(RestOfChangeDialogDimmed());
    EXPECT_EQ(dialogs.count("ATTENTION!", kWrong), 2);
    UserClosePanel(ui::Panels().CHANGEPWP);
    ASSERT_TRUE(Unlock("?uro1"));

    struct Case {
        const char* what;
        const char* typed; // UTF-8, in the new and the confirm entry
    } cases[] = {
        {"euro sign", "\xE2\x82\xAC"
                      "uro1"},
        {"u with diaeresis (Latin-1, but not in the file)", "\xC3\xBC"
                                                            "ber1"},
        {"Greek omega", "Ohm\xCE\xA9"},
        {"emoji outside the basic plane", "ok\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        OpenChangeDialog("?uro1");
        ASSERT_FALSE(RestOfChangeDialogDimmed());
        TypeNew(c.typed, c.typed);
        Save();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
        EXPECT_EQ(dialogs.shown[0].text, notStorable);
        EXPECT_TRUE(ChangeDialogOpen());
        EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_NEWPW), "");
        EXPECT_EQ(Entry(ui::Panels().CHANGEPWP, ui::CHANGEPWP_CONFIRMPW), "");
        EXPECT_EQ(ReadFile(pwFile()), before);
        EXPECT_EQ(password::State().currentPassword, "?uro1");
        UserClosePanel(ui::Panels().CHANGEPWP);
    }

    // Two entries that differ only in such a character are refused the same way, not saved as equal.
    dialogs.shown.clear();
    OpenChangeDialog("?uro1");
    TypeNew("\xE2\x82\xAC"
            "uro2",
            "?uro2");
    Save();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, notStorable);
    EXPECT_EQ(ReadFile(pwFile()), before);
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
