/*
 * Carries the configuration between the panels, the run-time copies and an INI file. Loading goes
 * from the file through one INI object into copies and controls; saving starts at the controls,
 * refreshes the copies and then writes the file. Sensor settings are split between Copies() and
 * the link slots of com232, while the output and record mode sections pass between INI object and
 * controls without a copy. Both directions take the file from ui::Paths().currentPath, which must
 * be set beforehand.
 */
#include "config/ConfigFiles.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "com232/LinkState.h"
#include "base/ConfigModel.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace config {
namespace {

constexpr std::string_view kGeneralInfo = "GENERAL INFO";
// Renaming one of these three makes files saved earlier load with defaults for that section, and
// the check in ConfigFileCheck.cpp, which spells the names out itself, would refuse new files.
constexpr std::string_view kProdParaSection = "Product Parameters";
constexpr std::string_view kOutputSection = "Output File Configuration";
constexpr std::string_view kRecModeSection = "Record Mode Configuration";

// Numbered("Save DATA", 3, " to file") gives "Save DATA3 to file"; without a suffix the name ends
// in the number, as in "Parameter 3".
std::string Numbered(std::string_view prefix, int k, std::string_view suffix = {}) {
    std::string s(prefix);
    s += std::to_string(k);
    s += suffix;
    return s;
}

// Get with a default: anything but "found and converted" counts as missing.
std::string GetText(IniText ini, std::string_view section, std::string_view tag, int bound,
                    std::string_view fallback) {
    std::string v;
    if (Ini_GetStringIntoBuffer(ini, section, tag, v, bound) != 1) return std::string(fallback);
    return v;
}

// Text that does not convert is treated like an absent key, and neither is reported; only the
// separate check in ConfigFileCheck.cpp tells them apart.
std::int32_t GetInt(IniText ini, std::string_view section, std::string_view tag, std::int32_t fallback) {
    std::int32_t v = 0;
    return Ini_GetInt(ini, section, tag, v) == 1 ? v : fallback;
}

// 16-bit fields keep the low 16 bits of what the file holds.
std::uint16_t GetUShort(IniText ini, std::string_view section, std::string_view tag, std::uint16_t fallback) {
    std::int32_t v = 0;
    if (Ini_GetInt(ini, section, tag, v) != 1) return fallback;
    // Going through uint32 makes negative numbers wrap in a defined way: -1 becomes 65535, and
    // 70000 becomes 4464. Such values are kept; the fallback is for missing or unconvertible ones
    // only.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu);
}

double GetDouble(IniText ini, std::string_view section, std::string_view tag, double fallback) {
    double v = 0.0;
    return Ini_GetDouble(ini, section, tag, v) == 1 ? v : fallback;
}

// Reads the section of sensor n into locals, stores them in the run copy and the link slot, then
// shows them on the group panel. Which fields are visible or dimmed is left to
// InitConfigurationPanel, which works it out from the controls.
void ReadSensorFromIniFile(IniText ini, int n) {
    using namespace ui;
    ui::PanelHandles& s = ui::Panels();
    RunCopies& cfg = Copies();
    const std::string_view sec = SensorLabel(n);
    // Copies and panel handles count from 0, the link slots go by the sensor number itself: sensor
    // 3 uses sensor[2], SENSGROUPP[2] and slots[3].
    const std::size_t i = static_cast<std::size_t>(n - 1);
    SensorCopy& copy = cfg.sensor[i];
    com232::SensorLink& link = com232::Links().slots[static_cast<std::size_t>(n)];

    const std::string name = GetText(ini, sec, "Sensorname", kNameBound, sec);
    const std::int32_t enabled = GetInt(ini, sec, "Sensor Enable", kDefaultEnabled);
    const std::uint16_t protocol = GetUShort(ini, sec, "Communication Protocol", kDefaultProtocol);
    const std::uint16_t comPort = GetUShort(ini, sec, "Communication Port", kDefaultComPort);
    const std::uint16_t baud = GetUShort(ini, sec, "Baudrate", kDefaultBaudIndex);
    const std::string ip = GetText(ini, sec, "IP Address", kIpAddressBound, kDefaultIpAddress);
    cfg.portNumber = GetText(ini, sec, "Port Number", kPortNumberBound, kDefaultPortNumber);
    const std::int32_t colourSpace = GetInt(ini, sec, "Color Space", kDefaultColourSpace);
    const std::int32_t fixed = GetInt(ini, sec, "Fixed Setvalue", kDefaultFixedSetValue);
    const double csx = GetDouble(ini, sec, "Setvalue CSX", kDefaultSetValue);
    const double csy = GetDouble(ini, sec, "Setvalue CSY", kDefaultSetValue);
    const double csi = GetDouble(ini, sec, "Setvalue CSI", kDefaultSetValue);
    const double tolerance = GetDouble(ini, sec, "delta E Tolerance", kDefaultTolerance);

    copy.name = name;
    copy.enabled = enabled;
    link.protocol = protocol;
    link.comPort = comPort;
    link.baudIndex = baud;
    link.ipAddress = ip;
    copy.colourSpace = colourSpace;
    copy.fixedSetValue = fixed;
    copy.setX = csx;
    copy.setY = csy;
    copy.setI = csi;
    copy.tolerance = tolerance;

    const int p = s.SENSGROUPP[i];
    rte::SetCtrlVal(p, SENSGROUPP_NAME, copy.name.str());
    rte::SetCtrlVal(p, SENSGROUPP_ENABLE, enabled);
    rte::SetCtrlVal(p, SENSGROUPP_PROTOCOL, protocol);
    rte::SetCtrlVal(p, SENSGROUPP_COMPORT, comPort);
    rte::SetCtrlVal(p, SENSGROUPP_BAUDRATE, baud);
    rte::SetCtrlVal(p, SENSGROUPP_IPADDRESS, link.ipAddress.str());
    // One portNumber field serves all sensors and is overwritten by the next call, so each
    // sensor's own port text lives in its control and must be set within the same call.
    rte::SetCtrlVal(p, SENSGROUPP_PORTNUMBER, cfg.portNumber.str());
    rte::SetCtrlVal(p, SENSGROUPP_COLORSPACE, colourSpace);
    rte::SetCtrlVal(p, SENSGROUPP_FIXEDSETVAL, fixed);
    rte::SetCtrlVal(p, SENSGROUPP_CSX, csx);
    rte::SetCtrlVal(p, SENSGROUPP_CSY, csy);
    rte::SetCtrlVal(p, SENSGROUPP_CSI, csi);
    rte::SetCtrlVal(p, SENSGROUPP_TOLERANCE, tolerance);
}

// The way back: the controls are the source, and the copy and link slot are overwritten from them
// before anything goes to the INI object. A save therefore also changes the run-time state,
// whether or not the file can be written later.
void WriteSensorToIniFile(IniText ini, int n) {
    using namespace ui;
    ui::PanelHandles& s = ui::Panels();
    RunCopies& cfg = Copies();
    const std::string_view sec = SensorLabel(n);
    const std::size_t i = static_cast<std::size_t>(n - 1);
    SensorCopy& copy = cfg.sensor[i];
    com232::SensorLink& link = com232::Links().slots[static_cast<std::size_t>(n)];
    const int p = s.SENSGROUPP[i];

    copy.name = rte::CtrlValue<std::string>(p, SENSGROUPP_NAME);
    copy.enabled = rte::CtrlValue<int>(p, SENSGROUPP_ENABLE);
    link.protocol = rte::CtrlValue<unsigned short>(p, SENSGROUPP_PROTOCOL);
    link.comPort = rte::CtrlValue<unsigned short>(p, SENSGROUPP_COMPORT);
    link.baudIndex = rte::CtrlValue<unsigned short>(p, SENSGROUPP_BAUDRATE);
    link.ipAddress = rte::CtrlValue<std::string>(p, SENSGROUPP_IPADDRESS);
    cfg.portNumber = rte::CtrlValue<std::string>(p, SENSGROUPP_PORTNUMBER);
    copy.colourSpace = rte::CtrlValue<int>(p, SENSGROUPP_COLORSPACE);
    copy.fixedSetValue = rte::CtrlValue<int>(p, SENSGROUPP_FIXEDSETVAL);
    copy.setX = rte::CtrlValue<double>(p, SENSGROUPP_CSX);
    copy.setY = rte::CtrlValue<double>(p, SENSGROUPP_CSY);
    copy.setI = rte::CtrlValue<double>(p, SENSGROUPP_CSI);
    copy.tolerance = rte::CtrlValue<double>(p, SENSGROUPP_TOLERANCE);

    // The tags match the reader above and Expected() in ConfigFileCheck.cpp; a tag changed here
    // alone would load as its default and fail the check.
    Ini_PutString(ini, sec, "Sensorname", copy.name);
    Ini_PutInt(ini, sec, "Sensor Enable", copy.enabled);
    Ini_PutInt(ini, sec, "Communication Protocol", link.protocol);
    Ini_PutInt(ini, sec, "Communication Port", link.comPort);
    Ini_PutInt(ini, sec, "Baudrate", link.baudIndex);
    Ini_PutString(ini, sec, "IP Address", link.ipAddress);
    Ini_PutString(ini, sec, "Port Number", cfg.portNumber);
    Ini_PutInt(ini, sec, "Color Space", copy.colourSpace);
    Ini_PutInt(ini, sec, "Fixed Setvalue", copy.fixedSetValue);
    Ini_PutDouble(ini, sec, "Setvalue CSX", copy.setX);
    Ini_PutDouble(ini, sec, "Setvalue CSY", copy.setY);
    Ini_PutDouble(ini, sec, "Setvalue CSI", copy.setI);
    Ini_PutDouble(ini, sec, "delta E Tolerance", copy.tolerance);
}

} // namespace

