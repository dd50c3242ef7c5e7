// The serial and TCP links: exchanges with a sensor over a real loopback TCP connection and over a
// real pseudo-terminal, the line check, the TCP callbacks, and the errors of failing opens.
#include "tests/common/LinkFixture.h"

#include "engine/Tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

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

// Runs each of its tests once per link kind, Tcp and Pty, with the kind taken from GetParam(). A
// test here must therefore hold for both links, or branch on the kind where their timing differs.
class ExchangeTest : public LinkTest, public ::testing::WithParamInterface<Kind> {};

// Takes the frame by value, so the caller's copy stays intact for the other cases. `at` must lie
// inside the frame, since operator[] does no range check.
std::string WithBitFlipped(std::string frame, std::size_t at) {
    frame[at] = char(frame[at] ^ 0x04);
    return frame;
}

TEST_P(ExchangeTest, RepliesOfEveryShapeEndTheExchangeRightAway) {
    // One reply of the sensor and the result it must give: `reply` is sent piece by piece with
    // `gapMs` between the pieces, and `expected` is 1 for an accepted reply or -1 for a failure.
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        int gapMs;
        int expected;
    };
    // The frame is an 8-byte header followed by a 48-byte record, 56 bytes in all. Several cases
    // below cut or damage this same frame.
    const std::string good = Frame(ORDER_READ_DATA, 0, Record());
    // The changed bit sits at offset 8 + 20 = 28, which is payload byte 20, so the header is still
    // good and only the payload check can reject the frame. Pieces of 3 bytes split even the
    // header. With 1017 payload bytes the frame needs 8 + 1017 = 1025 bytes, one more than the
    // buffer's 1024. The 65535 case announces that length but sends just a normal record behind
    // the header.
    const Case cases[] = {
        {"good record", {good}, 0, 1},
        {"header only", {Frame(ORDER_READ_DATA, 0, "")}, 0, 1},
        {"one payload bit changed", {WithBitFlipped(good, 8 + 20)}, 0, -1},
        {"split into pieces of 3 bytes", kxtest::Pieces(good, 3), 2, 1},
        {"header and payload apart", {good.substr(0, 8), good.substr(8)}, 30, 1},
        // More than the buffer holds: fails at once, without waiting for bytes that cannot fit.
        {"announces 1017 bytes", {Frame(ORDER_READ_DATA, 0, std::string(1017, 'x'))}, 0, -1},
        {"announces 65535 bytes", {Frame(ORDER_READ_DATA, 0, Record(), kxtest::kGoodFrame, 65535)}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSensor f(GetParam());
        ASSERT_TRUE(f.ok());
        f.SetReply(ORDER_READ_DATA, c.reply, c.gapMs);
        ASSERT_EQ(Attach(1, f), 0);
        com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
        int result = 0;
        double took = FakeSecondsOf([&] { result = com232::DataExchange(8); });
        EXPECT_EQ(result, c.expected);
        // The wait for an answer is limited to 3 seconds, so staying under 1 shows that neither
        // success nor failure came from running into that limit.
        EXPECT_LT(took, 1.0) << "no time-out wait";
        // Has to come before Orders()[0]: if no order arrived, the fatal assertion ends the test
        // here instead of indexing an empty list.
        ASSERT_TRUE(f.WaitForOrders(1));
        EXPECT_EQ(f.Orders()[0], Order(ORDER_READ_DATA, 0));
        // The header-only reply also gives 1, but announces no payload, so there is no record to
        // compare. Where 48 bytes were announced, they must stand right behind the 8 header bytes.
        if (c.expected == 1 && slot(1).dataLength == 48) {
            EXPECT_EQ(RxBytes(1, 8, 48), Record());
        }
    }
}

TEST_P(ExchangeTest, SilentSensorFailsAfterTheTimeLimit) {
    // Fake time moves in steps of 0.05 s, so the 3-second limit is reached in about 60 steps and
    // the test need not really wait.
    clock.autoAdvance = 0.05;
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(Attach(1, f), 0);
    com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
    int result = 0;
    double took = FakeSecondsOf([&] { result = com232::DataExchange(8); });
    EXPECT_EQ(result, -1);
    if (GetParam() == Kind::Tcp) {
        EXPECT_GT(took, 3.0);
        // Leaves 0.2 s, four clock steps, for the overshoot past the limit.
        EXPECT_LT(took, 3.2);
    } else {
        // 3 seconds of waiting, then the final read waits out the port's 2-second time-out.
        EXPECT_GT(took, 4.9);
        // The expected sum is 3 + 2 = 5 seconds; the bounds allow a little on both sides for the
        // clock's steps.
        EXPECT_LT(took, 5.3);
    }
}

