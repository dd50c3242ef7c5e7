// The connection settings dialog (COMCONFP): chooses a sensor's RS-232 or TCP/IP link, tests it
// on the spot through link slot 0, and copies the accepted settings into the sensor's group. Also
// the two rules that bring the sensors' communication fields in line with the configuration.
#pragma once

#include <string_view>

namespace config {

// The server field's list of recent addresses holds at most this many entries.
inline constexpr int kMaxServerListItems = 10;

// Shows the fields of the protocol now selected in the dialog and hides the others.
void InitConfConnectPanel();
// The connection test on slot currentSensor (its caller sets 0): opens the link, runs the line
// check, shows the outcome in the status box, and leaves no TCP conversation open.
void ConfTryToConnect();
// Copies the dialog's settings into the group of the sensor named by the dialog's sensor label.
void AssignConSetToSensor();
// For all eight sensors: COM port and IP address from the groups into the link slots and onto
// the display panels.
void SetComProtSensors();
// For all eight sensors: enable flag and protocol from the groups; shows only the communication
// fields that fit an enabled sensor's protocol.
void VisibleComProtSensors();

// The C library's atoi, without its undefined overflow: leading white space and one sign, then
// decimal digits up to the first other character; 0 when no digit comes first. Values beyond
// the int range clamp.
int PortNumberAtoi(std::string_view text);

// Control callbacks: commit does the work, a right click shows the control's help text.
int CBF_ButtonSelComSens(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);
int CBF_EditConfComProtocol(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2);
int CBF_EditSelectConfComPort(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CBF_EditSelectConfBaudrate(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
int CBF_StringConfIpAdress(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CBF_StringConfPortNumber(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int CBF_ButtonConfTryToConnect(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
int CBF_ButtonAssignConSetToSensor(int panel, int control, int event, void* callbackData, int eventData1,
                                   int eventData2);
int CBF_DispStatus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

} // namespace config