void ReadProdParaFromIniFile(IniText ini) {
    ui::PanelHandles& s = ui::Panels();
    RunCopies& cfg = Copies();
    for (int k = 1; k <= kNumProdParas; ++k) {
        // Key names count from 1 and arrays from 0: k = 1 reads "Enable Parameter 1" and
        // "Parameter 1" into element 0.
        const std::size_t i = static_cast<std::size_t>(k - 1);
        cfg.prodParaEnabled[i] =
            GetInt(ini, kProdParaSection, Numbered("Enable Parameter ", k), kDefaultProdParaEnabled);
        cfg.prodParaText[i] =
            GetText(ini, kProdParaSection, Numbered("Parameter ", k), kNameBound, kDefaultProdParaText);
        rte::SetCtrlVal(s.PRODPARAP, ui::kProdParaEnableIds[i], cfg.prodParaEnabled[i]);
        rte::SetCtrlVal(s.PRODPARAP, ui::kProdParaTextIds[i], cfg.prodParaText[i].str());
    }
}

// Texts typed since the last load are saved and reach the run-time copies too. Disabled parameters
// are written as well, which keeps their texts and gives the check its full set of keys.
void WriteProdParaToIniFile(IniText ini) {
    ui::PanelHandles& s = ui::Panels();
    RunCopies& cfg = Copies();
    for (int k = 1; k <= kNumProdParas; ++k) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        cfg.prodParaEnabled[i] = rte::CtrlValue<int>(s.PRODPARAP, ui::kProdParaEnableIds[i]);
        cfg.prodParaText[i] = rte::CtrlValue<std::string>(s.PRODPARAP, ui::kProdParaTextIds[i]);
        Ini_PutInt(ini, kProdParaSection, Numbered("Enable Parameter ", k), cfg.prodParaEnabled[i]);
        Ini_PutString(ini, kProdParaSection, Numbered("Parameter ", k), cfg.prodParaText[i]);
    }
}

