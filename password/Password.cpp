#include "password/Password.h"

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Toolbox.h"
#include "config/Ini.h"
#include "password/PasswordState.h"
#include "password/Scramble.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace password {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAttention = "ATTENTION!";
constexpr const char* kWrongPassword = "Wrong password. \nPlease try again.";
constexpr const char* kConfirmFailed = "Confirm password failed. \nPlease try again.";
constexpr const char* kNotStorable =
    "A password may hold only the letters A-Z and a-z, digits, spaces and the signs of the keyboard "
    "(no accented letters). \nPlease try again.";
constexpr const char* kNoInitialPassword =
    "No password is set up for this installation. \nThe initial password belongs in the file "
    "PasswordSettings.cfg next to the program.";

PasswordState& St() {
    return State();
}

// File and Configure: dimmed while the configuration is locked.
void DimProtectedMenus(int dimmed) {
    const int bar = ui::Panels().menuBar;
    rte::SetMenuBarAttribute(bar, ui::MENU_FILE, rte::ATTR_DIMMED, dimmed);
    rte::SetMenuBarAttribute(bar, ui::MENU_CONFIGURE, rte::ATTR_DIMMED, dimmed);
}

// Protection on: locked, and lock and unlock available. Off: open, and both unavailable.
void ApplyProtection(bool on) {
    const int bar = ui::Panels().menuBar;
    DimProtectedMenus(on ? 1 : 0);
    rte::SetMenuBarAttribute(bar, ui::MENU_PASSWORD_LOCK, rte::ATTR_DIMMED, on ? 0 : 1);
    rte::SetMenuBarAttribute(bar, ui::MENU_PASSWORD_UNLOCK, rte::ATTR_DIMMED, on ? 0 : 1);
}

std::string EntryValue(int panel, int control) {
    std::string v;
    rte::PasswordCtrl_GetAttribute(panel, control, rte::ATTR_PASSWORD_VAL, &v);
    return v;
}

// An entry reads as 8-bit text, in which a typed character that 8-bit text cannot hold stands as
// '?': "€uro1" would read as "?uro1", be stored so, and then unlock with "?uro1". Such an entry
// matches no password and is never stored.
bool EntryHeldWhole(int panel, int control) {
    std::string unstorable;
    rte::GetCtrlUnstorableChar(panel, control, &unstorable);
    return unstorable.empty();
}

void EmptyEntry(int panel, int control) {
    rte::PasswordCtrl_SetAttribute(panel, control, rte::ATTR_PASSWORD_VAL, "");
}

// An empty password in force (nothing configured) matches nothing, not even an empty entry.
bool IsCurrentPassword(std::string_view entered) {
    const auto& current = St().currentPassword;
    return !current.empty() && current == entered;
}

// The entry holds the password in force.
bool EntryIsCurrentPassword(int panel, int control) {
    return EntryHeldWhole(panel, control) && IsCurrentPassword(EntryValue(panel, control));
}

// The new-password entry, the confirm entry, the switch and the save button of the change dialog.
void DimChangeControls(int dimmed) {
    const int p = ui::Panels().CHANGEPWP;
    for (int c : {ui::CHANGEPWP_NEWPW, ui::CHANGEPWP_CONFIRMPW, ui::CHANGEPWP_ENABLE, ui::CHANGEPWP_SAVE})
        rte::SetCtrlAttribute(p, c, rte::ATTR_DIMMED, dimmed);
}

void MakeMaskedEntry(int panel, int control) {
    rte::PasswordCtrl_ConvertFromString(panel, control);
    rte::PasswordCtrl_SetAttribute(panel, control, rte::ATTR_PASSWORD_MAX_LENGTH, kPasswordMaxLength);
    rte::PasswordCtrl_SetAttribute(panel, control, rte::ATTR_PASSWORD_MASK_CHARACTER, '*');
}

