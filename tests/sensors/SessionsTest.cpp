// The sensor sessions: connecting all enabled sensors, autosend, the broadcast, the two polling
// reads with what they show, and closing every link.
#include "tests/common/LinkFixture.h"

#include "engine/TestSupport.h"
#include "sensors/Sessions.h"
#include "tools/sim/SimLines.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

using com232::ORDER_AUTOSEND;
using com232::ORDER_CHECK_LINE;
using com232::ORDER_READ_DATA;
using kxtest::FakeSensor;
using kxtest::Frame;
using kxtest::KindName;
using kxtest::LinkTest;
using kxtest::Order;
using kxtest::Record;
using Kind = FakeSensor::Kind;

std::string LineText(const char* text) {
    return Frame(ORDER_CHECK_LINE, 0, std::string(text) + '\0');
}

// A sensor that answers the line check with `text`.
void Answering(FakeSensor& f, const char* text) {
    f.SetReply(ORDER_AUTOSEND, {Frame(ORDER_AUTOSEND, 0, "")});
    f.SetReply(ORDER_CHECK_LINE, {LineText(text)});
}

class SessionsTest : public LinkTest {
  protected:
    void Enable(std::initializer_list<int> sensors) {
        for (int n : sensors)
            config::Copies().sensor[std::size_t(n - 1)].enabled = 1;
    }
    int Enabled(int n) { return config::Copies().sensor[std::size_t(n - 1)].enabled; }
    void UseTcp(int n, const std::string& host, int port) {
        slot(n).protocol = 1;
        slot(n).ipAddress = host;
        slot(n).tcpPort = port;
    }
};

class ProceedTest : public SessionsTest, public ::testing::WithParamInterface<bool> {};

