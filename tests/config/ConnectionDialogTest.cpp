// The connection settings dialog as a user works it: opening it from a sensor group, the fields
// of each protocol, the list of recent servers, the help texts, the connection test against the
// sensor simulator, and accepting or discarding the settings.
#include "tests/common/AppFixture.h"
#include "tests/common/LinkFixture.h"

#include "engine/Rs232.h"
#include "engine/Toolbox.h"
#include "com232/Links.h"
#include "config/ConnectionDialog.h"
#include "tools/sim/SimLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = rte::testing;

// Sensors 1..4 enabled: 1 and 2 over RS-232, 3 over TCP/IP; 5 enabled over RS-232; 6 disabled.
std::string StartupFile() {
    std::string s;
    // Sensor 4 gets no section here. Sensor n takes COM port n and address 10.0.0.n, so a value
    // that turns up under the wrong sensor shows whose it was: sensor 5 expects COM5, sensor 3
    // expects 10.0.0.3.
    for (int n : {1, 2, 3, 5, 6})
        s += "[Sensor " + std::to_string(n) + "]\nSensor Enable = " + (n == 6 ? "0" : "1") +
             "\nCommunication Protocol = " + (n == 3 ? "1" : "0") +
             "\nCommunication Port = " + std::to_string(n) + "\nIP Address = \"10.0.0." + std::to_string(n) +
             "\"\n\n";
    return s;
}

using kxtest::ClosedPort;

class ConnectionDialogTest : public kxtest::AppTest {
  protected:
    // Empty until a test calls StartSimulator; most tests here need no answering sensor and leave
    // it null.
    std::unique_ptr<kxsim::Simulator> sim;

    void SetUp() override {
        AppTest::SetUp();
        // The startup file has to be in place before Start(), because the tests expect its ports
        // and addresses in the sensor groups right after the start.
        kxtest::WriteFile(dir / "StartupFile.cfg", StartupFile());
        ASSERT_EQ(Start(), 0);
        rte::SetClock(&clock);
        clock.autoAdvance = 0.001; // a silent sensor's wait runs out after a bounded number of passes
        // The sensor groups with their connection buttons are worked on this popup, and the tests
        // expect it to be topmost again once the dialog closes.
        rte::InstallPopup(ui::Panels().SENSCONFP);
        t::ProcessPending();
    }
    void TearDown() override {
        // The simulator ends before the base fixture takes the application down. Resetting a null
        // pointer does nothing, so tests without a simulator pass through here too.
        sim.reset();
        AppTest::TearDown();
    }

    int C() { return ui::Panels().COMCONFP; }
    // Sensors count from 1 and the panel array from 0, so Group(1) is element 0.
    int Group(int n) { return ui::Panels().SENSGROUPP[std::size_t(n - 1)]; }
    int Pc4(int n) { return ui::Panels().PAGEPC4[std::size_t(n - 1)]; }
    // The index is not shifted here, unlike in Group and Pc4. Slots 1 and up belong to the sensors
    // of the same number; slot 0 holds the link being edited in the dialog, which changes with the
    // fields before anything is accepted.
    com232::SensorLink& Slot(int n) { return com232::Links().slots[std::size_t(n)]; }

