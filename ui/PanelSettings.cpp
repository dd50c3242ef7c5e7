/*
 * Keeps the main window's geometry and the list of server addresses between runs, in an ini file
 * at Paths().panelSettingsPath. Loading checks the file type entry first, then applies the
 * geometry and fills the address combo box; storing reads the same values back from the live
 * panels and builds a new ini text. Both directions must agree on section names and tags, and both
 * need the panels to exist already. The main window's close handler stores the settings just
 * before it ends the user interface.
 */
#include "ui/PanelSettings.h"

#include "engine/Engine.h"
#include "engine/Toolbox.h"
#include "config/ConfigFiles.h"
#include "config/Ini.h"
#include "ui/MainWindow.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace ui {
namespace {

constexpr std::string_view kGeneralInfo = "GENERAL INFO";
constexpr std::string_view kPanelPosition = "PANEL POSITION";
constexpr std::string_view kIpAddresses = "IP ADDRESSES";
constexpr std::string_view kFileType = "Panel Settings";
// Limits the list in both directions, so neither a long combo box nor a large count in the file
// goes past ten entries.
constexpr int kMaxListItems = 10;
constexpr int kEntryBufferSize = 1024;
// The server field holds at most this many characters; a longer entry can only come from a file
// edited by hand and is cut like a typed one would be.
constexpr std::size_t kMaxServerText = 255;

constexpr int kDefaultLeft = 10;
constexpr int kDefaultTop = 40;

// Shared by loading and storing so that the tags match; numbering starts at 1, giving "IP ADDR 1"
// for the first entry.
std::string EntryTag(int k) {
    return "IP ADDR " + std::to_string(k);
}

// A stored position or size far outside the screen comes from a damaged or hand-edited file; such
// a value would make the window unreachable or ask for a giant window buffer, so it counts as
// unreadable and takes its default like a missing one.
int Plausible(int value, int lowest, int highest, int fallback) {
    return (value >= lowest && value <= highest) ? value : fallback;
}

void ApplyGeometry(config::IniText ini) {
    const int mainp = Panels().MAINP;
    std::int32_t zoom = 0;
    // Without a readable zoom entry the whole geometry is skipped, even if position and size are
    // present.
    if (config::Ini_GetInt(ini, kPanelPosition, "MAINPANEL FULLSCREEN", zoom) != 1) return;
    // A maximised window takes only the zoom state; the stored position and size are not applied.
    if (zoom == rte::VAL_MAXIMIZE) {
        rte::SetPanelAttribute(mainp, rte::ATTR_WINDOW_ZOOM, rte::VAL_MAXIMIZE);
        return;
    }
    auto get = [&](std::string_view tag, std::int32_t fallback) {
        std::int32_t v = 0;
        return config::Ini_GetInt(ini, kPanelPosition, tag, v) == 1 ? v : fallback;
    };
    int left = get("MAINPANEL LEFT", kDefaultLeft);
    int top = get("MAINPANEL TOP", kDefaultTop);
    int width = get("MAINPANEL WIDTH", kMainWidth);
    int height = get("MAINPANEL HEIGHT", kMainHeight);

    int sw = 0, sh = 0;
    rte::GetPanelAttribute(mainp, rte::ATTR_SCREEN_WIDTH, &sw);
    rte::GetPanelAttribute(mainp, rte::ATTR_SCREEN_HEIGHT, &sh);
    // Generous bounds: several screens side by side still fit.
    const int maxW = 4 * std::max(sw, kMainWidth);
    const int maxH = 4 * std::max(sh, kMainHeight);
    // On a 1920 x 1080 screen, left may lie in -7680..7680 and top in -4320..4320, so a stored
    // left of 9000 becomes 10. Negative values are allowed because a second screen can lie to the
    // left of or above the main one. Each value is judged alone, so one bad entry does not discard
    // the others.
    left = Plausible(left, -maxW, maxW, kDefaultLeft);
    top = Plausible(top, -maxH, maxH, kDefaultTop);
    width = Plausible(width, 1, maxW, kMainWidth);
    height = Plausible(height, 1, maxH, kMainHeight);

    // Position takes top before left, and size takes height before width; all are plain ints, so a
    // swap would compile unnoticed.
    rte::SetPanelPos(mainp, top, left);
    rte::SetPanelSize(mainp, height, width);
}

void ApplyAddressList(config::IniText ini) {
    const PanelHandles& s = Panels();
    std::int32_t n = 0;
    if (config::Ini_GetInt(ini, kIpAddresses, "LIST ITEMS", n) != 1) return;
    // Only the upper end needs a cap: with zero or a negative count the loop below does not run.
    if (n > kMaxListItems) n = kMaxListItems;
    for (int k = 1; k <= n; ++k) {
        std::string entry;
        if (config::Ini_GetStringIntoBuffer(ini, kIpAddresses, EntryTag(k), entry, kEntryBufferSize) != 1)
            continue; // a missing entry leaves no gap
        if (entry.size() > kMaxServerText) entry.resize(kMaxServerText);
        // The first entry is also put into the field itself. The test is on the number in the tag,
        // so if entry 1 is missing, no later entry takes its place there.
        if (k == 1) rte::SetCtrlVal(s.COMCONFP, COMCONFP_IPADDRESS, entry);
        rte::Combo_InsertComboItem(s.COMCONFP, COMCONFP_IPADDRESS, -1, entry);
    }
}

} // namespace