TEST_P(ExchangeTest, PayloadAfterASilentGapOfMoreThanThreeSecondsFails) {
    // The header wait and the payload wait each have their own 3 seconds.
    clock.autoAdvance = 0.05;
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    // Just the 8 header bytes are sent. They are valid and announce 48 payload bytes that never
    // follow.
    f.SetReply(ORDER_READ_DATA, {Frame(ORDER_READ_DATA, 0, Record()).substr(0, 8)});
    ASSERT_EQ(Attach(1, f), 0);
    com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
    int result = 0;
    double took = FakeSecondsOf([&] { result = com232::DataExchange(8); });
    EXPECT_EQ(result, -1);
    EXPECT_GT(took, 3.0);
    // The length from the header was taken over, which proves that the header wait succeeded and
    // that the failure came from the payload wait.
    EXPECT_EQ(slot(1).dataLength, 48);
}

// Only a reply carrying the order's code answers it: garbage, frames with a bad header and other
// frames (a sensor still streaming, a late answer to an earlier order) are skipped while the time
// limit runs, and the reply behind them is taken.
TEST_P(ExchangeTest, OnlyAReplyWithTheOrdersCodeAnswersIt) {
    // One mix of bytes ahead of, or in place of, the real answer to the line-check order.
    struct Case {
        const char* name;
        std::string before; // sent ahead of the reply, as part of it
        bool replied;       // the real reply follows
    };
    // The length 5 is given explicitly because the text's closing zero byte belongs to the
    // payload; a plain literal would stop before it.
    const std::string reply = Frame(ORDER_CHECK_LINE, 0, std::string("LINE\0", 5));
    const std::string measurement = Frame(ORDER_READ_DATA, 0, Record(7));
    // The garbage also needs its length, as it contains a zero byte. Its fourth byte repeats its
    // first, so a header begun there would cover 2 garbage bytes and the first 6 bytes of the real
    // reply; the reply must be found all the same. The last two cases have no real reply behind
    // them and must run into the time limit.
    const Case cases[] = {
        {"measurements of a stream still running", measurement + measurement, true},
        {"autosend reply and a measurement", Frame(ORDER_AUTOSEND, 0, "") + measurement, true},
        {"garbage with sync bytes", std::string("\x55\x07\x00\x55\x01", 5), true},
        {"a frame with a bad header", Frame(ORDER_CHECK_LINE, 0, "XY", kxtest::kBadHeaderCrc), true},
        {"only a bad header", Frame(ORDER_CHECK_LINE, 0, "XY", kxtest::kBadHeaderCrc), false},
        {"only other frames", measurement + Frame(ORDER_AUTOSEND, 0, ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Small steps keep the 20 ms gap between the pieces from using up the 3 fake seconds
        // before the reply is in. Where no reply follows, large steps bring the time-out on
        // quickly.
        clock.autoAdvance = c.replied ? 0.001 : 0.05;
        FakeSensor f(GetParam());
        ASSERT_TRUE(f.ok());
        // The second piece is empty when no real reply is to follow.
        f.SetReply(ORDER_CHECK_LINE, {c.before, c.replied ? reply : std::string()}, 20);
        ASSERT_EQ(Attach(1, f), 0);
        com232::FillTxBuf(ORDER_CHECK_LINE, 0, 0);
        int result = 0;
        double took = FakeSecondsOf([&] { result = com232::DataExchange(8); });
        if (c.replied) {
            EXPECT_EQ(result, 1);
            EXPECT_LT(took, 1.0) << "no time-out wait";
            // The reply must begin at offset 0 of the receive buffer, so whatever was skipped may
            // not be left in front of it.
            EXPECT_EQ(RxBytes(1, 0, int(reply.size())), reply);
        } else {
            EXPECT_EQ(result, -1);
            // Frames with another code must not end the exchange early: the failure comes only
            // once the full limit has passed.
            EXPECT_GT(took, 3.0);
        }
    }
}

// Covers every ExchangeTest case in this file, including the streaming-sensor line check defined
// further down.
INSTANTIATE_TEST_SUITE_P(Links, ExchangeTest, ::testing::Values(Kind::Tcp, Kind::Pty), KindName);

// One check of each limit against the real clock: it is not cut short. How long it may last at
// most is checked against the fake clock, where a loaded machine makes no difference.
double RealSecondsOf(const std::function<void()>& fn) {
    // steady_clock is monotonic, so a change of the system time during the wait cannot distort the
    // result.
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class RealTimeTest : public LinkTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(RealTimeTest, SilentSensor) {
    // Takes the fake clock out, so that the exchange measures its limits in real time. Without
    // this line the wait could end long before 3 real seconds are over.
    rte::SetClock(nullptr);
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(Attach(1, f), 0);
    com232::FillTxBuf(ORDER_READ_DATA, 0, 0);
    int result = 0;
    double took = RealSecondsOf([&] { result = com232::DataExchange(8); });
    EXPECT_EQ(result, -1);
    // The same limits as in the fake-clock test: 3 seconds for TCP, and 3 + 2 = 5 for the serial
    // port, with 0.1 s of tolerance.
    EXPECT_GT(took, GetParam() == Kind::Tcp ? 3.0 : 4.9);
}

INSTANTIATE_TEST_SUITE_P(Links, RealTimeTest, ::testing::Values(Kind::Tcp, Kind::Pty), KindName);

TEST_F(LinkTest, TcpBytesAreAppendedInArrivalOrderAndNeverBeyond1024) {
    FakeSensor f(Kind::Tcp);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(Attach(2, f), 0);
    ASSERT_TRUE(f.WaitForConnections(1));
    // The pattern makes lost, repeated or swapped bytes visible. i * 7 alone would repeat every
    // 256 bytes; adding i / 256 shifts each block by one, so byte 0 is 0 and byte 256 is 1.
    std::string bytes(1500, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 256);
    std::size_t sent = 0;
    // The running totals are 1, 7, 8, 308, 1008 and 1500. The fifth piece still fits; of the last
    // one only 16 bytes do, so the limit falls in the middle of a piece.
    for (std::size_t piece : {1u, 6u, 1u, 300u, 700u, 492u}) {
        f.Send(std::string_view(bytes).substr(sent, piece));
        sent += piece;
        int want = int(std::min<std::size_t>(sent, 1024));
        // The bytes reach the slot only while events are processed, so the test pumps until the
        // expected count is there before it sends the next piece.
        ASSERT_TRUE(PumpUntil([&] { return slot(2).rxBuffer.count() >= want; })) << sent;
        EXPECT_EQ(slot(2).rxBuffer.count(), want);
    }
    // Gives the 476 bytes that did not fit several more chances to arrive; they must neither raise
    // the count nor overwrite what is stored.
    for (int i = 0; i < 20; ++i)
        rte::ProcessSystemEvents();
    EXPECT_EQ(slot(2).rxBuffer.count(), 1024);
    EXPECT_EQ(RxBytes(2, 0, 1024), bytes.substr(0, 1024));
    EXPECT_EQ(slot(1).rxBuffer.count(), 0) << "only the sensor's own slot takes its bytes";
}

TEST_F(LinkTest, LineCheck) {
    struct Case {
        const char* name;
        std::vector<std::string> reply; // to ORDER_CHECK_LINE; none: not answered
        int ok;
        std::string text;
    };
    const std::string longText(300, 'L');
    // In the second case "XYZ" lies behind the frame and must not leak into the text. In the
    // control-character case tab, escape, carriage return and line feed each turn into four
    // visible characters, such as \x09 for the tab, while the closing zero byte is not shown.
    const Case cases[] = {
        {"answered", {Frame(ORDER_CHECK_LINE, 0, std::string("KX-7 SN 4711\0", 13))}, 1, "KX-7 SN 4711"},
        {"text without its zero byte ends with the payload",
         {Frame(ORDER_CHECK_LINE, 0, "ABC") + "XYZ"},
         1,
         "ABC"},
        {"longer than 255 characters is cut",
         {Frame(ORDER_CHECK_LINE, 0, longText)},
         1,
         longText.substr(0, 255)},
        {"control characters shown as \\xHH",
         {Frame(ORDER_CHECK_LINE, 0, std::string("A\tB\x1B[2J\r\n\0", 10))},
         1,
         "A\\x09B\\x1B[2J\\x0D\\x0A"},
        {"only autosend-off answered", {}, 0, "TIMEOUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.autoAdvance = c.reply.empty() ? 0.05 : 0.001;
        FakeSensor f(Kind::Tcp);
        ASSERT_TRUE(f.ok());
        // Autosend-off is answered in every case, so a TIMEOUT here can only stem from the
        // line-check order.
        f.SetReply(ORDER_AUTOSEND, {Frame(ORDER_AUTOSEND, 0, "")});
        if (!c.reply.empty()) f.SetReply(ORDER_CHECK_LINE, c.reply);
        ASSERT_EQ(Attach(4, f), 0);
        com232::CheckConfComLine();
        EXPECT_EQ(com232::Links().lineCheckOk, c.ok);
        std::string status;
        rte::GetCtrlVal(ui::Panels().COMCONFP, ui::COMCONFP_STATUS, &status);
        EXPECT_EQ(status, c.text);
        if (c.ok == 1) {
            EXPECT_EQ(com232::Links().lineCheckText.str(), c.text);
        }
        // Both orders must have gone out, autosend-off first: a sensor still streaming has to be
        // quieted before its line text is asked for. The wait also makes orders[1] a valid index.
        ASSERT_TRUE(f.WaitForOrders(2));
        auto orders = f.Orders();
        EXPECT_EQ(orders[0], Order(ORDER_AUTOSEND, 0));
        EXPECT_EQ(orders[1], Order(ORDER_CHECK_LINE, 0));
    }
}

TEST_F(LinkTest, LineCheckGoesOnWhenAutosendOffIsNotAnswered) {
    // The autosend-off order gets no reply and has to wait out its whole limit, which the large
    // clock step keeps short in real time.
    clock.autoAdvance = 0.05;
    FakeSensor f(Kind::Pty);
    ASSERT_TRUE(f.ok());
    f.SetReply(ORDER_CHECK_LINE, {Frame(ORDER_CHECK_LINE, 0, std::string("SERIAL\0", 7))});
    ASSERT_EQ(Attach(5, f), 0);
    com232::CheckConfComLine();
    EXPECT_EQ(com232::Links().lineCheckOk, 1);
    EXPECT_EQ(com232::Links().lineCheckText.str(), "SERIAL");
}

// A sensor left streaming (by a program that crashed, say) sends measurement frames until it has
// taken the autosend-off order: none of them is the answer to that order or to the line check.
TEST_P(ExchangeTest, LineCheckOfASensorStillStreamingGetsTheLineText) {
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    const std::string measurement = Frame(ORDER_READ_DATA, 0, Record(1));
    // Three measurements precede the real autosend reply, 30 ms apart, so the first frame to
    // arrive after the order is the wrong one.
    f.SetReply(ORDER_AUTOSEND, {measurement, measurement, measurement, Frame(ORDER_AUTOSEND, 0, "")}, 30);
    f.SetReply(ORDER_CHECK_LINE, {Frame(ORDER_CHECK_LINE, 0, std::string("KX LINE\0", 8))});
    // Two more measurements are sent before the link is attached, as from a sensor that was
    // streaming already.
    f.Send(measurement + measurement);
    ASSERT_EQ(Attach(3, f), 0);
    com232::CheckConfComLine();
    EXPECT_EQ(com232::Links().lineCheckOk, 1);
    EXPECT_EQ(com232::Links().lineCheckText.str(), "KX LINE");
}

TEST_F(LinkTest, BaudIndexSetsTheLineSpeed) {
    // Indexes 8 and 65535 lie past the one for the highest speed and must fall back to 115200, the
    // same speed as index 4.
    const std::pair<unsigned, speed_t> cases[] = {{0, B9600},   {1, B19200},  {4, B115200},
                                                  {7, B921600}, {8, B115200}, {65535, B115200}};
    FakeSensor f(Kind::Pty);
    ASSERT_TRUE(f.ok());
    for (auto [index, speed] : cases) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Attach(1, f, 3, index), 0);
        termios t{};
        // The speed is a property of the terminal, not of one descriptor, so the sensor's own
        // descriptor shows what the program set when it opened the port.
        ASSERT_EQ(::tcgetattr(f.slaveFd(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed);
    }
}

TEST_F(LinkTest, FailingSerialOpensGiveTheirTexts) {
    FakeSensor f(Kind::Pty);
    ASSERT_TRUE(f.ok());
    // Ports 1 and 2 name the same pseudo-terminal, so holding port 1 open makes port 2 busy. Port
    // 3 names a device that does not exist.
    MapPorts({{1, f.ptyPath()}, {2, f.ptyPath()}, {3, (dir / "no-such-tty").string()}});
    struct Case {
        const char* name;
        int comPort;
        int code;
        const char* text;
    };
    // Port numbers 0 and kMaxComPort + 1 lie just outside the valid range at either end.
    const Case cases[] = {
        {"device missing", 3, -2, "Invalid port number"},
        {"no such port number", 0, -2, "Invalid port number"},
        {"no such port number", rte::kMaxComPort + 1, -2, "Invalid port number"},
        {"device busy: held by port 1", 2, -7, "Cannot open port"},
    };
    // InitRS232 works on the slot of currentSensor, so that must be set first. Slot 1 keeps port 1
    // open for the rest of the test, which the busy case relies on.
    com232::Links().currentSensor = 1;
    slot(1).comPort = 1;
    com232::InitRS232();
    ASSERT_EQ(com232::Links().lastLinkError, 0);
    com232::InitRS232();
    EXPECT_EQ(com232::Links().lastLinkError, 0) << "a set-up closes the slot's own port first";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slot 2 makes the failing attempts, because a new set-up of slot 1 would first close the
        // port that has to stay busy.
        com232::Links().currentSensor = 2;
        slot(2).comPort = std::uint16_t(c.comPort);
        com232::InitRS232();
        EXPECT_EQ(com232::Links().lastLinkError, c.code);
        EXPECT_EQ(com232::Links().linkStatusText.str(), c.text);
        com232::SetTimeout();
        std::string status;
        rte::GetCtrlVal(ui::Panels().COMCONFP, ui::COMCONFP_STATUS, &status);
        EXPECT_EQ(status, c.text);
    }
    // The baud-rate error is provoked at the engine directly with a rate of 0, and its text is
    // then looked up separately.
    EXPECT_EQ(rte::OpenComConfig(4, f.ptyPath(), 0, 0, 8, 1, 1024, 1024), rte::COM_INVALID_BAUDRATE);
    EXPECT_EQ(com232::Rs232ErrorText(rte::COM_INVALID_BAUDRATE), "Invalid Baudrate");
}

// A loopback server whose accept queue is full: a connection attempt is never answered.
struct FullServer {
    int listenFd = -1;
    int filler = -1;
    int port = 0;
    // The address has port 0, so the system picks a free port and getsockname reads it back. The
    // backlog of 0 leaves room for a single waiting connection on Linux; `filler` takes it and is
    // never accepted, so later attempts get no answer.
    FullServer() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 0);
        socklen_t len = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~FullServer() {
        ::close(filler);
        ::close(listenFd);
    }
};

TEST_F(LinkTest, FailingTcpConnectsGiveTheirTextsAndDisableTheSensor) {
    clock.autoAdvance = 0.05;
    FullServer full;
    struct Case {
        const char* name;
        const char* host;
        int port;
        int code;
        const char* text;
    };
    // A closed port refuses at once, while the full server lets the connect run into its 3-second
    // limit; the two must give different codes, -4 and -11.
    const Case cases[] = {
        {"refused", "127.0.0.1", kxtest::ClosedPort(), -4, "FailedToConnect"},
        {"not answered", "127.0.0.1", full.port, -11, "TimeOutError "},
        {"no host name", "", 10001, -2, "UnableToEstablishConnection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Configuration entries count from 0 and slots from 1, so entry 5 belongs to slot 6. It is
        // enabled again in each round because the failure before has switched it off.
        config::Copies().sensor[5].enabled = 1;
        com232::Links().currentSensor = 6;
        slot(6).protocol = 1;
        slot(6).ipAddress = c.host;
        slot(6).tcpPort = c.port;
        double took = FakeSecondsOf([] { com232::InitTCP_IP(); });
        EXPECT_EQ(com232::Links().lastLinkError, c.code);
        EXPECT_EQ(com232::Links().linkStatusText.str(), c.text);
        EXPECT_EQ(slot(6).tcpConnected, 0);
        EXPECT_EQ(config::Copies().sensor[5].enabled, 0);
        EXPECT_LT(took, 3.2);
    }
}

TEST_F(LinkTest, ConnectTimeLimitRealTime) {
    rte::SetClock(nullptr);
    FullServer full;
    com232::Links().currentSensor = 1;
    slot(1).protocol = 1;
    slot(1).ipAddress = "127.0.0.1";
    slot(1).tcpPort = full.port;
    double took = RealSecondsOf([] { com232::InitTCP_IP(); });
    // The code for a time-out, which a refused connection would not give.
    EXPECT_EQ(com232::Links().lastLinkError, -11);
    EXPECT_GT(took, 3.0);
}

TEST_F(LinkTest, ConnectionTestEndsEverySensorConversation) {
    FakeSensor a(Kind::Tcp), b(Kind::Tcp), test(Kind::Tcp);
    ASSERT_EQ(Attach(1, a), 0);
    ASSERT_EQ(Attach(7, b), 0);
    // Slot 0 is the connection test; attaching it must end the conversations of slots 1 and 7.
    ASSERT_EQ(Attach(0, test), 0);
    EXPECT_EQ(slot(1).tcpConnected, 0);
    EXPECT_EQ(slot(7).tcpConnected, 0);
    EXPECT_EQ(slot(0).tcpConnected, 1);
    // Checks the sensors' side too: the connections must really be closed, not just marked as such
    // in the slots.
    EXPECT_TRUE(a.WaitForEnded(1));
    EXPECT_TRUE(b.WaitForEnded(1));
    EXPECT_EQ(test.Ended(), 0);
}

// A slot closes only the serial port it opened itself. A TCP sensor's serial settings name COM
// port 1 as users leave them; closing its link closed the port of the serial sensor on COM1.
TEST_F(LinkTest, ClosingALinkClosesOnlyThePortTheSlotOpened) {
    FakeSensor a(Kind::Pty), b(Kind::Pty), c(Kind::Pty);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    // A port counts as open when the engine reports no failure for it.
    auto open = [](int port) { return rte::ComDeviceFailed(port) == 0; };
    // The connection test leaves its tested port open; the sensor on that port takes it over.
    ASSERT_EQ(Attach(0, a, 1), 0);
    ASSERT_EQ(Attach(5, a, 1), 0);
    // Slot 4 is given TCP as its protocol and names port 1 without ever having opened it.
    slot(4).protocol = 1;
    slot(4).comPort = 1;
    // Slot 4 merely names port 1, slot 0 opened it but lost it to slot 5, and slot 6 was never
    // attached. Closing any of them must leave the port alone.
    for (int other : {4, 0, 6}) {
        SCOPED_TRACE("closing slot " + std::to_string(other));
        com232::CloseLink(other);
        EXPECT_TRUE(open(1)) << "sensor 5's port";
    }
    com232::CloseLink(5);
    EXPECT_FALSE(open(1));
    // A slot holds one port: the test of another port closes the port it tested before.
    ASSERT_EQ(Attach(0, b, 2), 0);
    ASSERT_EQ(Attach(0, c, 3), 0);
    EXPECT_FALSE(open(2));
    EXPECT_TRUE(open(3));
    com232::CloseLink(0);
    EXPECT_FALSE(open(3));
}

TEST_F(LinkTest, DisconnectOfTheTestConversationClearsItsFlag) {
    FakeSensor f(Kind::Tcp);
    ASSERT_EQ(Attach(0, f), 0);
    ASSERT_TRUE(f.WaitForConnections(1));
    f.HangUp();
    // The flag is cleared while events are processed, so the test has to pump them instead of just
    // waiting.
    ASSERT_TRUE(PumpUntil([&] { return slot(0).tcpConnected == 0; }));
}

// The texts are compared exactly, including the blank at the end of some and the digit zero in
// "I/0".
TEST_F(LinkTest, ErrorTextsKeepTheirTrailingBlanks) {
    EXPECT_EQ(com232::TcpErrorText(-11), "TimeOutError ");
    EXPECT_EQ(com232::TcpErrorText(-12), "NoConnectionEstablished ");
    EXPECT_EQ(com232::TcpErrorText(-17), "NetworkSubsystemNotReady ");
    EXPECT_EQ(com232::TcpErrorText(-20), "InfoNotAvailable");
    EXPECT_EQ(com232::TcpErrorText(-21), "Connection to server failed");
    EXPECT_EQ(com232::Rs232ErrorText(-4), "Unknown I/0 error");
    EXPECT_EQ(com232::Rs232ErrorText(-5), "RS-232 error!");
}

} // namespace
