/*
 * Runs the dialog in which a sensor's link is edited, tried out and accepted. CBF_ButtonSelComSens
 * fills the dialog from a sensor's group and opens it; the edited settings then pass through link
 * slot 0, which holds the dialog's own link, while slot n holds the link of sensor n. A test opens
 * slot 0, and accepting copies the dialog's values into the group whose label matches, from where
 * they go on to that sensor's slot and display panel. The port number stays text in the shared
 * Copies().portNumber until a test converts it.
 */
#include "config/ConnectionDialog.h"

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Rs232.h"
#include "engine/Tcp.h"
#include "engine/Toolbox.h"
#include "com232/LinkState.h"
#include "com232/Links.h"
#include "com232/Transport.h"
#include "base/ConfigModel.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <climits>
#include <cstddef>
#include <string>

namespace config {
namespace {

// Sensor numbers start at 1 and the panel and copy arrays at 0, so sensor 8 is element 7. The
// number must be at least 1, since 0 would wrap to a huge index.
std::size_t At(int n) {
    return static_cast<std::size_t>(n - 1);
}

// Takes the slot number as it is, without the shift of At(), because slot 0 is the dialog's and
// sensor n has slot n.
com232::SensorLink& Slot(int slot) {
    return com232::Links().slots[static_cast<std::size_t>(slot)];
}

void Show(int panel, int control, bool visible) {
    rte::SetCtrlAttribute(panel, control, rte::ATTR_VISIBLE, visible ? 1 : 0);
}

// Under the status box, what its text means, in words: the status box holds the link's own
// texts ("FailedToConnect", "TIMEOUT"), which are codes rather than words.
void ShowStatusHint(std::string_view phrase) {
    // An empty phrase clears the hint. Any other is passed in lower case and without a full stop:
    // "no answer" is shown as "No answer."
    std::string hint(phrase);
    if (!hint.empty()) {
        if (hint[0] >= 'a' && hint[0] <= 'z') hint[0] = char(hint[0] - 'a' + 'A');
        hint += '.';
    }
    rte::SetCtrlVal(ui::Panels().COMCONFP, ui::COMCONFP_STATUSHINT, hint);
}

// A right click on a control of the dialog explains it.
void HelpOnRightClick(int event, std::string_view text) {
    if (event == rte::EVENT_RIGHT_CLICK) rte::MessagePopup("INFO!", text);
}

// Protocol, COM port, baud rate and server of the dialog into slot 0; the port-number text into
// the shared buffer.
void ReadDialogIntoSlot0() {
    // The port text is not converted here, so tcpPort of slot 0 keeps its old value until
    // ConfTryToConnect sets it.
    ui::PanelHandles& s = ui::Panels();
    com232::SensorLink& test = Slot(0);
    rte::GetCtrlVal(s.COMCONFP, ui::COMCONFP_PROTOCOL, &test.protocol);
    rte::GetCtrlVal(s.COMCONFP, ui::COMCONFP_COMPORT, &test.comPort);
    rte::GetCtrlVal(s.COMCONFP, ui::COMCONFP_BAUDRATE, &test.baudIndex);
    test.ipAddress = rte::CtrlValue<std::string>(s.COMCONFP, ui::COMCONFP_IPADDRESS);
    Copies().portNumber = rte::CtrlValue<std::string>(s.COMCONFP, ui::COMCONFP_PORTNUMBER);
}

// The COM-port selector names the device behind each number, which SerialPorts.cfg may change
// between two openings of the dialog.
void ShowComPortDevices() {
    const int p = ui::Panels().COMCONFP;
    int count = 0;
    // Without a readable item count the list keeps its present labels.
    if (rte::GetNumListItems(p, ui::COMCONFP_COMPORT, &count) < 0) return;
    for (int i = 0; i < count; ++i) {
        const int port = i + 1; // the selector lists COM1, COM2, ... in order
        const std::string com = "COM" + std::to_string(port);
        const std::string device = rte::ComPortDevice(port);
        // Port 3 with a device "X" reads "COM3  X"; with no device, or one that is itself called
        // "COM3", it reads just "COM3".
        const std::string label = (device.empty() || device == com) ? com : com + "  " + device;
        // The item's value is the port number, whatever the label says, and that value is what
        // ReadDialogIntoSlot0 gets back.
        rte::ReplaceListItem(p, ui::COMCONFP_COMPORT, i, label, port);
    }
}

} // namespace

// Text such as " 502abc" gives 502, "-5" gives -5 and "abc" gives 0.
int PortNumberAtoi(std::string_view text) {
    std::size_t i = 0;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping at INT_MAX + 1, which is 2147483648, keeps the multiplication by ten from
        // overflowing and is just enough for both signs: negated it is INT_MIN, and without a
        // minus sign it is lowered to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Decides by the protocol control and overwrites the protocol of slot 0 with it, so it has to run
// after each change of that control.
void InitConfConnectPanel() {
    const ui::PanelHandles& s = ui::Panels();
    com232::SensorLink& test = Slot(0);
    rte::GetCtrlVal(s.COMCONFP, ui::COMCONFP_PROTOCOL, &test.protocol);
    bool serial = false;
    switch (Protocol(test.protocol)) {
    case Protocol::Rs232:
        serial = true;
        break;
    case Protocol::TcpIp:
        serial = false;
        break;
    // An unknown protocol code leaves the fields as they are, whereas VisibleComProtSensors treats
    // it as TCP/IP.
    default:
        return;
    }
    // The combo box is one control: hiding the server field hides its drop-down part too.
    Show(s.COMCONFP, ui::COMCONFP_COMPORT, serial);
    Show(s.COMCONFP, ui::COMCONFP_BAUDRATE, serial);
    Show(s.COMCONFP, ui::COMCONFP_IPADDRESS, !serial);
    Show(s.COMCONFP, ui::COMCONFP_PORTNUMBER, !serial);
}

// InitLink works on the slot named by currentSensor, while the outcome is read from slot 0 here,
// so the two agree only when currentSensor is 0. The line check runs only if opening the link gave
// no error.
void ConfTryToConnect() {
    ui::PanelHandles& s = ui::Panels();
    rte::SetCtrlVal(s.COMCONFP, ui::COMCONFP_STATUS, "TRY");
    ShowStatusHint("");
    ReadDialogIntoSlot0();
    com232::SensorLink& link = Slot(0);
    // The link needs the port as a number, so the text is converted before InitLink opens
    // anything.
    link.tcpPort = PortNumberAtoi(Copies().portNumber);
    com232::InitLink(); // a TCP test ends every open conversation first
    if (com232::Links().lastLinkError < 0) {
        com232::SetTimeout();
        ShowStatusHint(com232::LineOf(link).errorMeaning(com232::Links().lastLinkError));
    } else {
        com232::CheckConfComLine();
        if (com232::Links().lineCheckOk != 1) ShowStatusHint("the sensor did not answer the line check");
    }
    // A test leaves no conversation open; a tested serial port stays open until its next opening.
    if (link.tcpConnected) {
        // The flag is cleared together with the conversation, or later code would take the closed
        // handle for an open one.
        rte::DisconnectFromTCPServer(link.tcpHandle);
        link.tcpConnected = 0;
    }
}

void AssignConSetToSensor() {
    ui::PanelHandles& s = ui::Panels();
    com232::Links().currentSensor = 0;
    const Text<kNameBound> label = rte::CtrlValue<std::string>(s.COMCONFP, ui::COMCONFP_SENSLABEL);
    ReadDialogIntoSlot0();
    const com232::SensorLink& test = Slot(0);
    for (int n : SensorNumbers()) {
        // Sensors are found by label and the loop does not stop at the first hit, so sensors
        // sharing a label all get the settings. With no match nothing is copied.
        if (SensorLabel(n) != label.str()) continue;
        const int group = s.SENSGROUPP[At(n)];
        rte::SetCtrlVal(group, ui::SENSGROUPP_PROTOCOL, test.protocol);
        rte::SetCtrlVal(group, ui::SENSGROUPP_COMPORT, test.comPort);
        rte::SetCtrlVal(group, ui::SENSGROUPP_BAUDRATE, test.baudIndex);
        rte::SetCtrlVal(group, ui::SENSGROUPP_IPADDRESS, test.ipAddress.str());
        rte::SetCtrlVal(group, ui::SENSGROUPP_PORTNUMBER, Copies().portNumber.str());
    }
}

// The groups are the source for both the slot and the display panel, so this has to run after the
// groups have changed. The protocol is taken over in VisibleComProtSensors instead.
void SetComProtSensors() {
    ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers()) {
        const int group = s.SENSGROUPP[At(n)];
        const int pc4 = s.PAGEPC4[At(n)];
        com232::SensorLink& link = Slot(n);
        rte::GetCtrlVal(group, ui::SENSGROUPP_COMPORT, &link.comPort);
        link.ipAddress = rte::CtrlValue<std::string>(group, ui::SENSGROUPP_IPADDRESS);
        rte::SetCtrlVal(pc4, ui::PAGEPC4_COMPORT, link.comPort);
        rte::SetCtrlVal(pc4, ui::PAGEPC4_IPADDR, link.ipAddress.str());
    }
}

// Refreshes the enable copy and the slot's protocol from the group first, so the visibility
// follows what the controls hold now.
void VisibleComProtSensors() {
    ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers()) {
        const int group = s.SENSGROUPP[At(n)];
        const int pc4 = s.PAGEPC4[At(n)];
        SensorCopy& copy = Copies().sensor[At(n)];
        com232::SensorLink& link = Slot(n);
        rte::GetCtrlVal(group, ui::SENSGROUPP_ENABLE, &copy.enabled);
        rte::GetCtrlVal(group, ui::SENSGROUPP_PROTOCOL, &link.protocol);
        // Any protocol but RS-232 shows the TCP/IP fields.
        const bool serial = copy.enabled == 1 && link.protocol == Code(Protocol::Rs232);
        // For a disabled sensor both conditions are false, which hides all its communication
        // fields.
        const bool tcp = copy.enabled == 1 && link.protocol != Code(Protocol::Rs232);
        Show(group, ui::SENSGROUPP_COMPORT, serial);
        Show(group, ui::SENSGROUPP_BAUDRATE, serial);
        Show(group, ui::SENSGROUPP_IPADDRESS, tcp);
        Show(group, ui::SENSGROUPP_PORTNUMBER, tcp);
        Show(pc4, ui::PAGEPC4_COMPORT, serial);
        Show(pc4, ui::PAGEPC4_IPADDR, tcp);
    }
}

