#include "config/ConfigPanels.h"

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "base/ConfigModel.h"
#include "config/ConnectionDialog.h"
#include "display/ColourSpaces.h"
#include "display/Display.h"
#include "recording/OutputFormatPaths.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace config {
namespace {

// The group fields that a disabled sensor hides. The "Set" caption goes with the set values.
constexpr std::array<int, 9> kGroupFields = {
    ui::SENSGROUPP_NAME,        ui::SENSGROUPP_COMSETTINGS, ui::SENSGROUPP_COLORSPACE,
    ui::SENSGROUPP_FIXEDSETVAL, ui::SENSGROUPP_TXT_SET,     ui::SENSGROUPP_CSX,
    ui::SENSGROUPP_CSY,         ui::SENSGROUPP_CSI,         ui::SENSGROUPP_TOLERANCE};
// Every field of PAGEPC4 but the name and the connection-failure indicator.
constexpr std::array<int, 14> kDisplay4Fields = {
    ui::PAGEPC4_STATUS,   ui::PAGEPC4_TXT_SET,     ui::PAGEPC4_SETVAL1,  ui::PAGEPC4_SETVAL2,
    ui::PAGEPC4_SETVAL3,  ui::PAGEPC4_TXT_PRESENT, ui::PAGEPC4_PRESVAL1, ui::PAGEPC4_PRESVAL2,
    ui::PAGEPC4_PRESVAL3, ui::PAGEPC4_DELTAE,      ui::PAGEPC4_COUNT,    ui::PAGEPC4_COMPORT,
    ui::PAGEPC4_IPADDR,   ui::PAGEPC4_TAB};
constexpr std::array<int, 3> kDisplay8Fields = {ui::PAGEPC8_DELTAE, ui::PAGEPC8_COUNT, ui::PAGEPC8_STATUS};

constexpr std::array<int, 3> kGroupSetIds = {ui::SENSGROUPP_CSX, ui::SENSGROUPP_CSY, ui::SENSGROUPP_CSI};
constexpr std::array<int, 3> kDisplaySetIds = {ui::PAGEPC4_SETVAL1, ui::PAGEPC4_SETVAL2, ui::PAGEPC4_SETVAL3};
constexpr std::array<int, 3> kDisplayPresentIds = {ui::PAGEPC4_PRESVAL1, ui::PAGEPC4_PRESVAL2,
                                                   ui::PAGEPC4_PRESVAL3};

std::size_t At(int n) {
    return static_cast<std::size_t>(n - 1);
}

void Show(int panel, int control, bool visible) {
    rte::SetCtrlAttribute(panel, control, rte::ATTR_VISIBLE, visible ? 1 : 0);
}

void Dim(int panel, int control, bool dimmed) {
    rte::SetCtrlAttribute(panel, control, rte::ATTR_DIMMED, dimmed ? 1 : 0);
}

// Sensor number 1..8 of a group panel; anything else counts as sensor 1.
int SensorOfGroup(int panel) {
    const ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers())
        if (s.SENSGROUPP[At(n)] == panel) return n;
    return 1;
}

// Names and texts become parts of output file names and headers, and are stored in the
// configuration files as 8-bit text. Each refusal says why.
void WarnIfForbidden(int panel, int control, bool* refused) {
    std::string unstorable;
    rte::GetCtrlUnstorableChar(panel, control, &unstorable);
    const std::string text = rte::CtrlValue<std::string>(panel, control);
    bool bad = true;
    if (!unstorable.empty())
        rte::MessagePopup("ATTENTION!", "The character \"" + unstorable +
                                            "\" cannot be stored: configuration and output files hold "
                                            "8-bit text (Western European letters, ISO 8859-1).\n"
                                            "Please use other characters.");
    else if (recording::HasForbiddenChar(text))
        rte::MessagePopup("ATTENTION!", kForbiddenSignsText);
    else if (recording::HasControlChar(text))
        rte::MessagePopup("ATTENTION!", kControlCharsText);
    else
        bad = false;
    if (refused) *refused = bad;
}

void ShowFileNameSwitches(bool names) {
    const int p = ui::Panels().OUTPUTP;
    for (int id : ui::kParaInNameIds)
        Show(p, id, names);
}

// Refreshes the save-data copy; automatic names need it on.
bool SaveDataOn() {
    ui::PanelHandles& s = ui::Panels();
    rte::GetCtrlVal(s.OUTPUTP, ui::OUTPUTP_SAVEDATA, &Copies().saveDataToFile);
    return Copies().saveDataToFile != 0;
}

// Where the directory dialog opens. The configured default "D:" is a drive of the original
// platform; here it starts from the output directory when that exists, else from the program's
// own directory.
std::string OutputDirStart() {
    const ui::PanelHandles& s = ui::Panels();
    const std::string current = rte::PathFromText(rte::CtrlValue<std::string>(s.OUTPUTP, ui::OUTPUTP_OUTDIR));
    std::error_code ec;
    if (!current.empty() && std::filesystem::is_directory(current, ec)) return current;
    return ui::Paths().projectDir.str();
}

} // namespace