// Sensor 2 connects but never answers the line check, so its link is up when the question comes:
// Yes disables it, No leaves its enabled flag alone and tries no later sensor.
TEST_P(ProceedTest, UnreachableSecondSensorAsksWhetherToGoOn) {
    const bool proceed = GetParam();
    {
        clock.autoAdvance = 0.05; // sensor 2's two exchanges wait out their time limits
        FakeSensor first(Kind::Pty), second(Kind::Tcp), third(Kind::Tcp);
        ASSERT_TRUE(second.ok());
        Answering(first, "FIRST");
        Answering(third, "THIRD");
        slot(1).protocol = 0;
        slot(1).comPort = 7;
        slot(1).baudIndex = 4;
        MapPorts({{7, first.ptyPath()}});
        UseTcp(2, "127.0.0.1", second.tcpPort());
        UseTcp(3, "127.0.0.1", third.tcpPort());
        Enable({1, 2, 3});
        rte::SetCtrlVal(ui::Panels().PAGEPC4[1], ui::PAGEPC4_NAME, "Dryer inlet");
        const std::string before3 = Status4(3);
        dialogs.confirmAnswers = {proceed};

        EXPECT_EQ(sensors::EstablishConnectionToSensors(), proceed ? 1 : 0);

        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.count("ATTENTION!",
                                "Can not establish connection to Sensor:\nDryer inlet\nPlease check "
                                "connection or disable sensor.\n\nDo you want to proceed anyway?"),
                  1);
        EXPECT_TRUE(second.WaitForConnections(1)) << "sensor 2's link was up when the question came";
        EXPECT_EQ(Status4(1), "FIRST");
        EXPECT_EQ(Status8(1), "FIRST");
        EXPECT_EQ(Failure4(1), 0);
        EXPECT_EQ(Status4(2), "CONNECTION FAILURE");
        EXPECT_EQ(Status8(2), "CONNECTION FAILURE");
        EXPECT_EQ(Failure4(2), 1);
        EXPECT_EQ(Failure8(2), 1);
        EXPECT_EQ(Enabled(1), 1);
        if (proceed) {
            EXPECT_EQ(Enabled(2), 0) << "Yes disables the sensor";
            EXPECT_EQ(Status4(3), "THIRD");
            EXPECT_EQ(Status8(3), "THIRD");
            EXPECT_EQ(slot(3).tcpConnected, 1);
            EXPECT_EQ(third.Orders(),
                      (std::vector<std::string>{Order(ORDER_AUTOSEND, 0), Order(ORDER_CHECK_LINE, 0)}));
        } else {
            EXPECT_EQ(Enabled(2), 1) << "No leaves the sensor as it was";
            // Later sensors are not tried; the links opened so far stay open.
            EXPECT_EQ(Status4(3), before3);
            EXPECT_EQ(third.Connections(), 0);
            EXPECT_EQ(Enabled(3), 1);
            EXPECT_EQ(rte::GetInQLen(7), 0) << "sensor 1's port is still open";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ProceedTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Yes" : "No"); });

// An unattended start connects every sensor at once: sensors that never answer (a TCP server that
// takes the connection, a serial line) wait out one time limit together, failures the system
// reports (refused, no such device) count at once, and the answers and questions are those of
// the connection one by one, the questions in the order of the sensors. No to a question ends it
// there.
TEST_P(ProceedTest, SensorsConnectedTogetherWaitOneTimeLimitForAll) {
    const bool proceed = GetParam();
    clock.autoAdvance = 0.05;
    FakeSensor first(Kind::Pty), deadTcp(Kind::Tcp), deadPty(Kind::Pty), sixth(Kind::Tcp), hangsUp(Kind::Tcp);
    ASSERT_TRUE(first.ok() && deadTcp.ok() && deadPty.ok() && sixth.ok() && hangsUp.ok());
    // Sensor 7's server ends every conversation as soon as it has the orders.
    std::atomic<bool> hangingUp{true};
    std::thread hanger([&] {
        while (hangingUp) {
            if (hangsUp.Orders().size() > hangsUp.Ended() * 2u) hangsUp.HangUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Answering(first, "FIRST");
    Answering(sixth, "SIXTH");
    for (int n : {1, 4, 5}) {
        slot(n).protocol = 0;
        slot(n).comPort = std::uint16_t(6 + n);
        slot(n).baudIndex = 4;
    }
    MapPorts({{7, first.ptyPath()}, {10, deadPty.ptyPath()}, {11, (dir / "no-such-tty").string()}});
    UseTcp(2, "127.0.0.1", deadTcp.tcpPort());
    UseTcp(3, "127.0.0.1", kxtest::ClosedPort());
    UseTcp(6, "127.0.0.1", sixth.tcpPort());
    UseTcp(7, "127.0.0.1", hangsUp.tcpPort());
    Enable({1, 2, 3, 4, 5, 6, 7});
    for (int n = 1; n <= 7; ++n)
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_NAME,
                        "Line " + std::to_string(n));
    dialogs.confirmAnswers = {true, proceed, true, true, true};

    int result = -1;
    const double took = FakeSecondsOf([&] { result = sensors::ConnectSensorsTogether(nullptr); });
    hangingUp = false;
    hanger.join();
    EXPECT_EQ(result, proceed ? 1 : 0);
    // One line-check time limit for all; one by one, each of the four would have waited out two.
    EXPECT_GT(took, com232::kLineCheckTimeLimit);
    EXPECT_LT(took, com232::kLineCheckTimeLimit + 1.0);

    std::vector<std::string> asked;
    for (const auto& d : dialogs.shown)
        asked.push_back(d.text.substr(d.text.find('\n') + 1, 6));
    const std::vector<std::string> all = {"Line 2", "Line 3", "Line 4", "Line 5", "Line 7"};
    EXPECT_EQ(asked, proceed ? all : std::vector<std::string>(all.begin(), all.begin() + 2));
    EXPECT_EQ(Status4(1), "FIRST");
    EXPECT_EQ(Status8(6), "SIXTH");
    EXPECT_EQ(Failure4(1), 0);
    EXPECT_EQ(Failure4(6), 0);
    for (int n : {2, 3, 4, 5, 7}) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        EXPECT_EQ(Status4(n), "CONNECTION FAILURE");
        EXPECT_EQ(Status8(n), "CONNECTION FAILURE");
        EXPECT_EQ(Failure4(n), 1);
        EXPECT_EQ(Failure8(n), 1);
    }
    EXPECT_EQ(sensors::StartFailure(1), "");
    EXPECT_EQ(sensors::StartFailure(2), "no answer to the line check");
    // Told in words, with the link's own text and the line (it reaches the run log).
    EXPECT_EQ(sensors::StartFailure(3),
              "refused, or the server cannot be reached (FailedToConnect, TCP 127.0.0.1:" +
                  std::to_string(slot(3).tcpPort) + ")");
    EXPECT_EQ(sensors::StartFailure(4), "no answer to the line check");
    EXPECT_EQ(sensors::StartFailure(5),
              "the device is missing (Invalid port number, COM11 " + (dir / "no-such-tty").string() + ")");
    EXPECT_EQ(sensors::StartFailure(7), "the connection ended during the line check");
    // The connection dialog's status box shows the last line check (sensor 7's), as one by one.
    EXPECT_EQ(rte::CtrlValue<std::string>(ui::Panels().COMCONFP, ui::COMCONFP_STATUS), "TIMEOUT");
    EXPECT_EQ(Enabled(2), 0);
    EXPECT_EQ(Enabled(7), 0) << "its connection ended";
    for (int n : {3, 4, 5})
        EXPECT_EQ(Enabled(n), proceed ? 0 : 1)
            << "sensor " << n << ": No leaves it and those after it as they were";
    EXPECT_EQ(Enabled(1), 1);
    EXPECT_EQ(Enabled(6), 1);
    const std::vector<std::string> orders = {Order(ORDER_AUTOSEND, 0), Order(ORDER_CHECK_LINE, 0)};
    EXPECT_TRUE(deadTcp.WaitForOrders(2));
    EXPECT_EQ(deadTcp.Orders(), orders);
    EXPECT_TRUE(deadPty.WaitForOrders(2));
    EXPECT_EQ(deadPty.Orders(), orders);
    EXPECT_EQ(sixth.Orders(), orders);
}

TEST_F(SessionsTest, DisconnectOfSensor3ShowsOnBothPanelsAndDisablesIt) {
    FakeSensor f(Kind::Tcp);
    Enable({3, 4});
    ASSERT_EQ(Attach(3, f), 0);
    ASSERT_TRUE(f.WaitForConnections(1));
    const std::string before4 = Status4(4);
    f.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return slot(3).tcpConnected == 0; }));
    EXPECT_EQ(Status4(3), "Sensor is Disconnected");
    EXPECT_EQ(Status8(3), "Sensor is Disconnected");
    EXPECT_EQ(Enabled(3), 0);
    EXPECT_EQ(Status4(4), before4);
    EXPECT_EQ(Enabled(4), 1);
}