// One callback can serve several groups, because everything is read from `panel`, the group whose
// button was pressed.
int CBF_ButtonSelComSens(int panel, int, int event, void*, int, int) {
    if (event != rte::EVENT_COMMIT) return 0;
    const ui::PanelHandles& s = ui::Panels();
    const int d = s.COMCONFP;
    // AssignConSetToSensor later finds the sensor again by this label, so it has to be in the
    // dialog before the user can accept.
    const Text<kNameBound> label = rte::CtrlValue<std::string>(panel, ui::SENSGROUPP_LABEL);
    rte::SetCtrlVal(d, ui::COMCONFP_SENSLABEL, label.str());
    // The dialog shows this sensor's link, not whatever was last used for another one: accepting
    // straight away must leave the sensor as it was. The status of an earlier test is not its.
    rte::SetCtrlVal(d, ui::COMCONFP_PROTOCOL, rte::CtrlValue<unsigned short>(panel, ui::SENSGROUPP_PROTOCOL));
    rte::SetCtrlVal(d, ui::COMCONFP_COMPORT, rte::CtrlValue<unsigned short>(panel, ui::SENSGROUPP_COMPORT));
    rte::SetCtrlVal(d, ui::COMCONFP_BAUDRATE, rte::CtrlValue<unsigned short>(panel, ui::SENSGROUPP_BAUDRATE));
    rte::SetCtrlVal(d, ui::COMCONFP_IPADDRESS, rte::CtrlValue<std::string>(panel, ui::SENSGROUPP_IPADDRESS));
    rte::SetCtrlVal(d, ui::COMCONFP_PORTNUMBER,
                    rte::CtrlValue<std::string>(panel, ui::SENSGROUPP_PORTNUMBER));
    rte::SetCtrlVal(d, ui::COMCONFP_STATUS, "");
    ShowStatusHint("");
    // Comes after the protocol has been set, because that control decides which fields show.
    InitConfConnectPanel();
    ShowComPortDevices();
    // Installed last, when fields, port labels and status already belong to this sensor.
    rte::InstallPopup(s.COMCONFP);
    return 0;
}