void InitConfigurationPanel() {
    const ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers())
        EnableSensor(s.SENSGROUPP[At(n)]);
    InsNameSensors();
    InitConfVal(true);
    EnaSaveData();
    EnaProParas();
    EnaOutPathAuto();
    EnaOutPathMan();
    EditSelectDataRec();
    InitConfConnectPanel();
}

void EnableSensor(int groupPanel) {
    const ui::PanelHandles& s = ui::Panels();
    const int n = SensorOfGroup(groupPanel);
    const int group = s.SENSGROUPP[At(n)];
    const int pc4 = s.PAGEPC4[At(n)];
    const int pc8 = s.PAGEPC8[At(n)];
    const bool on = rte::CtrlValue<int>(group, ui::SENSGROUPP_ENABLE) != 0;

    for (int id : kGroupFields)
        Show(group, id, on);
    for (int id : kDisplay4Fields)
        Show(pc4, id, on);
    if (!on) {
        // An enabled sensor's indicators belong to the sessions and the recording.
        Show(pc4, ui::PAGEPC4_FAILLED, false);
        Show(pc8, ui::PAGEPC8_FAILLED, false);
    }
    for (int id : kDisplay8Fields)
        Show(pc8, id, on);

    // These leave only the communication field that fits the protocol.
    SetComProtSensors();
    VisibleComProtSensors();
}

void InsNameSensors() {
    const ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers()) {
        const std::string name = rte::CtrlValue<std::string>(s.SENSGROUPP[At(n)], ui::SENSGROUPP_NAME);
        rte::SetCtrlVal(s.PAGEPC4[At(n)], ui::PAGEPC4_NAME, name);
        rte::SetCtrlVal(s.PAGEPC8[At(n)], ui::PAGEPC8_NAME, name);
    }
}

void InitConfVal(bool initial) {
    ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers()) {
        const int group = s.SENSGROUPP[At(n)];
        const int pc4 = s.PAGEPC4[At(n)];
        SensorCopy& copy = Copies().sensor[At(n)];
        copy.colourSpace = rte::CtrlValue<int>(group, ui::SENSGROUPP_COLORSPACE);
        copy.fixedSetValue = rte::CtrlValue<int>(group, ui::SENSGROUPP_FIXEDSETVAL);
        copy.setX = rte::CtrlValue<double>(group, ui::SENSGROUPP_CSX);
        copy.setY = rte::CtrlValue<double>(group, ui::SENSGROUPP_CSY);
        copy.setI = rte::CtrlValue<double>(group, ui::SENSGROUPP_CSI);
        copy.tolerance = rte::CtrlValue<double>(group, ui::SENSGROUPP_TOLERANCE);
        const std::array<double, 3> set = {copy.setX, copy.setY, copy.setI};

        const bool fixed = copy.fixedSetValue != 0;
        for (int c = 0; c < 3; ++c) {
            const auto k = static_cast<std::size_t>(c);
            // Fixed set values are configured here and locked on the display; otherwise they are
            // typed or taught on the display and the group's fields are out of play.
            Dim(group, kGroupSetIds[k], !fixed);
            rte::SetCtrlAttribute(pc4, kDisplaySetIds[k], rte::ATTR_CTRL_MODE,
                                  fixed ? rte::VAL_INDICATOR : rte::VAL_HOT);
            rte::SetCtrlAttribute(pc4, kDisplaySetIds[k], rte::ATTR_TEXT_BGCOLOR,
                                  fixed ? rte::VAL_LT_GRAY : rte::VAL_WHITE);
            if (fixed || initial) rte::SetCtrlVal(pc4, kDisplaySetIds[k], set[k]);
        }

        // A value the selector does not offer (a file written by hand) is shown as CIELAB.
        const display::ColourSpaceInfo& space = display::ColourSpaceOf(copy.colourSpace);
        for (std::size_t k = 0; k < 3; ++k) {
            rte::SetCtrlAttribute(group, kGroupSetIds[k], rte::ATTR_LABEL_TEXT, space.labels[k]);
            rte::SetCtrlAttribute(pc4, kDisplaySetIds[k], rte::ATTR_LABEL_TEXT, space.labels[k]);
            rte::SetCtrlAttribute(pc4, kDisplayPresentIds[k], rte::ATTR_LABEL_TEXT, space.labels[k]);
        }
        // Field decimals and chart legends follow the colour space too, here as on the display.
        display::ShowColourSpace(n - 1);
        for (std::size_t k = 0; k < 3; ++k)
            rte::SetCtrlAttribute(group, kGroupSetIds[k], rte::ATTR_PRECISION, space.digits[k]);
        rte::SetCtrlAttribute(group, ui::SENSGROUPP_TOLERANCE, rte::ATTR_PRECISION, space.deltaEDigits);
    }
}

void EnaProParas() {
    ui::PanelHandles& s = ui::Panels();
    for (int k = 1; k <= kNumProdParas; ++k) {
        const std::size_t i = At(k);
        rte::GetCtrlVal(s.PRODPARAP, ui::kProdParaEnableIds[i], &Copies().prodParaEnabled[i]);
        const bool on = Copies().prodParaEnabled[i] != 0;
        Dim(s.PRODPARAP, ui::kProdParaTextIds[i], !on);
        if (!on) rte::SetCtrlVal(s.OUTPUTP, ui::kParaInNameIds[i], 0);
        Dim(s.OUTPUTP, ui::kParaInNameIds[i], !on);
    }
}