TEST_F(SessionsTest, DisconnectSensorsSendsAutosendOffOnlyWhenStoppingATriggeredRun) {
    struct Case {
        int stopFlag;
        std::uint16_t mode;
        bool autosendOff;
    };
    for (Case c : {Case{0, 2, false}, Case{1, 2, true}, Case{1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stopFlag << " mode " << c.mode);
        FakeSensor tcp(Kind::Tcp), serial(Kind::Pty);
        Enable({2, 4});
        config::Copies().recordMode = c.mode;
        ASSERT_EQ(Attach(2, tcp), 0);
        ASSERT_EQ(Attach(4, serial), 0);
        ASSERT_TRUE(tcp.WaitForConnections(1));
        const int comPort = slot(4).comPort;

        sensors::DisconnectSensors(c.stopFlag);

        ASSERT_TRUE(tcp.WaitForEnded(1));
        const std::vector<std::string> off{Order(ORDER_AUTOSEND, 0)};
        if (c.autosendOff) {
            EXPECT_EQ(tcp.Orders(), off);
            ASSERT_TRUE(serial.WaitForOrders(1));
            EXPECT_EQ(serial.Orders(), off);
        } else {
            EXPECT_TRUE(tcp.Orders().empty());
            EXPECT_TRUE(serial.Orders().empty());
        }
        for (const auto& link : com232::Links().slots)
            EXPECT_EQ(link.tcpConnected, 0);
        EXPECT_EQ(rte::GetInQLen(comPort), rte::COM_PORT_NOT_OPEN);
    }
}

// A TCP sensor that hung up as the run stops: the serial line's autosend-off order lets events
// through, and the hang-up reached the program there. It took part in the run all the same, and the
// run's report lists the sensors still enabled after the stop.
TEST_F(SessionsTest, SensorThatHangsUpAsTheRunStopsStaysInTheRun) {
    FakeSensor tcp(Kind::Tcp), serial(Kind::Pty);
    Enable({2, 4});
    config::Copies().recordMode = 2;
    ASSERT_EQ(Attach(2, tcp), 0);
    ASSERT_EQ(Attach(4, serial), 0);
    ASSERT_TRUE(tcp.WaitForConnections(1));
    tcp.HangUp();

    sensors::DisconnectSensors(1);

    EXPECT_EQ(Enabled(2), 1);
    EXPECT_EQ(Enabled(4), 1);
    for (const auto& link : com232::Links().slots)
        EXPECT_EQ(link.tcpConnected, 0);
}

TEST_F(SessionsTest, StartAutosendLeavesOutASensorThatDoesNotTakeIt) {
    clock.autoAdvance = 0.05;
    FakeSensor taking(Kind::Tcp), silent(Kind::Tcp);
    taking.SetReply(ORDER_AUTOSEND, {Frame(ORDER_AUTOSEND, 1, "")});
    Enable({1, 2});
    ASSERT_EQ(Attach(1, taking), 0);
    ASSERT_EQ(Attach(2, silent), 0);
    sensors::StartAutosend();
    EXPECT_EQ(taking.Orders(), std::vector<std::string>{Order(ORDER_AUTOSEND, 1)});
    EXPECT_EQ(Enabled(1), 1);
    EXPECT_EQ(Failure4(1), 0);
    EXPECT_EQ(Enabled(2), 0);
    EXPECT_EQ(Status4(2), "CONNECTION FAILURE");
    EXPECT_EQ(Status8(2), "CONNECTION FAILURE");
    EXPECT_EQ(Failure4(2), 1);
    EXPECT_EQ(Failure8(2), 1);
    for (int n : {1, 2}) {
        EXPECT_EQ(slot(n).dataReady, 1);
        EXPECT_EQ(slot(n).rxBuffer.count(), 0);
    }
}

class PollTest : public SessionsTest, public ::testing::WithParamInterface<Kind> {
  protected:
    // Bytes waiting for sensor n: in its receive buffer, and for a serial line in its input queue.
    int Waiting(int n) {
        return slot(n).rxBuffer.count() + (GetParam() == Kind::Tcp ? 0 : rte::GetInQLen(slot(n).comPort));
    }
};

enum Indicator { kShown, kHidden, kUnchanged };

TEST_P(PollTest, ReplyToTheBroadcastShowsAndRecordsOnlyGoodMeasurements) {
    struct Case {
        const char* name;
        std::string reply; // "" = none
        int headerReady;
        bool measurement;
        Indicator interval; // indicator after the two reads in modes 0 and 1
    };
    const std::string good = Frame(ORDER_READ_DATA, 0, Record(3));
    std::string flipped = good;
    flipped[30] = char(flipped[30] ^ 0x10);
    const Case cases[] = {
        {"good record", good, 1, true, kHidden},
        {"longer record: the first 48 bytes", Frame(ORDER_READ_DATA, 0, Record(3) + "tail"), 1, true,
         kHidden},
        // A good reply that is no measurement is a failed reading in an interval run.
        {"header only", Frame(ORDER_READ_DATA, 0, ""), 1, false, kShown},
        {"payload shorter than a record", Frame(ORDER_READ_DATA, 0, Record(3).substr(0, 20)), 1, false,
         kShown},
        {"payload bit changed", flipped, 1, false, kShown},
        {"bad header CRC", Frame(ORDER_READ_DATA, 0, Record(3), kxtest::kBadHeaderCrc), 0, false, kShown},
        {"more payload than fits", Frame(ORDER_READ_DATA, 0, std::string(1100, 'x')), 0, false, kShown},
        {"no reply", "", 0, false, kShown},
    };
    const int n = 5;
    for (std::uint16_t mode : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            FakeSensor f(GetParam());
            ASSERT_TRUE(f.ok());
            if (!c.reply.empty()) f.SetReply(ORDER_READ_DATA, {c.reply});
            Enable({n});
            config::Copies().recordMode = mode;
            ASSERT_EQ(Attach(n, f), 0);
            // In triggered mode a failure changes nothing on the display.
            Indicator expected = mode == 2 && c.interval == kShown ? kUnchanged : c.interval;
            const int before = expected == kShown ? 0 : expected == kHidden ? 1 : mode == 2 ? 0 : 1;
            SetFailure(n, before);
            display::State().rawRecord.fill(0xEE);

            com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
            sensors::WriteOrderToSensors();
            ASSERT_TRUE(f.WaitForOrders(1));
            EXPECT_EQ(f.Orders()[0], Order(ORDER_READ_DATA, 0));
            const int arriving = std::min<int>(int(c.reply.size()), 1024);
            ASSERT_TRUE(PumpUntil([&] { return Waiting(n) >= arriving; }));

            sensors::ReadHeaderFromSensor(n);
            EXPECT_EQ(slot(n).headerReady, c.headerReady);
            if (slot(n).headerReady == 1) {
                sensors::ReadDataFromSensor(n);
                EXPECT_EQ(slot(n).dataReady, 1);
            } else if (!c.reply.empty()) {
                EXPECT_EQ(com232::Links().comError, 1);
                EXPECT_EQ(slot(n).rxBuffer.count(), 0);
                EXPECT_EQ(RxBytes(n, 0, 1024), std::string(1024, '\0')) << "a bad header is dropped";
            }
            std::string record(display::State().rawRecord.begin(), display::State().rawRecord.end());
            EXPECT_EQ(record, c.measurement ? Record(3) : std::string(48, char(0xEE)));
            const int after = expected == kShown ? 1 : expected == kHidden ? 0 : before;
            EXPECT_EQ(Failure4(n), after);
            EXPECT_EQ(Failure8(n), after);
        }
    }
}