int CBF_EditConfComProtocol(int, int, int event, void*, int, int) {
    // Only the visibility changes, so switching the protocol back brings up the earlier entries
    // again.
    if (event == rte::EVENT_COMMIT) InitConfConnectPanel();
    HelpOnRightClick(event, " Select RS232 or TCP/IP Interface. ");
    return 0;
}

int CBF_EditSelectConfComPort(int, int, int event, void*, int, int) {
    HelpOnRightClick(event, " Select a serial COM-PORT.");
    return 0;
}

int CBF_EditSelectConfBaudrate(int, int, int event, void*, int, int) {
    HelpOnRightClick(event,
                     "Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust "
                     "work with the same Baudrate. ");
    return 0;
}

int CBF_StringConfIpAdress(int panel, int control, int event, void*, int, int) {
    HelpOnRightClick(event, " Select a Server by name or IP address.");
    if (event != rte::EVENT_COMMIT) return 0;
    // Most recent first, each address once, at most ten.
    com232::SensorLink& test = Slot(0);
    test.ipAddress = rte::CtrlValue<std::string>(panel, control);
    int index = -1;
    rte::Combo_GetIndex(panel, control, test.ipAddress, &index);
    // Removing a known address before inserting it at the top moves it instead of listing it
    // twice. The index stays -1 for a new address.
    if (index >= 0) rte::Combo_DeleteComboItem(panel, control, index, 1);
    rte::Combo_InsertComboItem(panel, control, 0, test.ipAddress);
    int count = 0;
    rte::Combo_GetComboItemCount(panel, control, &count);
    // When an eleventh entry comes in, index 10 at the bottom goes and 0 to 9 stay.
    if (count > kMaxServerListItems) rte::Combo_DeleteComboItem(panel, control, kMaxServerListItems, -1);
    return 0;
}