    // The user opens the dialog with the connection button of sensor n's group.
    void OpenFor(int n) {
        // A failed ASSERT leaves just this helper, not the calling test, which then runs on with
        // the failure recorded. The ASSERT macros also need a function returning void, so the
        // helpers that use them return nothing.
        ASSERT_EQ(t::UserClick(Group(n), SENSGROUPP_COMSETTINGS), 0);
        ASSERT_EQ(t::TopmostPopup(), C());
    }
    void ChooseTcp(const std::string& server, const std::string& port) {
        // The protocol comes first because the address and port fields are hidden while RS-232 is
        // selected. The order matters to every caller that starts from a serial sensor.
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, 1), 0);
        ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, server), 0);
        ASSERT_EQ(t::UserType(C(), COMCONFP_PORTNUMBER, port), 0);
    }
    void ChooseSerial(int comPort, int baudIndex) {
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, 0), 0);
        // The ring is addressed by index from 0, the argument is the COM number: COM12 is index
        // 11. The baud rate is passed as a ring index already, so 3 stands for 57600 and not for a
        // rate of 3.
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_COMPORT, comPort - 1), 0);
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_BAUDRATE, baudIndex), 0);
    }
    void StartSimulator(int tcpCount, int serialCount, int firstCom) {
        kxsim::SimulatorOptions options;
        options.tcpCount = tcpCount;
        options.serialCount = serialCount;
        // No fixed port is asked for; the tests read the port in use from sim->tcpPort(n), which
        // keeps them independent of ports taken on the machine.
        options.tcpBasePort = 0;
        sim = std::make_unique<kxsim::Simulator>(options);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        // Maps the simulated serial devices to COM numbers from firstCom on. This must happen
        // before the dialog opens, since the port mapping is taken up at opening.
        ASSERT_TRUE(sim->writeSerialPortsCfg(QString::fromStdString(dir.string()), firstCom, &error))
            << error.toStdString();
    }
    // Runs the event loop until `pred` holds or a few seconds of real time have passed.
    template <class Pred> bool PumpUntil(Pred pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            rte::ProcessSystemEvents();
        }
        return true;
    }

    static int Attr(int panel, int control, int attr) {
        // Starts at -1 so that a query that writes nothing cannot pass for the 0 or 1 the tests
        // compare with.
        int v = -1;
        rte::GetCtrlAttribute(panel, control, attr, &v);
        return v;
    }
    static int Visible(int panel, int control) { return Attr(panel, control, rte::ATTR_VISIBLE); }
    static std::string Text(int panel, int control) { return rte::CtrlValue<std::string>(panel, control); }
    static int Int(int panel, int control) {
        int v = -1;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    // Reads the drop-down entries from top to bottom. The most recent server is on top, so front()
    // is the last one entered.
    std::vector<std::string> ServerList() {
        int n = 0;
        rte::Combo_GetComboItemCount(C(), COMCONFP_IPADDRESS, &n);
        // The count is clamped at 0 because a negative int cast to size_t would ask for a huge
        // vector.
        std::vector<std::string> items(std::size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i)
            rte::Combo_GetComboItem(C(), COMCONFP_IPADDRESS, i, &items[std::size_t(i)]);
        return items;
    }
    std::string ComPortLabel(int port) {
        std::string label;
        rte::GetLabelFromIndex(C(), COMCONFP_COMPORT, port - 1, &label);
        return label;
    }
};