// The file's bytes; false when it cannot be read (a directory in its place, no permission).
bool ReadWhole(const std::string& path, std::string* bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    *bytes = ss.str();
    return true;
}

} // namespace

// The installation's initial password, the one that applies while no password file exists, is in
// the settings file PasswordSettings.cfg (section "Password", tag "Initial password").
std::string ReadInitialPassword(std::string_view dir) {
    std::string path(dir);
    path += rte::kPathSep;
    path += ui::kPasswordSettingsFile;
    std::string value;
    config::IniText ini = config::Ini_New(0);
    if (!ini) return {};
    // One character more than a password may have, so an over-long value is seen and refused.
    if (config::Ini_ReadFromFile(ini, path) < 0 ||
        config::Ini_GetStringIntoBuffer(ini, "Password", "Initial password", value, kPasswordMaxLength + 2) !=
            1)
        value.clear();
    config::Ini_Dispose(ini);
    return IsStorablePassword(value) ? value : std::string();
}

void InitPasswordPanel() {
    ui::PanelHandles& s = ui::Panels();
    ui::ProgramPaths& paths = ui::Paths();
    PasswordState& st = St();
    std::string path(paths.projectDir);
    path += rte::kPathSep;
    path += ui::kPasswordFile;
    st.passwordFilePath = path;

    MakeMaskedEntry(s.PASSWORDP, ui::PASSWORDP_PASSWORD);
    for (int c : {ui::CHANGEPWP_OLDPW, ui::CHANGEPWP_NEWPW, ui::CHANGEPWP_CONFIRMPW})
        MakeMaskedEntry(s.CHANGEPWP, c);

    // A path that cannot even be looked at counts as a file that is there but unreadable.
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) {
        // A fresh installation: the switch keeps the state it has on the panel.
        st.currentPassword = ReadInitialPassword(paths.projectDir);
        st.protectionState = "OFF";
        ApplyProtection(false);
        return;
    }

    // Whatever stands at the path counts as protection on unless it reads "OFF" on its state line:
    // a damaged or unreadable file must not open the menus. Without a password line the
    // installation's initial password applies.
    std::string bytes;
    StoredProtection stored;
    if (ReadWhole(path, &bytes)) stored = ParsePasswordFile(bytes);
    st.currentPassword = stored.hasPassword ? stored.password : ReadInitialPassword(paths.projectDir);
    st.protectionState = stored.hasState ? stored.state : std::string("ON");

    if (st.protectionState == "OFF") {
        rte::SetCtrlVal(s.CHANGEPWP, ui::CHANGEPWP_ENABLE, 0);
        ApplyProtection(false);
        return;
    }
    rte::SetCtrlVal(s.CHANGEPWP, ui::CHANGEPWP_ENABLE, 1);
    ApplyProtection(true);
}

void CBF_MenuBarPassword(int, int menuItem, void*, int) {
    ui::PanelHandles& s = ui::Panels();
    switch (menuItem) {
    case ui::MENU_PASSWORD_LOCK:
        DimProtectedMenus(1);
        break;
    case ui::MENU_PASSWORD_UNLOCK:
        EmptyEntry(s.PASSWORDP, ui::PASSWORDP_PASSWORD);
        rte::InstallPopup(s.PASSWORDP);
        break;
    case ui::MENU_PASSWORD_CHANGE:
        for (int c : {ui::CHANGEPWP_OLDPW, ui::CHANGEPWP_NEWPW, ui::CHANGEPWP_CONFIRMPW})
            EmptyEntry(s.CHANGEPWP, c);
        DimChangeControls(1);
        rte::InstallPopup(s.CHANGEPWP);
        break;
    default:
        break;
    }
}

int CBF_StringEnterPW(int panel, int control, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    if (EntryIsCurrentPassword(panel, control)) {
        DimProtectedMenus(0);
        rte::RemovePopup(panel);
    } else {
        // The wrong text stays, so the user sees how much was typed.
        rte::MessagePopup(kAttention, kWrongPassword);
    }
    return 0;
}