// An interval cycle takes the first good reply behind garbage, as the triggered receiver does; an
// oversized reply costs only its own cycle.
TEST_P(PollTest, IntervalReplyBehindGarbageIsTaken) {
    struct Case {
        const char* name;
        std::string before; // ahead of the good reply in the first cycle
    };
    const Case cases[] = {
        {"garbage with sync bytes", std::string("\x55\x01\x55\x55\x07\xAA\x00", 7)},
        {"a frame with a bad header", Frame(ORDER_READ_DATA, 0, Record(9), kxtest::kBadHeaderCrc)},
        {"a 2 KB reply", Frame(ORDER_READ_DATA, 0, std::string(2040, 'x'))},
    };
    const int n = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSensor f(GetParam());
        ASSERT_TRUE(f.ok());
        Enable({n});
        config::Copies().recordMode = 1;
        ASSERT_EQ(Attach(n, f), 0);
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(cycle);
            const std::string reply = Frame(ORDER_READ_DATA, 0, Record(10 + cycle));
            f.SetReply(ORDER_READ_DATA, {(cycle == 0 ? c.before : std::string()) + reply});
            SetFailure(n, 1);
            display::State().rawRecord.fill(0xEE);
            com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
            sensors::WriteOrderToSensors();
            ASSERT_TRUE(f.WaitForOrders(std::size_t(cycle + 1)));
            // The cycle's replies are read when they are all in, as the tick comes after them.
            ASSERT_TRUE(PumpUntil([&] {
                sensors::ReadHeaderFromSensor(n);
                return slot(n).headerReady == 1 && slot(n).dataLength == 48 &&
                       (sensors::ReadDataFromSensor(n), slot(n).dataReady == 1);
            }));
            std::string record(display::State().rawRecord.begin(), display::State().rawRecord.end());
            EXPECT_EQ(record, Record(10 + cycle));
            EXPECT_EQ(Failure4(n), 0);
        }
    }
}