// Regression: the dialog kept whatever was last used for any sensor, with the old status text,
// so Accept straight away gave this sensor another sensor's link.
TEST_F(ConnectionDialogTest, OpensWithThePressedSensorsOwnLinkAndAnEmptyStatusNotTheLastUsed) {
    OpenFor(2);
    // ClosedPort supplies a port where the connection fails, so slot 0, the address fields and the
    // status text all hold something foreign before the dialog is opened for another sensor.
    ChooseTcp("127.0.0.1", std::to_string(ClosedPort()));
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    ASSERT_EQ(Text(C(), COMCONFP_STATUS), "FailedToConnect");
    // Closed by the close box and not by Accept, so sensor 2 must not take over the TCP settings,
    // and the next opening must not start from them.
    ASSERT_EQ(t::UserClosePanel(C()), 0);
    ASSERT_EQ(t::TopmostPopup(), ui::Panels().SENSCONFP) << "the sensor configuration stays open";

    OpenFor(5); // RS-232 on COM5
    EXPECT_EQ(Text(C(), COMCONFP_SENSLABEL), "Sensor 5");
    EXPECT_EQ(Int(C(), COMCONFP_PROTOCOL), 0);
    EXPECT_EQ(Int(C(), COMCONFP_COMPORT), 5);
    // Compared with the group's own value and not with a number, because the startup file sets no
    // baud rate.
    EXPECT_EQ(Int(C(), COMCONFP_BAUDRATE), Int(Group(5), SENSGROUPP_BAUDRATE));
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "");
    EXPECT_EQ(Visible(C(), COMCONFP_COMPORT), 1);
    EXPECT_EQ(Visible(C(), COMCONFP_IPADDRESS), 0);
    ASSERT_EQ(t::UserClick(C(), COMCONFP_ACCEPT), 0);
    EXPECT_EQ(Int(Group(5), SENSGROUPP_PROTOCOL), 0) << "accepting at once leaves the sensor as it was";
    EXPECT_EQ(Int(Group(5), SENSGROUPP_COMPORT), 5);

    OpenFor(3); // TCP/IP to 10.0.0.3
    EXPECT_EQ(Int(C(), COMCONFP_PROTOCOL), 1);
    EXPECT_EQ(Text(C(), COMCONFP_IPADDRESS), "10.0.0.3");
    EXPECT_EQ(Text(C(), COMCONFP_PORTNUMBER), "10001");
    EXPECT_EQ(Visible(C(), COMCONFP_IPADDRESS), 1);
    EXPECT_EQ(Visible(C(), COMCONFP_COMPORT), 0);
}

// Regression: the server history completed a typed address inline, so "192.168.0.1" and Enter
// committed "192.168.0.10"; a case-blind match would swap "plant-a" for "Plant-A".
TEST_F(ConnectionDialogTest, TypedServerStaysExactlyAsTypedWhateverTheHistoryHolds) {
    OpenFor(3);
    ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, 1), 0);
    for (const char* entry : {"Plant-A", "10.0.0.5", "192.168.0.10"})
        ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, entry), 0);
    for (const std::string typed : {"192.168.0.1", "10.0.0", "plant-a", "Plant"}) {
        SCOPED_TRACE(typed);
        ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, typed), 0);
        // The text is checked in four places, since a completion could slip into any one of them:
        // the link being edited, the control's value, the text shown on screen and the top of the
        // history.
        EXPECT_EQ(Slot(0).ipAddress, typed);
        EXPECT_EQ(Text(C(), COMCONFP_IPADDRESS), typed);
        EXPECT_EQ(t::ShownText(C(), COMCONFP_IPADDRESS), typed);
        EXPECT_EQ(ServerList().front(), typed);
    }
    // Accepting takes the typed text too.
    ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, "192.168.0.1"), 0);
    ASSERT_EQ(t::UserClick(C(), COMCONFP_ACCEPT), 0);
    EXPECT_EQ(Text(Group(3), SENSGROUPP_IPADDRESS), "192.168.0.1");
}

TEST_F(ConnectionDialogTest, ProtocolShowsItsOwnFields) {
    OpenFor(1);
    // Sensor 1 starts on RS-232, so the first step is a real change. Going back and forth again
    // shows that fields hidden once do come back.
    for (int protocol : {1, 0, 1}) {
        SCOPED_TRACE(protocol);
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, protocol), 0);
        // Turns the protocol number into the expected visibility: protocol 0 gives 1 for the
        // serial fields and 1 - 1 = 0 for the TCP fields, protocol 1 the reverse.
        const int serial = protocol == 0 ? 1 : 0;
        EXPECT_EQ(Visible(C(), COMCONFP_COMPORT), serial);
        EXPECT_EQ(Visible(C(), COMCONFP_BAUDRATE), serial);
        EXPECT_EQ(Visible(C(), COMCONFP_IPADDRESS), 1 - serial);
        EXPECT_EQ(Visible(C(), COMCONFP_PORTNUMBER), 1 - serial);
        EXPECT_EQ(Slot(0).protocol, protocol);
    }
}