void EnaSaveData() {
    ui::PanelHandles& s = ui::Panels();
    rte::GetCtrlVal(s.OUTPUTP, ui::OUTPUTP_SAVEDATA, &Copies().saveDataToFile);
    const bool show = Copies().saveDataToFile == 1;
    const int p = s.OUTPUTP;
    for (int id : {ui::OUTPUTP_SELDIR, ui::OUTPUTP_OUTDIR, ui::OUTPUTP_FILEEXT, ui::OUTPUTP_FILEMANUAL,
                   ui::OUTPUTP_FILEAUTO, ui::OUTPUTP_DATACAPTION})
        Show(p, id, show);
    ShowFileNameSwitches(show);
    // DATA15 and DATA16 stay visible whatever the save switch says.
    for (int j = 0; j < 14; ++j)
        Show(p, ui::kSaveDataIds[j], show);
}

void EnaOutPathAuto() {
    const int p = ui::Panels().OUTPUTP;
    bool names = rte::CtrlValue<int>(p, ui::OUTPUTP_FILEAUTO) != 0;
    rte::SetCtrlVal(p, ui::OUTPUTP_FILEMANUAL, names ? 0 : 1);
    if (!SaveDataOn()) names = false;
    ShowFileNameSwitches(names);
}

void EnaOutPathMan() {
    const int p = ui::Panels().OUTPUTP;
    bool names = rte::CtrlValue<int>(p, ui::OUTPUTP_FILEMANUAL) == 0;
    rte::SetCtrlVal(p, ui::OUTPUTP_FILEAUTO, names ? 1 : 0);
    if (!SaveDataOn()) names = false;
    ShowFileNameSwitches(names);
}

void EditSelectDataRec() {
    const int p = ui::Panels().RECCONFP;
    unsigned short mode = 0;
    rte::GetCtrlVal(p, ui::RECCONFP_MODE, &mode);
    switch (RecordMode(mode)) {
    case RecordMode::IntervalCounted:
        Show(p, ui::RECCONFP_INTERVAL, true);
        Show(p, ui::RECCONFP_COUNT, true);
        break;
    case RecordMode::IntervalUntilStopped:
        Show(p, ui::RECCONFP_INTERVAL, true);
        Show(p, ui::RECCONFP_COUNT, false);
        break;
    case RecordMode::Triggered:
        Show(p, ui::RECCONFP_INTERVAL, false);
        Show(p, ui::RECCONFP_COUNT, false);
        break;
    default:
        break;
    }
}

int CBF_CbEnableSensor(int panel, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) EnableSensor(panel);
    return 0;
}

int CBF_StringInsNameSensors(int panel, int control, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    // A refused name stays in the entry; the display panels and the output files keep the old one.
    bool refused = false;
    WarnIfForbidden(panel, control, &refused);
    if (!refused) InsNameSensors();
    return 0;
}

int CBF_EditConfVal(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) InitConfVal(false);
    return 0;
}

int CBF_CbEnaProParas(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) EnaProParas();
    return 0;
}

int CBF_StringProdPara(int panel, int control, int event, void*, int, int) {
    // Only a warning: the text stays, and a recording start refuses it again.
    if (event == rte::EVENT_COMMIT) WarnIfForbidden(panel, control, nullptr);
    return 0;
}

int CBF_CbEnaSaveData(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    EnaSaveData();
    EnaOutPathAuto();
    EnaOutPathMan();
    return 0;
}

int CBF_CbEnaOutPathAuto(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) EnaOutPathAuto();
    return 0;
}

int CBF_CbEnaOutPathMan(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) EnaOutPathMan();
    return 0;
}

int CBF_ButtonSelOutDir(int, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    ui::PanelHandles& s = ui::Panels();
    std::string path;
    if (rte::DirSelectPopup(OutputDirStart(), "Select Directory", 1, 1, &path) <= 0) return 0;
    // The entry and the configuration file hold the directory as 8-bit text, at most 255
    // characters: a cut or altered path would name another directory.
    std::string text;
    if (!rte::TextFromPath(path, &text)) {
        rte::MessagePopup("ATTENTION!",
                          "The directory\n" + path +
                              "\ncannot be stored as output directory: its path holds characters "
                              "that the configuration files (8-bit text, ISO 8859-1) cannot "
                              "hold.\nPlease choose or create another directory.");
        return 0;
    }
    if (text.size() >= std::size_t(kOutputDirBound)) {
        rte::MessagePopup("ATTENTION!", "The path of the directory is too long.");
        return 0;
    }
    ui::Paths().currentPath = path;
    rte::SetCtrlVal(s.OUTPUTP, ui::OUTPUTP_OUTDIR, text);
    return 0;
}

int CBF_EditSelectDataRec(int, int, int event, void*, int, int) {
    if (event == rte::EVENT_COMMIT) EditSelectDataRec();
    return 0;
}

} // namespace config
