// The behaviour of the configuration panels: the sensor groups, the product parameters, the
// output file and the record mode. The rules here show, hide, dim and relabel controls by the
// values the panels hold, and keep the sensors' display panels in line with them.
#pragma once

#include <string_view>

namespace config {

// Shown when a sensor name or a product parameter text holds a character that may not appear in
// a file name.
inline constexpr std::string_view kForbiddenSignsText = "Don't use the signs / \\ : . * ? \" < > |";
// Shown for a name or text with a line end, a tab or another control character.
inline constexpr std::string_view kControlCharsText =
    "Don't use control characters (line breaks, tabs and the like): they would break the file name "
    "and the header of the output files.";

// Brings the configuration panels and the sensors' display panels in line with the values now
// on the panels (after start-up and after every configuration load). Names are copied to the
// display panels without the character check: a loaded file is taken as it is.
void InitConfigurationPanel();

// Shows or hides the fields of the sensor that `groupPanel` belongs to (a panel that is no
// sensor group counts as sensor 1), on its group and on its two display panels.
void EnableSensor(int groupPanel);
// Copies all eight sensor names from the groups to both display panels of each sensor.
void InsNameSensors();
// Takes the colour space, fixed flag, set values and tolerance of every sensor into the run-time
// copies and applies them: dimming, labels, and the set-value fields of the display panels.
// `initial` also copies the set values of sensors without fixed set values to the display.
void InitConfVal(bool initial);
void EnaSaveData();
void EnaProParas();
void EnaOutPathAuto();
void EnaOutPathMan();
void EditSelectDataRec();

// Control callbacks (act on commit only, return 0).
int CBF_CbEnableSensor(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_StringInsNameSensors(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int CBF_EditConfVal(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_CbEnaProParas(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_StringProdPara(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_CbEnaSaveData(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBF_CbEnaOutPathAuto(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);
int CBF_CbEnaOutPathMan(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CBF_ButtonSelOutDir(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CBF_EditSelectDataRec(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);

} // namespace config