TEST_F(ConnectionDialogTest, ComPortSelectorShowsTheDeviceOfEachNumberAsConfiguredAtOpening) {
    OpenFor(1);
    // With no mapping configured, COM n stands for /dev/ttyS(n-1), so COM32 at the end of the
    // checked range is /dev/ttyS31.
    EXPECT_EQ(ComPortLabel(1), "COM1  /dev/ttyS0");
    EXPECT_EQ(ComPortLabel(32), "COM32  /dev/ttyS31");
    ASSERT_EQ(t::UserClosePanel(C()), 0);

    // Written while the dialog is closed, because the labels are built at opening. Just COM2 is
    // mapped, so COM3 must keep its default device.
    kxtest::WriteFile(dir / "SerialPorts.cfg", "[Ports]\nCOM2 = \"/dev/ttyUSB0\"\n");
    OpenFor(1);
    EXPECT_EQ(ComPortLabel(2), "COM2  /dev/ttyUSB0");
    EXPECT_EQ(ComPortLabel(3), "COM3  /dev/ttyS2");
    ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, 0), 0);
    ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_COMPORT, 1), 0);
    EXPECT_EQ(Int(C(), COMCONFP_COMPORT), 2) << "the labels changed, the numbers did not";
}

TEST_F(ConnectionDialogTest, ServerListKeepsTenMostRecentAddressesOnceEach) {
    OpenFor(3);
    ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, 1), 0);
    const std::vector<std::string> ten = {"a1", "a2", "a3", "192.168.0.10", "a5",
                                          "a6", "a7", "a8", "a9",           "a10"};
    // Entered from last to first, since each new entry goes on top: "a10" is typed first and ends
    // at the bottom, "a1" is typed last and ends on top. Ten new entries also push out whatever
    // the list held before.
    for (auto it = ten.rbegin(); it != ten.rend(); ++it)
        ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, *it), 0);
    ASSERT_EQ(ServerList(), ten);

    // Typing a server already in the list moves it without adding a second copy: a1 to a3 slip
    // down one place, a5 to a10 stay where they are, and the count remains ten.
    ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, "192.168.0.10"), 0); // fourth moves to the top
    EXPECT_EQ(ServerList(), (std::vector<std::string>{"192.168.0.10", "a1", "a2", "a3", "a5", "a6", "a7",
                                                      "a8", "a9", "a10"}));
    EXPECT_EQ(Slot(0).ipAddress, "192.168.0.10");

    ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, "new-host"), 0); // the oldest drops out
    EXPECT_EQ(ServerList(), (std::vector<std::string>{"new-host", "192.168.0.10", "a1", "a2", "a3", "a5",
                                                      "a6", "a7", "a8", "a9"}));
    ASSERT_EQ(t::UserType(C(), COMCONFP_IPADDRESS, ""), 0); // an empty text is an entry too
    // The empty entry takes a place like any other, so the list is still capped at ten and its
    // last entry had to go.
    EXPECT_EQ(ServerList().size(), 10u);
    EXPECT_EQ(ServerList().front(), "");
    EXPECT_EQ(Text(C(), COMCONFP_IPADDRESS), "");
}