// Line errors the serial driver counts (parity, framing, overrun) fail the frame they came with:
// it is neither shown nor recorded, and an interval run shows the failure. A device without the
// counters (a pseudo-terminal) reports no error.
TEST_F(SessionsTest, SerialLineErrorFailsTheReading) {
    const int n = 4;
    FakeSensor f(Kind::Pty);
    ASSERT_TRUE(f.ok());
    Enable({n});
    config::Copies().recordMode = 0;
    ASSERT_EQ(Attach(n, f), 0);
    EXPECT_EQ(rte::GetComStat(slot(n).comPort), 0) << "a pseudo-terminal keeps no error counters";

    rte::ComLineCounters counters;
    rte::testing::SetComLineCounterSource([&](int, rte::ComLineCounters* c) {
        *c = counters;
        return true;
    });
    struct Restore {
        ~Restore() { rte::testing::SetComLineCounterSource({}); }
    } restore;
    ASSERT_EQ(Attach(n, f), 0); // the port takes its counters as they are at opening
    const std::string reply = Frame(ORDER_READ_DATA, 0, Record(5));
    f.SetReply(ORDER_READ_DATA, {reply});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        SetFailure(n, 0);
        display::State().rawRecord.fill(0xEE);
        com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
        sensors::WriteOrderToSensors();
        ASSERT_TRUE(PumpUntil([&] { return rte::GetInQLen(slot(n).comPort) >= int(reply.size()); }));
        // Rounds 0-2: a parity, framing or overrun error while the reply came; round 3: none.
        if (round == 0) ++counters.parity;
        if (round == 1) ++counters.framing;
        if (round == 2) ++counters.overrun;
        sensors::ReadHeaderFromSensor(n);
        if (slot(n).headerReady == 1) sensors::ReadDataFromSensor(n);
        std::string record(display::State().rawRecord.begin(), display::State().rawRecord.end());
        if (round < 3) {
            EXPECT_GT(com232::Links().comError, 0);
            EXPECT_EQ(record, std::string(48, char(0xEE)));
            EXPECT_EQ(Failure4(n), 1);
        } else {
            EXPECT_EQ(record, Record(5));
            EXPECT_EQ(Failure4(n), 0);
        }
    }
    ++counters.breaks;
    EXPECT_EQ(rte::GetComStat(slot(n).comPort), rte::COMSTAT_BREAK);
    EXPECT_EQ(rte::GetComStat(slot(n).comPort), 0) << "a rise is reported once";
}