void LoadPanelSettings() {
    const ProgramPaths& s = Paths();
    long long size = 0;
    // With no settings file the panels simply stay as they are.
    if (rte::GetFileInfo(s.panelSettingsPath, &size) <= 0) return;

    config::IniText ini = config::Ini_New(0);
    config::Ini_ReadFromFile(ini, s.panelSettingsPath);
    std::string fileType;
    if (config::Ini_GetStringIntoBuffer(ini, kGeneralInfo, "FILE TYPE:", fileType, kEntryBufferSize) != 1)
        fileType.clear();
    if (fileType == kFileType) { // exactly, letter case included
        ApplyGeometry(ini);
        ApplyAddressList(ini);
    }
    // Reached whether or not the file type matched, so the ini text is released on both paths.
    config::Ini_Dispose(ini);
}

void StorePanelSettings() {
    const PanelHandles& s = Panels();
    config::IniText ini = config::Ini_New(0);
    config::Ini_PutString(ini, kGeneralInfo, "FILE TYPE:", kFileType);
    // Written for information only; loading checks the file type but not this entry.
    config::Ini_PutString(ini, kGeneralInfo, "SCOPE VERSION:", "KALORIX Monitoring V1.0");

    int zoom = 0, left = 0, top = 0, width = 0, height = 0;
    rte::GetPanelAttribute(s.MAINP, rte::ATTR_WINDOW_ZOOM, &zoom);
    rte::GetPanelAttribute(s.MAINP, rte::ATTR_LEFT, &left);
    rte::GetPanelAttribute(s.MAINP, rte::ATTR_TOP, &top);
    rte::GetPanelAttribute(s.MAINP, rte::ATTR_WIDTH, &width);
    rte::GetPanelAttribute(s.MAINP, rte::ATTR_HEIGHT, &height);
    config::Ini_PutInt(ini, kPanelPosition, "MAINPANEL FULLSCREEN", zoom);
    config::Ini_PutInt(ini, kPanelPosition, "MAINPANEL LEFT", left);
    config::Ini_PutInt(ini, kPanelPosition, "MAINPANEL TOP", top);
    config::Ini_PutInt(ini, kPanelPosition, "MAINPANEL WIDTH", width);
    config::Ini_PutInt(ini, kPanelPosition, "MAINPANEL HEIGHT", height);

    int n = 0;
    rte::Combo_GetComboItemCount(s.COMCONFP, COMCONFP_IPADDRESS, &n);
    // A list of 14 items is stored as its first ten. The clamped count is written ahead of the
    // entries and tells the loader how many tags to look for.
    if (n > kMaxListItems) n = kMaxListItems;
    if (n < 0) n = 0;
    config::Ini_PutInt(ini, kIpAddresses, "LIST ITEMS", n);
    for (int k = 1; k <= n; ++k) {
        std::string entry;
        // Combo box items count from 0 and tags from 1, so item 0 is stored as "IP ADDR 1".
        rte::Combo_GetComboItem(s.COMCONFP, COMCONFP_IPADDRESS, k - 1, &entry);
        config::Ini_PutString(ini, kIpAddresses, EntryTag(k), entry);
    }

    std::error_code why;
    // The null test comes first, so no write is attempted without an ini text; in that case the
    // error code keeps its default value.
    const bool saved = ini != nullptr && config::Ini_WriteToFile(ini, Paths().panelSettingsPath, &why) == 0;
    config::Ini_Dispose(ini);
    // A failed save is reported but not returned, so the closing of the main window carries on
    // regardless.
    if (!saved) config::ReportFailedSave("panel settings", Paths().panelSettingsPath, why);
}

} // namespace ui