TEST_F(ConnectionDialogTest, RightClickShowsEachControlsHelp) {
    struct Case {
        int control;
        const char* text;
    };
    const Case cases[] = {
        {COMCONFP_PROTOCOL, " Select RS232 or TCP/IP Interface. "},
        {COMCONFP_COMPORT, " Select a serial COM-PORT."},
        {COMCONFP_BAUDRATE,
         "Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust "
         "work with the same Baudrate. "},
        {COMCONFP_IPADDRESS, " Select a Server by name or IP address."},
        {COMCONFP_PORTNUMBER, " Select a port number."},
        {COMCONFP_TRYCONNECT, " Try to connect sensor."},
        {COMCONFP_ACCEPT, " Accept settings and close panel."},
        {COMCONFP_STATUS, " Displays serial interface status messages."},
    };
    OpenFor(1);
    ASSERT_EQ(t::UserRightClick(Group(1), SENSGROUPP_COMSETTINGS), 0);
    EXPECT_TRUE(dialogs.shown.empty()) << "the group's button has no help";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Emptied for each control, so that the size check below counts the messages of this one
        // right click and not those of earlier rounds.
        dialogs.shown.clear();
        // Half of the fields are hidden for each protocol.
        const bool tcpField = c.control == COMCONFP_IPADDRESS || c.control == COMCONFP_PORTNUMBER;
        // A control must be visible to be clicked, so the protocol that shows it is selected
        // first. The buttons, the status box and the protocol ring are tested under RS-232, though
        // they do not depend on it.
        ASSERT_EQ(t::UserSelectRingIndex(C(), COMCONFP_PROTOCOL, tcpField ? 1 : 0), 0);
        ASSERT_EQ(t::UserRightClick(C(), c.control), 0);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.count("INFO!", c.text), 1);
    }
    EXPECT_EQ(t::TopmostPopup(), C()) << "a right click on accept does not accept";
}

TEST_F(ConnectionDialogTest, SuccessfulTestShowsTheAnswerAndLeavesNoConversationOpen) {
    // The simulator numbers its sensors with the TCP ones first: 1 and 2 answer over TCP and the
    // serial one is 3, which is the number expected in its answer further down.
    StartSimulator(2, 1, 7); // the serial sensor is on COM7
    // Sensor 3 is connected, as during a run.
    Slot(3).protocol = 1;
    Slot(3).ipAddress = "127.0.0.1";
    Slot(3).tcpPort = sim->tcpPort(1);
    // InitTCP_IP takes no argument; it connects the sensor named by currentSensor, so that has to
    // be set first.
    com232::Links().currentSensor = 3;
    com232::InitTCP_IP();
    ASSERT_EQ(Slot(3).tcpConnected, 1);

    OpenFor(2);
    // The blank and plus sign before the number check that the port field is converted as
    // PortNumberAtoi does it. The exact port is expected in slot 0 afterwards.
    ChooseTcp("127.0.0.1", " +" + std::to_string(sim->tcpPort(2)));
    int dimmedWhileTrying = 0;
    // The click returns after the connection test has ended, when "TRY" is gone from the status
    // box. The button's state in between can be seen just from a callback that runs while the test
    // waits; max keeps a 1 once it was seen.
    t::Repeat(0, [&] {
        if (Text(C(), COMCONFP_STATUS) == "TRY")
            dimmedWhileTrying = std::max(dimmedWhileTrying, Attr(C(), COMCONFP_TRYCONNECT, rte::ATTR_DIMMED));
        return true;
    });
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "KALORIX SIM 2 V1.0");
    EXPECT_EQ(Slot(0).tcpPort, sim->tcpPort(2));
    EXPECT_EQ(Slot(0).tcpConnected, 0);
    EXPECT_EQ(Slot(3).tcpConnected, 0) << "a test ends every sensor conversation";
    EXPECT_EQ(dimmedWhileTrying, 1);
    EXPECT_EQ(Attr(C(), COMCONFP_TRYCONNECT, rte::ATTR_DIMMED), 0);

    // Over RS-232 the tested port stays open.
    ChooseSerial(7, 7);
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "KALORIX SIM 3 V1.0");
    // A queue length of 0 or more is taken as the sign that COM7 is still open. The dialog leaves
    // it so, hence the test closes it itself.
    EXPECT_GE(rte::GetInQLen(7), 0);
    rte::CloseCom(7);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The status box holds the link's own text; the line under it says what it means, in words.