TEST_P(PollTest, TriggeredFramesAreTakenOneAfterAnother) {
    // The autosend switch answers with a header alone; measurement frames come in pieces.
    const int n = 8;
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    f.SetReply(ORDER_AUTOSEND, {Frame(ORDER_AUTOSEND, 1, "")});
    Enable({n});
    config::Copies().recordMode = 2;
    ASSERT_EQ(Attach(n, f), 0);
    sensors::StartAutosend();
    ASSERT_EQ(Enabled(n), 1);
    display::State().rawRecord.fill(0);
    SetFailure(n, 1);

    auto takeFrame = [&] {
        return PumpUntil([&] {
            if (slot(n).dataReady == 1) sensors::ReadHeaderFromSensor(n);
            if (slot(n).headerReady != 1) return false;
            sensors::ReadDataFromSensor(n);
            return slot(n).dataReady == 1;
        });
    };
    const std::string frames[] = {Frame(ORDER_READ_DATA, 0, Record(10)), Frame(ORDER_AUTOSEND, 0, ""),
                                  Frame(ORDER_READ_DATA, 0, Record(90))};
    const int expectedFirst[] = {10, 10, 90};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (const std::string& piece : kxtest::Pieces(frames[i], 5)) {
            f.Send(piece);
            for (int k = 0; k < 3; ++k)
                rte::ProcessSystemEvents();
        }
        ASSERT_TRUE(takeFrame());
        std::string record(display::State().rawRecord.begin(), display::State().rawRecord.end());
        EXPECT_EQ(record, Record(expectedFirst[i]));
        EXPECT_EQ(Failure4(n), 0);
    }
}