int CBF_StringEnterChgPW(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) CheckPassword();
    return 0;
}

void CheckPassword() {
    ui::PanelHandles& s = ui::Panels();
    if (EntryIsCurrentPassword(s.CHANGEPWP, ui::CHANGEPWP_OLDPW)) {
        DimChangeControls(0);
        return;
    }
    for (int c : {ui::CHANGEPWP_OLDPW, ui::CHANGEPWP_NEWPW, ui::CHANGEPWP_CONFIRMPW})
        EmptyEntry(s.CHANGEPWP, c);
    DimChangeControls(1);
    rte::MessagePopup(kAttention, St().currentPassword.empty() ? kNoInitialPassword : kWrongPassword);
}

int CBF_CheckBoxEnaPwProtecion(int panel, int control, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    // Takes effect in the menus at once; stored only by a save.
    ApplyProtection(rte::CtrlValue<int>(panel, control) != 0);
    return 0;
}

int CBF_SringNewPW(int, int, int, void*, int, int) {
    return 0;
}

int CBF_SringConfirmPW(int, int, int, void*, int, int) {
    return 0;
}

int CBF_ButtonSavePwChange(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) SavePwChange();
    return 0;
}

void SavePwChange() {
    ui::PanelHandles& s = ui::Panels();
    PasswordState& st = St();
    const int p = s.CHANGEPWP;
    const std::string newEntry = EntryValue(p, ui::CHANGEPWP_NEWPW);
    const std::string confirmEntry = EntryValue(p, ui::CHANGEPWP_CONFIRMPW);
    const bool on = rte::CtrlValue<int>(p, ui::CHANGEPWP_ENABLE) != 0;
    const char* state = on ? "ON" : "OFF";

    // The old entry may have been changed after its check: nothing happens then.
    if (!EntryIsCurrentPassword(p, ui::CHANGEPWP_OLDPW)) return;
    // A character the file cannot hold reads as '?' and would make two different entries agree.
    const bool newHeld = EntryHeldWhole(p, ui::CHANGEPWP_NEWPW) && EntryHeldWhole(p, ui::CHANGEPWP_CONFIRMPW);
    if (newHeld && newEntry != confirmEntry) {
        EmptyEntry(p, ui::CHANGEPWP_NEWPW);
        EmptyEntry(p, ui::CHANGEPWP_CONFIRMPW);
        rte::MessagePopup(kAttention, kConfirmFailed);
        return;
    }
    // Empty new and confirm entries keep the password: it never becomes the empty text.
    const std::string password = newEntry.empty() ? std::string(st.currentPassword) : newEntry;
    // Other characters could come out of the scrambling as a line end and break the file.
    if (!newHeld || !IsStorablePassword(password)) {
        EmptyEntry(p, ui::CHANGEPWP_NEWPW);
        EmptyEntry(p, ui::CHANGEPWP_CONFIRMPW);
        rte::MessagePopup(kAttention, kNotStorable);
        return;
    }

    rte::SetRandomSeed(0);
    const std::string bytes = ComposePasswordFile(password, state, rte::Random);
    if (rte::ReplaceFileWhole(st.passwordFilePath, bytes) != 0) {
        // Memory follows the disk: the password and the state in force stay as they were, and so
        // do the menus and the switch, which the switch had already set.
        const bool storedOn = std::string_view(st.protectionState) != "OFF";
        rte::SetCtrlVal(p, ui::CHANGEPWP_ENABLE, storedOn ? 1 : 0);
        ApplyProtection(storedOn);
        std::string text = "The password file\n";
        text += st.passwordFilePath.str();
        text += "\ncannot be written. Nothing has been stored; \nthe password and the protection stay as "
                "they were.";
        rte::MessagePopup(kAttention, text);
        return;
    }
    st.currentPassword = password;
    st.protectionState = state;
    rte::RemovePopup(p);
}

} // namespace password