TEST_F(ConnectionDialogTest, FailedTestShowsTheLinkErrorTextAndWhatItMeans) {
    // COM9 points to a path that does not exist, so opening the port fails whatever serial
    // hardware the machine has. The file comes before OpenFor because the mapping is read at
    // opening.
    kxtest::WriteFile(dir / "SerialPorts.cfg",
                      "[Ports]\nCOM9 = \"" + (dir / "no-such-device").string() + "\"\n");
    OpenFor(1);
    EXPECT_EQ(Text(C(), COMCONFP_STATUSHINT), "");
    ChooseSerial(9, 4);
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "Invalid port number");
    EXPECT_EQ(Text(C(), COMCONFP_STATUSHINT), "The device is missing.");

    ChooseTcp("127.0.0.1", std::to_string(ClosedPort()));
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "FailedToConnect");
    EXPECT_EQ(Text(C(), COMCONFP_STATUSHINT), "Refused, or the server cannot be reached.");

    // The text has no leading digits and converts to 0, which is rejected as a parameter and gives
    // a different status and hint from the refused connection above.
    ChooseTcp("127.0.0.1", "port"); // not a number: port 0, which cannot connect
    ASSERT_EQ(t::UserClick(C(), COMCONFP_TRYCONNECT), 0);
    EXPECT_EQ(Slot(0).tcpPort, 0);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "InvalidParameter");
    EXPECT_EQ(Text(C(), COMCONFP_STATUSHINT), "The port number must be 1 to 65535.");
    EXPECT_EQ(Slot(0).tcpConnected, 0);
    // The button is dimmed during a test; it must be usable again after a failure as well, or the
    // user could not try another setting.
    EXPECT_EQ(Attr(C(), COMCONFP_TRYCONNECT, rte::ATTR_DIMMED), 0);

    // Opened again, for another sensor: no word of the test before.
    ASSERT_EQ(t::UserClosePanel(C()), 0);
    OpenFor(2);
    EXPECT_EQ(Text(C(), COMCONFP_STATUS), "");
    EXPECT_EQ(Text(C(), COMCONFP_STATUSHINT), "");
}