int CBF_StringConfPortNumber(int, int, int event, void*, int, int) {
    HelpOnRightClick(event, " Select a port number.");
    return 0;
}

int CBF_ButtonConfTryToConnect(int panel, int control, int event, void*, int, int) {
    HelpOnRightClick(event, " Try to connect sensor.");
    if (event != rte::EVENT_COMMIT) return 0;
    // The test processes events while it waits: a second click must not start another one.
    rte::SetCtrlAttribute(panel, control, rte::ATTR_DIMMED, 1);
    // Points the com232 calls at slot 0, as ConfTryToConnect expects of its caller.
    com232::Links().currentSensor = 0;
    ConfTryToConnect();
    // Needed after a failed test as well, or the button would stay dimmed; ConfTryToConnect shows
    // a failure on the panel and returns nothing.
    rte::SetCtrlAttribute(panel, control, rte::ATTR_DIMMED, 0);
    return 0;
}

int CBF_ButtonAssignConSetToSensor(int, int, int event, void*, int, int) {
    HelpOnRightClick(event, " Accept settings and close panel.");
    if (event != rte::EVENT_COMMIT) return 0;
    // The order matters: this call writes the groups, and the next two read them into the slots
    // and display panels.
    AssignConSetToSensor();
    SetComProtSensors();
    VisibleComProtSensors();
    rte::RemovePopup(ui::Panels().COMCONFP);
    return 0;
}

int CBF_DispStatus(int, int, int event, void*, int, int) {
    HelpOnRightClick(event, " Displays serial interface status messages.");
    return 0;
}

} // namespace config