// The same operations against the sensor simulator, running in-process on the program's own
// event loop: what a user sees with the demo.
class SimSessionsTest : public SessionsTest {
  protected:
    std::unique_ptr<kxsim::Simulator> sim;

    void StartSimulator(kxsim::SimulatorOptions options, int firstCom) {
        options.tcpBasePort = 0;
        sim = std::make_unique<kxsim::Simulator>(options);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        ASSERT_TRUE(sim->writeSerialPortsCfg(QString::fromStdString(dir.string()), firstCom, &error))
            << error.toStdString();
        for (int n = 1; n <= sim->sensorCount(); ++n) {
            if (sim->isSerial(n)) {
                slot(n).protocol = 0;
                slot(n).comPort = std::uint16_t(firstCom + n - options.tcpCount - 1);
                slot(n).baudIndex = 7;
            } else {
                UseTcp(n, "127.0.0.1", sim->tcpPort(n));
            }
        }
    }
    void TearDown() override {
        sim.reset();
        SessionsTest::TearDown();
    }
    int Waiting(int n) {
        return slot(n).rxBuffer.count() + (IsSerial(n) ? rte::GetInQLen(slot(n).comPort) : 0);
    }
    bool IsSerial(int n) { return sim->isSerial(n); }
    // DATA14 of the record: the number of the simulated sensor that measured it.
    int MeasuredBy() { return display::State().rawRecord[40] | (display::State().rawRecord[41] << 8); }
    int Sequence() { return display::State().rawRecord[32] | (display::State().rawRecord[33] << 8); }
};

TEST_F(SimSessionsTest, ConnectPollAndStopAgainstSimulatedSensors) {
    kxsim::SimulatorOptions options;
    options.tcpCount = 2;
    options.serialCount = 1;
    options.faults[2].splitWrites = true;
    StartSimulator(options, 3);
    Enable({1, 2, 3});

    ASSERT_EQ(sensors::EstablishConnectionToSensors(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(Status4(n), "KALORIX SIM " + std::to_string(n) + " V1.0");
        EXPECT_EQ(Status8(n), Status4(n));
    }

    // One interval cycle.
    config::Copies().recordMode = 1;
    for (int n = 1; n <= 3; ++n)
        SetFailure(n, 1);
    com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
    sensors::WriteOrderToSensors();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(PumpUntil([&] { return Waiting(n) >= 56; }));
        sensors::ReadHeaderFromSensor(n);
        ASSERT_EQ(slot(n).headerReady, 1);
        sensors::ReadDataFromSensor(n);
        EXPECT_EQ(MeasuredBy(), n);
        EXPECT_EQ(Failure4(n), 0);
        EXPECT_EQ(Failure8(n), 0);
    }

    // Triggered: every sensor sends by itself; each frame is taken as its bytes come.
    config::Copies().recordMode = 2;
    sensors::StartAutosend();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Enabled(n), 1);
    std::array<int, 3> taken{}, lastSequence{-1, -1, -1};
    ASSERT_TRUE(PumpUntil([&] {
        for (int n = 1; n <= 3; ++n) {
            if (slot(n).dataReady == 1) sensors::ReadHeaderFromSensor(n);
        }
        for (int n = 1; n <= 3; ++n) {
            if (slot(n).headerReady != 1) continue;
            display::State().rawRecord.fill(0);
            sensors::ReadDataFromSensor(n);
            if (slot(n).dataReady != 1 || MeasuredBy() != n) continue;
            auto i = std::size_t(n - 1);
            EXPECT_GT(Sequence(), lastSequence[i]);
            lastSequence[i] = Sequence();
            ++taken[i];
        }
        return taken[0] >= 3 && taken[1] >= 3 && taken[2] >= 3;
    }));

    sensors::DisconnectSensors(1);
    for (const auto& link : com232::Links().slots)
        EXPECT_EQ(link.tcpConnected, 0);
    // The serial sensor got the autosend-off order before its port closed.
    EXPECT_TRUE(PumpUntil([&] { return !sim->sensor(3)->autosendOn(); }));
}

INSTANTIATE_TEST_SUITE_P(Sessions, PollTest, ::testing::Values(Kind::Tcp, Kind::Pty), KindName);

} // namespace