// Sets the controls only. Copies().saveDataToFile keeps its old value until EnaSaveData, called
// from InitConfigurationPanel, reads the switch again.
void ReadOutputFileConfFromIniFile(IniText ini) {
    using namespace ui;
    const int p = ui::Panels().OUTPUTP;
    const std::string_view sec = kOutputSection;
    rte::SetCtrlVal(p, OUTPUTP_SAVEDATA, GetInt(ini, sec, "Save data to file", kDefaultSaveDataToFile));
    rte::SetCtrlVal(p, OUTPUTP_OUTDIR,
                    GetText(ini, sec, "Output Directory", kOutputDirBound, kDefaultOutputDir));
    rte::SetCtrlVal(p, OUTPUTP_FILEEXT,
                    GetText(ini, sec, "File Extension", kFileExtensionBound, kDefaultFileExtension));
    // A file may give both name switches the same value. InitConfigurationPanel runs
    // EnaOutPathAuto first, so the automatic one decides: 1 and 1 end as manual 0, automatic 1; 0
    // and 0 end as manual 1, automatic 0.
    rte::SetCtrlVal(p, OUTPUTP_FILEMANUAL, GetInt(ini, sec, "Filename Manually", kDefaultSwitch));
    rte::SetCtrlVal(p, OUTPUTP_FILEAUTO, GetInt(ini, sec, "Filename Automatically", kDefaultSwitch));
    // A switch loaded as on does not last if its product parameter is disabled: EnaProParas later
    // sets it to 0, so the parameters have to be loaded before that runs.
    for (int k = 1; k <= kNumProdParas; ++k)
        rte::SetCtrlVal(p, ui::kParaInNameIds[static_cast<std::size_t>(k - 1)],
                        GetInt(ini, sec, Numbered("Enable Product Parameter ", k), kDefaultSwitch));
    for (int j = 1; j <= kNumSaveData; ++j)
        rte::SetCtrlVal(p, ui::kSaveDataIds[static_cast<std::size_t>(j - 1)],
                        GetInt(ini, sec, Numbered("Save DATA", j, " to file"), kDefaultSwitch));
}