TEST_F(ConnectionDialogTest, AcceptWritesTheNamedSensorOnlyAndShowsItsLinkField) {
    // Sensor 1 goes from RS-232 on COM1 to TCP/IP.
    OpenFor(1);
    // The new values are in slot 0 until Accept. From there they must reach three places, checked
    // in turn below: the sensor's group, its PC4 page and its own slot.
    ChooseTcp("192.168.7.9", "10005");
    ASSERT_EQ(t::UserClick(C(), COMCONFP_ACCEPT), 0);
    EXPECT_EQ(t::TopmostPopup(), ui::Panels().SENSCONFP);
    EXPECT_EQ(Int(Group(1), SENSGROUPP_PROTOCOL), 1);
    EXPECT_EQ(Text(Group(1), SENSGROUPP_IPADDRESS), "192.168.7.9");
    EXPECT_EQ(Text(Group(1), SENSGROUPP_PORTNUMBER), "10005");
    EXPECT_EQ(Visible(Group(1), SENSGROUPP_IPADDRESS), 1);
    EXPECT_EQ(Visible(Group(1), SENSGROUPP_PORTNUMBER), 1);
    EXPECT_EQ(Visible(Group(1), SENSGROUPP_COMPORT), 0);
    EXPECT_EQ(Visible(Group(1), SENSGROUPP_BAUDRATE), 0);
    EXPECT_EQ(Text(Pc4(1), PAGEPC4_IPADDR), "192.168.7.9");
    EXPECT_EQ(Visible(Pc4(1), PAGEPC4_IPADDR), 1);
    EXPECT_EQ(Visible(Pc4(1), PAGEPC4_COMPORT), 0);
    EXPECT_EQ(Slot(1).protocol, 1);
    EXPECT_EQ(Slot(1).ipAddress, "192.168.7.9");
    // Sensor 2 is untouched.
    EXPECT_EQ(Int(Group(2), SENSGROUPP_PROTOCOL), 0);
    EXPECT_EQ(Text(Group(2), SENSGROUPP_IPADDRESS), "10.0.0.2");

    // Sensor 3 goes to RS-232 on COM12 at 57600 baud.
    OpenFor(3);
    // COM12 differs from the COM3 the startup file gave sensor 3, so the old port number cannot
    // pass for the accepted one.
    ChooseSerial(12, 3);
    ASSERT_EQ(t::UserClick(C(), COMCONFP_ACCEPT), 0);
    EXPECT_EQ(Int(Group(3), SENSGROUPP_PROTOCOL), 0);
    EXPECT_EQ(Int(Group(3), SENSGROUPP_COMPORT), 12);
    EXPECT_EQ(Int(Group(3), SENSGROUPP_BAUDRATE), 3);
    EXPECT_EQ(Visible(Group(3), SENSGROUPP_COMPORT), 1);
    EXPECT_EQ(Visible(Group(3), SENSGROUPP_IPADDRESS), 0);
    EXPECT_EQ(Int(Pc4(3), PAGEPC4_COMPORT), 12);
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_COMPORT), 1);
    EXPECT_EQ(Visible(Pc4(3), PAGEPC4_IPADDR), 0);
    EXPECT_EQ(Int(Group(1), SENSGROUPP_PROTOCOL), 1) << "sensor 1 keeps what it got";

    // A disabled sensor keeps the settings, but shows no link field. Its button is hidden, so the
    // dialog is opened as its button would.
    ASSERT_EQ(
        config::CBF_ButtonSelComSens(Group(6), SENSGROUPP_COMSETTINGS, rte::EVENT_COMMIT, nullptr, 0, 0), 0);
    ChooseTcp("10.9.9.9", "1");
    ASSERT_EQ(t::UserClick(C(), COMCONFP_ACCEPT), 0);
    EXPECT_EQ(Text(Group(6), SENSGROUPP_IPADDRESS), "10.9.9.9");
    EXPECT_EQ(Int(Group(6), SENSGROUPP_PROTOCOL), 1);
    // Accept stores the values of a disabled sensor but must not reveal any of its four link
    // fields, neither those of the chosen protocol nor the others.
    for (int id : {SENSGROUPP_COMPORT, SENSGROUPP_BAUDRATE, SENSGROUPP_IPADDRESS, SENSGROUPP_PORTNUMBER})
        EXPECT_EQ(Visible(Group(6), id), 0) << id;
    EXPECT_EQ(Visible(Pc4(6), PAGEPC4_IPADDR), 0);

    // The close box discards the edit.
    OpenFor(2);
    // Changes protocol, address and port at once, so a leak past the close box would show in the
    // group's protocol, its address or the visibility of its COM port field.
    ChooseTcp("discarded", "2");
    ASSERT_EQ(t::UserClosePanel(C()), 0);
    EXPECT_EQ(Int(Group(2), SENSGROUPP_PROTOCOL), 0);
    EXPECT_EQ(Text(Group(2), SENSGROUPP_IPADDRESS), "10.0.0.2");
    EXPECT_EQ(Visible(Group(2), SENSGROUPP_COMPORT), 1);
}

// The conversion skips leading white space, takes at most one sign and reads digits up to the
// first other character. With no digit there the result is 0, so " - 3" gives 0 because a blank
// follows the sign.
TEST(PortNumberAtoi, ConvertsLikeTheCLibrary) {
    struct Case {
        const char* text;
        int port;
    };
    // Numbers too large for an int end at INT_MAX or INT_MIN and do not wrap round. Negative
    // values come back as they are, so the range of valid ports is not enforced by this function.
    for (const Case& c : {Case{"10001", 10001}, Case{"  42", 42}, Case{"\t+7", 7}, Case{"-5", -5},
                          Case{"12ab", 12}, Case{"ab12", 0}, Case{"", 0}, Case{"+", 0}, Case{" - 3", 0},
                          Case{"99999999999999", INT_MAX}, Case{"-99999999999999", INT_MIN}}) {
        EXPECT_EQ(config::PortNumberAtoi(c.text), c.port) << '"' << c.text << '"';
    }
}

} // namespace