// Reads the controls directly, hidden ones included: switching data saving off only hides them, so
// their settings still go into the file.
void WriteOutputFileConfToIniFile(IniText ini) {
    using namespace ui;
    const int p = ui::Panels().OUTPUTP;
    const std::string_view sec = kOutputSection;
    Ini_PutInt(ini, sec, "Save data to file", rte::CtrlValue<int>(p, OUTPUTP_SAVEDATA));
    Ini_PutString(ini, sec, "Output Directory", rte::CtrlValue<std::string>(p, OUTPUTP_OUTDIR));
    Ini_PutString(ini, sec, "File Extension", rte::CtrlValue<std::string>(p, OUTPUTP_FILEEXT));
    Ini_PutInt(ini, sec, "Filename Manually", rte::CtrlValue<int>(p, OUTPUTP_FILEMANUAL));
    Ini_PutInt(ini, sec, "Filename Automatically", rte::CtrlValue<int>(p, OUTPUTP_FILEAUTO));
    for (int k = 1; k <= kNumProdParas; ++k)
        Ini_PutInt(ini, sec, Numbered("Enable Product Parameter ", k),
                   rte::CtrlValue<int>(p, ui::kParaInNameIds[static_cast<std::size_t>(k - 1)]));
    for (int j = 1; j <= kNumSaveData; ++j)
        Ini_PutInt(ini, sec, Numbered("Save DATA", j, " to file"),
                   rte::CtrlValue<int>(p, ui::kSaveDataIds[static_cast<std::size_t>(j - 1)]));
}

// A mode outside the known ones is not refused here; EditSelectDataRec then leaves the interval
// and count fields as visible or hidden as they were.
void ReadRecModeConfFromIniFile(IniText ini) {
    using namespace ui;
    const int p = ui::Panels().RECCONFP;
    const std::string_view sec = kRecModeSection;
    rte::SetCtrlVal(p, RECCONFP_MODE, GetUShort(ini, sec, "Select data recording mode", kDefaultRecordMode));
    rte::SetCtrlVal(p, RECCONFP_INTERVAL,
                    GetUShort(ini, sec, "Select record time interval", kDefaultRecordInterval));
    rte::SetCtrlVal(p, RECCONFP_COUNT,
                    GetUShort(ini, sec, "Select values to be recorded", kDefaultRecordCount));
}

void WriteRecModeConfToIniFile(IniText ini) {
    using namespace ui;
    const int p = ui::Panels().RECCONFP;
    const std::string_view sec = kRecModeSection;
    Ini_PutInt(ini, sec, "Select data recording mode", rte::CtrlValue<unsigned short>(p, RECCONFP_MODE));
    Ini_PutInt(ini, sec, "Select record time interval", rte::CtrlValue<unsigned short>(p, RECCONFP_INTERVAL));
    Ini_PutInt(ini, sec, "Select values to be recorded", rte::CtrlValue<unsigned short>(p, RECCONFP_COUNT));
}

// Overwrites controls and copies even when there is no file, so the previous settings are lost. A
// caller that needs a whole file has to ask ConfigurationFileProblem first.
void LoadConfigurationFileFromDisk() {
    // A missing or unreadable file leaves the object empty (or without one when memory runs
    // out): every value then takes its default, which is what the user gets.
    IniText ini = Ini_New(0);
    Ini_ReadFromFile(ini, ui::Paths().currentPath);
    for (int n : SensorNumbers())
        ReadSensorFromIniFile(ini, n);
    ReadProdParaFromIniFile(ini);
    ReadOutputFileConfFromIniFile(ini);
    ReadRecModeConfFromIniFile(ini);
    Ini_Dispose(ini);
}

// An empty answer from OwnSettingsFileAt means the path is none of them. On true the user has
// already been told, so the caller only has to stop.
bool RefuseOwnSettingsFile(std::string_view path) {
    const std::string_view own = ui::OwnSettingsFileAt(path, ui::Paths().projectDir);
    if (own.empty()) return false;
    std::string text = "The file\n";
    text += path;
    text += "\nis the program's own settings file ";
    text += own;
    text += ", not a configuration file. It cannot be loaded, saved or printed as one.\nPlease choose a "
            "configuration file.";
    rte::MessagePopup("ATTENTION!", text);
    return true;
}

void ReportFailedSave(std::string_view what, std::string_view path, const std::error_code& why) {
    std::string text = "The ";
    text += what;
    text += " could not be saved to the file\n";
    text += path;
    text += "\n\nReason: ";
    // A code of zero counts as false and gives the general sentence, as when the write was never
    // tried.
    text += why ? why.message() : std::string("the file could not be written");
    text += '.';
    rte::MessagePopup("ATTENTION!", text);
}

// Collects everything in the INI object first, so the file is written by one call at the end. The
// copies have been refreshed by then and stay so if that call fails.
bool SaveConfigurationFileToDisk() {
    IniText ini = Ini_New(0);
    Ini_PutString(ini, kGeneralInfo, "FILE TYPE:", "Panel Configurations");
    Ini_PutString(ini, kGeneralInfo, "SCOPE VERSION:", "KALORIX Monitoring V1.0");
    for (int n : SensorNumbers())
        WriteSensorToIniFile(ini, n);
    WriteProdParaToIniFile(ini);
    WriteOutputFileConfToIniFile(ini);
    WriteRecModeConfToIniFile(ini);
    std::error_code why;
    // Nothing written counts as saved: a value refused by the INI object would be lost too.
    const bool saved = ini != nullptr && Ini_WriteToFile(ini, ui::Paths().currentPath, &why) == 0;
    Ini_Dispose(ini);
    if (!saved) ReportFailedSave("configuration", ui::Paths().currentPath, why);
    return saved;
}

} // namespace config
