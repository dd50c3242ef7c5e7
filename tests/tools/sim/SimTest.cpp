// The sensor simulator: its protocol state machine, faults, measurement record and real lines.
#include "tools/sim/SimLines.h"

#include "com232/Frames.h"
#include "config/Ini.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kxsim;

// QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so both are
// static here. The application is not deleted; later calls find it through instance() and return
// at once.
void EnsureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "kx_tests_sim";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Runs the event loop until `done` holds or `timeoutMs` has passed; a short ticker keeps the
// wait from blocking longer than a few milliseconds at a time.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    // WaitForMoreEvents sleeps until some event arrives. Without the ticker, a condition that
    // changes without an event, or a timeout in an idle loop, could go unnoticed for as long as
    // the loop slept.
    QTimer ticker;
    ticker.start(5);
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // turning the event loop. A condition that is constantly false turns this into "run the loop
    // for timeoutMs", which several tests use to show that nothing more happens.
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Builds a bare order, a header with payload length 0. The bytes are copied into the QByteArray
// because the frame buffers die with this function.
QByteArray Order(int order, int argument = 0) {
    com232::FrameBuffers fb;
    com232::FillTxBuf(fb, order, argument, 0);
    return QByteArray(reinterpret_cast<const char*>(fb.txBuffer.data()), com232::kHeaderSize);
}

// CRC of a byte run with start value 0. It serves both checksums of a frame: byte 7 over header
// bytes 0 to 6, and byte 6 over the payload.
std::uint8_t Crc(const QByteArray& bytes) {
    return com232::crc8Update(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 0,
                              static_cast<int>(bytes.size()), com232::crc8Table.data());
}

// One frame as taken off a stream. The payload is stored even when its CRC is wrong, so a test can
// tell a frame with a spoiled payload from one that is absent; payloadOk() makes that distinction.
struct Frame {
    int order = 0;
    int argument = 0;
    std::uint8_t announcedCrc = 0;
    QByteArray payload;
    bool payloadOk() const { return Crc(payload) == announcedCrc; }
};

// Takes the complete frames off the front of `stream` as a resynchronising reader would: a byte
// that does not start a good header is skipped. Returns the number of bytes skipped.
int TakeFrames(QByteArray& stream, std::vector<Frame>& out) {
    int skipped = 0;
    qsizetype pos = 0;
    // Fewer bytes than a header cannot be judged yet. They stay in the stream and are not counted
    // as skipped, even if they turn out to be garbage.
    while (stream.size() - pos >= com232::kHeaderSize) {
        const auto* h = reinterpret_cast<const std::uint8_t*>(stream.constData() + pos);
        std::uint16_t length = 0;
        std::uint8_t crc = 0;
        if (com232::CheckHeaderBytes(h, &length, &crc) != 1) {
            // Moving on by one byte, not by a whole header, is what finds a real frame that starts
            // inside a false one. With 3 garbage bytes before a 27-byte reply, pos goes 0, 1, 2,
            // 3, then jumps to 30, and 3 is returned.
            ++pos;
            ++skipped;
            continue;
        }
        // The header is good but the payload is still incomplete. pos stays on the header, so a
        // later call with more bytes appended takes the whole frame.
        if (stream.size() - pos < com232::kHeaderSize + length) break;
        // The argument is stored low byte first: bytes 0x34 0x12 give 0x1234.
        out.push_back({h[1], h[2] | (h[3] << 8), crc, stream.mid(pos + com232::kHeaderSize, length)});
        pos += com232::kHeaderSize + length;
    }
    stream.remove(0, pos);
    return skipped;
}

// A sensor on an in-memory line.
struct Bench {
    // The callbacks capture this, so a Bench has to stay where it was built; a copy or move would
    // leave them writing into the old object. Output is kept twice: out joins the bytes as a
    // reader would see them, writes keeps the borders of the single write calls.
    explicit Bench(SensorOptions o) : sensor(o) {
        SimSensor::Io io;
        io.write = [this](const QByteArray& b) {
            out += b;
            writes.push_back(b);
        };
        io.hangUp = [this](double down) {
            ++hangUps;
            downSeconds = down;
        };
        sensor.setIo(io);
    }
    // Parses a copy from the start of the output on each call, so the result covers the whole life
    // of the bench and the counts in the tests add up across resets and restarts.
    std::vector<Frame> frames() {
        std::vector<Frame> f;
        QByteArray copy = out;
        TakeFrames(copy, f);
        return f;
    }
    SimSensor sensor;
    QByteArray out;
    std::vector<QByteArray> writes;
    int hangUps = 0;
    // Stays at -1 until a hang-up reports its down time, so a missing call cannot be taken for a
    // down time of 0.
    double downSeconds = -1;
};

// A fixed seed of 7 makes the runs repeatable. The last argument, 1.0, is the colour tolerance.
SensorOptions Options(int index = 3, SensorFaults faults = {}) {
    SensorOptions o = defaultSensorOptions(index, 7, 20.0, 1.0);
    o.faults = faults;
    return o;
}

// Reads a little-endian signed value. The bytes are joined as unsigned, since a plain char may be
// negative and would smear its sign over the higher bits. Bytes 00 00 FF FF give 0xFFFF0000, which
// is -65536, or -1.0 after the division by 65536 used for the colour values.
std::int32_t Le32(const QByteArray& p, int off) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[off + i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}
std::int16_t Le16(const QByteArray& p, int off) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(p[off]) |
                                     (static_cast<std::uint8_t>(p[off + 1]) << 8));
}
// The record number is an unsigned 16-bit counter at offset 32. It wraps from 65535 to 0, so
// comparisons of neighbours cast the sum back to 16 bits.
std::uint16_t Sequence(const QByteArray& record) {
    return static_cast<std::uint16_t>(Le16(record, 32));
}

// Fixture for the tests that need the event loop: timers and sockets work only with an application
// object. The parser and measurement tests below are plain TESTs because they call their code
// directly.
class Sim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApp(); }
};

// --- Protocol state machine --------------------------------------------------------------------

TEST_F(Sim, AnswersEachOrderWithAGoodFrame) {
    struct Case {
        int order, argument, length;
        bool autosendAfter;
    } cases[] = {
        {com232::ORDER_CHECK_LINE, 0, 19, false},
        {com232::ORDER_READ_DATA, 0, kRecordSize, false},
        {com232::ORDER_AUTOSEND, 1, 0, true},
        {com232::ORDER_AUTOSEND, 0, 0, false},
        {99, 0x1234, 0, false}, // unknown orders get a bare header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Bench b(Options(3));
        b.sensor.feed(Order(c.order, c.argument)); // no fault: answered at once
        // Nothing has turned the event loop since the order was fed, so this holds the reply
        // alone, even for the case that switches autosend on. The check-line reply is 8 + 19 = 27
        // bytes.
        ASSERT_EQ(b.out.size(), com232::kHeaderSize + c.length);
        std::uint16_t length = 0;
        std::uint8_t crc = 0;
        ASSERT_EQ(
            com232::CheckHeaderBytes(reinterpret_cast<const std::uint8_t*>(b.out.constData()), &length, &crc),
            1);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(static_cast<std::uint8_t>(b.out[1]), c.order);
        // The reply repeats the order's argument, also for the unknown order 99 with 0x1234.
        EXPECT_EQ((static_cast<std::uint8_t>(b.out[2]) | (static_cast<std::uint8_t>(b.out[3]) << 8)),
                  c.argument);
        EXPECT_EQ(crc, Crc(b.out.mid(8))); // 0xAA for no payload
        EXPECT_EQ(b.sensor.autosendOn(), c.autosendAfter);
        if (c.order == com232::ORDER_CHECK_LINE) {
            // The visible text has 18 characters; the length of 19 takes in the terminating zero
            // byte, which is part of the payload.
            EXPECT_EQ(b.out.mid(8), QByteArray("KALORIX SIM 3 V1.0", 19));
        }
        EXPECT_EQ(b.sensor.counts().framesReceived, 1u);
        EXPECT_EQ(b.sensor.counts().framesSent, 1u);
    }
}

TEST_F(Sim, AssemblesOrdersInAnySplitAndAfterGarbage) {
    const QByteArray orders = Order(7) + Order(8) + Order(30, 0);
    // An order with a payload: the payload is skipped, even where it looks like the start of a frame.
    com232::FrameBuffers fb;
    // The first two bytes match the start of a read-data order: 0x55 opens a header and 8 is the
    // order number. A receiver that searched the payload for headers could lose its place here.
    const std::uint8_t payload[] = {0x55, 0x08, 0x00};
    // The payload goes into txFrame before FillTxBuf runs, and the finished bytes are taken from
    // txBuffer afterwards. In the other order the payload would miss the frame.
    std::memcpy(fb.txFrame.data() + 8, payload, sizeof payload);
    com232::FillTxBuf(fb, 42, 0, sizeof payload);
    const QByteArray withPayload(reinterpret_cast<const char*>(fb.txBuffer.data()), 8 + sizeof payload);
    QByteArray badHeader = Order(8);
    // Byte 7 is the header CRC. One flipped bit makes the header invalid, so this order has to be
    // skipped without a reply; the garbage input below therefore expects a single 8 although two
    // orders 8 are in it.
    badHeader[7] = static_cast<char>(badHeader[7] ^ 0x01);

    // Each input lists the orders that must be answered, in sequence. The garbage strings carry
    // explicit lengths because the first one starts with a zero byte, and it ends in 0x55 0x07,
    // which looks like the beginning of the check-line order that follows it.
    struct Input {
        const char* name;
        QByteArray bytes;
        std::vector<int> replies;
    } inputs[] = {
        {"clean", orders, {7, 8, 30}},
        {"garbage",
         QByteArray("\x00\x55\x55\x12\x55\x07", 6) + Order(7) + QByteArray("\x55\x55\xAA", 3) + badHeader +
             Order(8) + QByteArray("\x55", 1) + Order(30, 0),
         {7, 8, 30}},
        {"payload skipped", withPayload + Order(7), {42, 7}},
    };
    for (const Input& in : inputs) {
        // Each input is fed in 22 ways: split 0 is the whole input at once, split 1 is byte by
        // byte, and splits 2 to 21 are random pieces from seeds 1 to 20. A failure in split 5 thus
        // comes from seed 4.
        std::vector<std::vector<QByteArray>> splits;
        splits.push_back({in.bytes});
        std::vector<QByteArray> single;
        for (char ch : in.bytes)
            single.push_back(QByteArray(1, ch));
        splits.push_back(single);
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            SimRandom r(seed);
            std::vector<QByteArray> parts;
            for (qsizetype pos = 0; pos < in.bytes.size();) {
                // Pieces are 1 to 11 bytes long, so they can end inside a header or span two
                // orders. pos may run past the end on the last piece; mid() then returns just the
                // bytes that are left.
                const int n = r.range(1, 11);
                parts.push_back(in.bytes.mid(pos, n));
                pos += n;
            }
            splits.push_back(parts);
        }
        for (std::size_t s = 0; s < splits.size(); ++s) {
            SCOPED_TRACE(std::string(in.name) + " split " + std::to_string(s));
            // A new sensor for each split, so a half-read header from one run cannot help or harm
            // the next.
            Bench b(Options());
            for (const QByteArray& part : splits[s])
                b.sensor.feed(part);
            std::vector<int> got;
            for (const Frame& f : b.frames())
                got.push_back(f.order);
            EXPECT_EQ(got, in.replies);
            // Garbage and the order with the bad header must not be counted as received frames.
            EXPECT_EQ(b.sensor.counts().framesReceived, in.replies.size());
        }
    }
}

TEST_F(Sim, AutosendSendsNumberedFramesUntilSwitchedOffOrReset) {
    SensorOptions o = Options();
    o.autosendRateHz = 1000;
    Bench b(o);
    // This reply gives the starting record number. Read-data replies and autosend frames draw on
    // the same counter, so the first autosend frame must carry the next number.
    b.sensor.feed(Order(com232::ORDER_READ_DATA));
    b.sensor.feed(Order(com232::ORDER_AUTOSEND, 1));
    ASSERT_TRUE(SpinUntil([&] { return b.frames().size() >= 30; }));
    b.sensor.feed(Order(com232::ORDER_AUTOSEND, 0));
    EXPECT_FALSE(b.sensor.autosendOn());
    // The reply to the autosend-off order is already in this count, because it is written during
    // feed().
    const std::size_t atOff = b.frames().size();
    // At 1000 Hz, 30 ms would be time for about 30 more frames if the timer were still running.
    SpinUntil([] { return false; }, 30);
    std::vector<Frame> f = b.frames();
    ASSERT_EQ(f.size(), atOff) << "frames after autosend off";

    // read-data reply, autosend-on reply (no payload), measurement frames, autosend-off reply.
    ASSERT_EQ(f[1].order, com232::ORDER_AUTOSEND);
    EXPECT_TRUE(f[1].payload.isEmpty());
    EXPECT_EQ(f.back().order, com232::ORDER_AUTOSEND);
    EXPECT_TRUE(f.back().payload.isEmpty());
    std::uint16_t seq = Sequence(f[0].payload);
    // Starts after the two replies and stops before the last frame, the autosend-off reply.
    for (std::size_t i = 2; i + 1 < f.size(); ++i) {
        ASSERT_EQ(f[i].order, com232::ORDER_READ_DATA);
        ASSERT_EQ(f[i].payload.size(), kRecordSize);
        EXPECT_TRUE(f[i].payloadOk());
        EXPECT_EQ(Sequence(f[i].payload), static_cast<std::uint16_t>(seq + 1)) << "frame " << i;
        seq = Sequence(f[i].payload);
    }
    // The read-data reply counts as a measurement frame too, so just the two autosend replies are
    // taken off. With 31 frames that leaves 29: f[0] and f[2] to f[29].
    EXPECT_EQ(b.sensor.counts().measurementFramesSent, f.size() - 2);

    // A new conversation (the line went away) ends autosend too.
    b.sensor.feed(Order(com232::ORDER_AUTOSEND, 1));
    ASSERT_TRUE(b.sensor.autosendOn());
    b.sensor.reset();
    EXPECT_FALSE(b.sensor.autosendOn());
}

// --- Faults ------------------------------------------------------------------------------------

TEST_F(Sim, SilentSensorNeverAnswersOrSends) {
    SensorFaults f;
    f.silent = true;
    Bench b(Options(3, f));
    b.sensor.feed(Order(7) + Order(8) + Order(30, 1));
    // Gives a reply or an autosend frame that was merely put off the time to show up.
    SpinUntil([] { return false; }, 30);
    EXPECT_TRUE(b.out.isEmpty());
    EXPECT_FALSE(b.sensor.autosendOn());
    // The silent sensor still reads and counts its orders; it just does not act on them, which is
    // why order 30 with argument 1 leaves autosend off.
    EXPECT_EQ(b.sensor.counts().framesReceived, 3u);
    EXPECT_EQ(b.sensor.counts().framesSent, 0u);
}

TEST_F(Sim, BadCrcFaultsSpoilTheirByteOnly) {
    SensorFaults header;
    header.badHeaderCrc = true;
    Bench h(Options(3, header));
    h.sensor.feed(Order(7));
    ASSERT_EQ(h.out.size(), 8 + 19);
    std::uint16_t length = 0;
    std::uint8_t crc = 0;
    EXPECT_EQ(
        com232::CheckHeaderBytes(reinterpret_cast<const std::uint8_t*>(h.out.constData()), &length, &crc),
        -1);
    // The header CRC in byte 7 covers bytes 0 to 6, which include the payload CRC in byte 6. Here
    // byte 7 alone is wrong.
    EXPECT_NE(static_cast<std::uint8_t>(h.out[7]), Crc(h.out.left(7)));
    EXPECT_EQ(static_cast<std::uint8_t>(h.out[6]), Crc(h.out.mid(8))); // the payload CRC is still right

    SensorFaults payload;
    payload.badPayloadCrc = true;
    Bench p(Options(3, payload));
    p.sensor.feed(Order(8) + Order(30, 0));
    // TakeFrames checks headers only, so frames with a spoiled payload CRC still come through. It
    // also shows that the header CRC is computed over the spoiled byte; otherwise these headers
    // would be rejected.
    std::vector<Frame> f = p.frames(); // both headers are good
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].payload.size(), kRecordSize);
    EXPECT_FALSE(f[0].payloadOk());
    EXPECT_TRUE(f[1].payload.isEmpty());
    EXPECT_EQ(f[1].announcedCrc, 0xAA); // a bare header has no payload to spoil
}

TEST_F(Sim, SplitWritesComeInSmallPiecesOverSeveralTurns) {
    SensorFaults sf;
    sf.splitWrites = true;
    Bench b(Options(3, sf));
    b.sensor.feed(Order(7) + Order(8));
    // 27 bytes is the length of the first reply alone. The rest must wait for later turns of the
    // event loop.
    EXPECT_LT(b.out.size(), 8 + 19) << "everything was written at once";
    ASSERT_TRUE(SpinUntil([&] { return b.out.size() == 8 + 19 + 8 + kRecordSize; }));
    // Rounds up the number of pieces needed at 7 bytes each: 27 bytes would need (27 + 6) / 7 = 4.
    // Smaller pieces give more writes, so this is a lower bound.
    EXPECT_GE(b.writes.size(), static_cast<std::size_t>((b.out.size() + 6) / 7));
    for (const QByteArray& w : b.writes) {
        EXPECT_GE(w.size(), 1);
        EXPECT_LE(w.size(), 7);
    }
    std::vector<Frame> f = b.frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_TRUE(f[0].payloadOk());
    EXPECT_TRUE(f[1].payloadOk());
}

TEST_F(Sim, GarbageBetweenFramesLeavesFramesFindable) {
    SensorFaults sf;
    sf.garbageBetweenFrames = true;
    Bench b(Options(3, sf));
    qsizetype syncInGarbage = 0;
    for (int i = 0; i < 50; ++i) {
        // The replies come at once with this fault, so the bytes added by one feed() are one run
        // of garbage followed by one frame. Taking off the known frame length leaves the length of
        // the garbage.
        const qsizetype before = b.out.size();
        b.sensor.feed(Order(i % 2 ? 8 : 7));
        const QByteArray chunk = b.out.mid(before);
        const qsizetype garbage = chunk.size() - (i % 2 ? 8 + kRecordSize : 8 + 19);
        ASSERT_GE(garbage, 1);
        ASSERT_LE(garbage, 12);
        // Counts the 0x55 bytes in the garbage. If there were none, finding exactly 50 frames
        // later would prove little, since no reader could be misled.
        syncInGarbage += chunk.left(garbage).count('\x55');
    }
    EXPECT_GT(syncInGarbage, 0) << "the garbage should hold sync bytes too";
    std::vector<Frame> f;
    QByteArray stream = b.out;
    TakeFrames(stream, f);
    // Garbage is written in front of a frame, not behind it, so the last frame ends the stream and
    // nothing is left over.
    EXPECT_TRUE(stream.isEmpty());
    ASSERT_EQ(f.size(), 50u); // no false frame inside the garbage
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(f[static_cast<std::size_t>(i)].order, i % 2 ? 8 : 7);
        EXPECT_TRUE(f[static_cast<std::size_t>(i)].payloadOk());
    }
}

TEST_F(Sim, DelayedReplyComesLate) {
    SensorFaults sf;
    sf.delayMs = 60;
    Bench b(Options(3, sf));
    QElapsedTimer clock;
    // Started before the order is fed, so the measured time cannot come out shorter than the delay
    // itself.
    clock.start();
    b.sensor.feed(Order(7));
    EXPECT_TRUE(b.out.isEmpty());
    ASSERT_TRUE(SpinUntil([&] { return !b.out.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_EQ(b.frames().size(), 1u);
}

TEST_F(Sim, DisconnectAfterFramesHangsUpUntilANewConversation) {
    SensorFaults sf;
    sf.disconnectAfterFrames = 2;
    Bench b(Options(3, sf));
    // Three orders arrive in one piece, but the limit is two frames: the third order gets no reply
    // although its bytes are already there.
    b.sensor.feed(Order(7) + Order(8) + Order(7));
    EXPECT_EQ(b.frames().size(), 2u);
    // The wait allows the hang-up to be reported from a later turn of the event loop instead of
    // from inside feed().
    ASSERT_TRUE(SpinUntil([&] { return b.hangUps == 1; }));
    EXPECT_TRUE(b.sensor.hungUp());
    b.sensor.feed(Order(7));
    EXPECT_EQ(b.frames().size(), 2u);
    // reset() stands for a new connection. It ends the hung-up state, and the next order is
    // answered as frame 3 of the whole output.
    b.sensor.reset();
    b.sensor.feed(Order(7));
    EXPECT_EQ(b.frames().size(), 3u);
}

TEST_F(Sim, SilentAfterFramesMutesTheSensorForAWhileThenItCarriesOn) {
    SensorFaults sf;
    sf.silentAfterFrames = 2;
    sf.silentForSeconds = 0.05;
    Bench b(Options(3, sf));
    // The third order falls into the silence and is lost, not kept for later: the total further
    // down is 2 + 2 = 4 frames, with no late reply among them.
    b.sensor.feed(Order(7) + Order(8) + Order(7));
    EXPECT_EQ(b.frames().size(), 2u);
    EXPECT_TRUE(b.sensor.quiet());
    EXPECT_EQ(b.hangUps, 0) << "the line stays up";
    ASSERT_TRUE(SpinUntil([&] { return !b.sensor.quiet(); }));
    // The frame count starts again after a silence, so these two replies use up the limit of 2
    // once more and begin the second silence.
    b.sensor.feed(Order(7) + Order(7));
    EXPECT_EQ(b.frames().size(), 4u);
    EXPECT_TRUE(b.sensor.quiet()) << "silent again after as many frames";
    EXPECT_EQ(b.sensor.counts().silences, 2u);
}

// A sensor that loses power: it takes in, sends and answers nothing for a while, and then starts
// afresh as a sensor does, with autosend off, until it is switched on again.
TEST_F(Sim, RestartAfterFramesCutsThePowerThenTheSensorStartsWithAutosendOff) {
    SensorFaults sf;
    sf.restartAfterFrames = 3;
    sf.offForSeconds = 0.05;
    Bench b(Options(3, sf));
    b.sensor.feed(Order(30, 1)); // the reply is frame 1; two measurements follow
    // The limit of 3 is reached by the autosend reply and two measurements. The off time is 50 ms
    // and SpinUntil looks about every 5 ms, so the state can be seen before it ends.
    ASSERT_TRUE(SpinUntil([&] { return b.sensor.off(); }));
    EXPECT_FALSE(b.sensor.autosendOn());
    EXPECT_EQ(b.sensor.counts().restarts, 1u);
    EXPECT_EQ(b.sensor.counts().measurementFramesSent, 2u);
    EXPECT_EQ(b.hangUps, 0) << "the line stays";
    const qsizetype before = b.out.size();
    b.sensor.feed(Order(7));
    EXPECT_EQ(b.out.size(), before) << "answered without power";
    ASSERT_TRUE(SpinUntil([&] { return !b.sensor.off(); }));
    EXPECT_FALSE(b.sensor.autosendOn()) << "a sensor starts with autosend off";
    EXPECT_EQ(b.out.size(), before) << "the order sent without power was lost";
    // This reply is frame 4 of the output and the first since the restart. Together with the
    // autosend reply and one measurement below, it makes up the three frames that bring the second
    // power cut.
    b.sensor.feed(Order(7));
    ASSERT_EQ(b.frames().size(), 4u);
    EXPECT_EQ(b.frames().back().order, 7);
    EXPECT_EQ(b.sensor.counts().measurementFramesSent, 2u);
    // Switched on again, it sends on (its readings go on where they were), and after as many
    // frames it loses power again.
    b.sensor.feed(Order(30, 1));
    ASSERT_TRUE(SpinUntil([&] { return b.sensor.counts().restarts == 2; }));
    const std::vector<Frame> f = b.frames();
    ASSERT_EQ(f.size(), 6u);
    // f[2] is the last measurement before the first power cut and f[5] the first one after it. The
    // record number goes on by one, so a restart must not build a new measurement model.
    EXPECT_EQ(Sequence(f[5].payload), Sequence(f[2].payload) + 1);
}

TEST_F(Sim, DisconnectWithDownTimeTellsTheLineHowLong) {
    SensorFaults sf;
    sf.disconnectAfterFrames = 1;
    sf.downForSeconds = 1.5;
    Bench b(Options(3, sf));
    b.sensor.feed(Order(7));
    ASSERT_TRUE(SpinUntil([&] { return b.hangUps == 1; }));
    // An exact comparison is fine here: 1.5 has an exact binary form and is passed on without
    // arithmetic.
    EXPECT_EQ(b.downSeconds, 1.5);
}

TEST(SimFaultOption, ParsesTheCommandLineForm) {
    std::map<int, SensorFaults> faults;
    QString error;
    // Names are accepted in either case and with blanks around them, as the entry for sensor 1
    // shows. The results go into one map, where the two entries for sensor 3 are merged.
    for (const char* good :
         {"3:silent", "2:delay=500", "5:split,garbage", "4:disconnect-after=10",
          "1: bad-header-crc , BAD-PAYLOAD-CRC", "3:delay=20", "6:disconnect-after=5,down-for=1.5",
          "7:silent-after=10,silent-for=2", "9:restart-after=300,off-for=2.5", "10:shift-after=600,shift=3",
          "11:drift=0.002", "12:drift=-0.01,drift-after=400"})
        ASSERT_TRUE(parseFaultOption(good, faults, &error)) << good << ": " << error.toStdString();
    EXPECT_TRUE(faults[3].silent);
    EXPECT_EQ(faults[3].delayMs, 20); // several options for one sensor add up
    EXPECT_EQ(faults[2].delayMs, 500);
    EXPECT_TRUE(faults[5].splitWrites && faults[5].garbageBetweenFrames);
    EXPECT_EQ(faults[4].disconnectAfterFrames, 10);
    EXPECT_TRUE(faults[1].badHeaderCrc && faults[1].badPayloadCrc);
    EXPECT_EQ(faults[3].describe(), "silent,delay=20");
    EXPECT_EQ(faults[6].downForSeconds, 1.5);
    EXPECT_EQ(faults[7].silentAfterFrames, 10);
    EXPECT_EQ(faults[7].silentForSeconds, 2.0);
    EXPECT_EQ(faults[7].describe(), "silent-after=10,silent-for=2");
    EXPECT_EQ(faults[9].restartAfterFrames, 300);
    EXPECT_EQ(faults[9].offForSeconds, 2.5);
    EXPECT_EQ(faults[9].describe(), "restart-after=300,off-for=2.5");
    EXPECT_EQ(faults[10].shiftAfterFrames, 600);
    EXPECT_EQ(faults[10].shiftSpreads, 3.0);
    EXPECT_EQ(faults[10].describe(), "shift-after=600,shift=3");
    EXPECT_EQ(faults[11].driftPerFrame, 0.002);
    // drift-after may be left out and then counts as 0, so the drift starts with the first frame.
    // The reverse, drift-after without drift, is refused below.
    EXPECT_EQ(faults[11].driftAfterFrames, 0);
    EXPECT_EQ(faults[12].describe(), "drift=-0.01,drift-after=400");
    EXPECT_TRUE(faults[12].any());

    // Taken after the lookups above, since operator[] on a map adds missing keys. At this point
    // the map holds sensors 1 to 7 and 9 to 12, eleven entries.
    const auto before = faults.size();
    // The rules behind these: sensor numbers start at 1; a switch takes no value; an empty item is
    // an error; silent-after, restart-after and shift-after need their partner, and the partner
    // needs them; down-for needs disconnect-after; times and amounts must not be 0, and drift has
    // a size limit below 11.
    for (const char* bad : {"silent",
                            "0:silent",
                            "x:silent",
                            "3:",
                            "3:loud",
                            "3:delay=-1",
                            "3:delay=abc",
                            "3:disconnect-after=0",
                            "3:silent=1",
                            "6:split,,garbage",
                            "8:down-for=1",
                            "8:silent-after=5",
                            "8:silent-for=2",
                            "8:silent-after=5,silent-for=0",
                            "8:restart-after=5",
                            "8:off-for=2",
                            "8:restart-after=0,off-for=1",
                            "8:restart-after=5,off-for=0",
                            "8:shift=2",
                            "8:shift-after=5",
                            "8:shift-after=5,shift=0",
                            "8:shift-after=5,shift=x",
                            "8:drift=0",
                            "8:drift=nan",
                            "8:drift=11",
                            "8:drift-after=10",
                            "8:drift=0.1,drift-after=-1"}) {
        // Cleared for each entry, so that a message left by an earlier one cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(parseFaultOption(bad, faults, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // Sensor 8 appears in refused options alone. A parser that created its entry before finding
    // the mistake would make the map grow here.
    EXPECT_EQ(faults.size(), before);
    EXPECT_FALSE(faults[3].splitWrites);
}

// --- Measurement record ------------------------------------------------------------------------

TEST(SimMeasurement, RecordsDriftAroundTheSetPointAndNowAndThenLeaveTolerance) {
    const SensorOptions o = defaultSensorOptions(2, 11, 20.0, 1.0);
    MeasurementModel model(o);
    int inTolerance = 0, longestOut = 0, runOut = 0;
    std::uint16_t lastSeq = 0;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const auto rec = model.next();
        const QByteArray r(reinterpret_cast<const char*>(rec.data()), kRecordSize);
        // Colour values are fixed-point numbers with 16 fraction bits, so dividing by 65536
        // restores them: a stored 98304 is 1.5.
        const double a = Le32(r, 0) / 65536.0, b = Le32(r, 4) / 65536.0, L = Le32(r, 8) / 65536.0;
        const double Y = Le32(r, 16) / 65536.0, dE = Le32(r, 24) / 65536.0;
        const double expected = std::sqrt((a - o.setA) * (a - o.setA) + (b - o.setB) * (b - o.setB) +
                                          (L - o.setL) * (L - o.setL));
        // The record's colour difference must fit its own rounded coordinates. One step of the
        // format is about 0.000015, so 0.0001 leaves room for the rounding of the stored values.
        ASSERT_NEAR(dE, expected, 1e-4);
        ASSERT_LT(dE, 5 * o.tolerance);
        ASSERT_GT(Y, 0.0);
        ASSERT_LT(Y, 100.0);
        // The channel count is 300 per unit of Y: 50.0 gives 15000. As Y stays below 100, the
        // count stays below 30000 and fits a signed 16-bit field.
        ASSERT_NEAR(Le16(r, 30), Y * 300, 1.0); // raw Y channel count
        // 250 plus or minus 30 means 22.0 to 28.0 degC.
        ASSERT_NEAR(Le16(r, 36), 250, 30);      // temperature in 0.1 degC
        ASSERT_EQ(Le16(r, 40), 2);              // sensor number
        // Bit 0 of the word at offset 42 is the out-of-tolerance flag. It is masked because the
        // other bits are not judged here.
        ASSERT_EQ(Le16(r, 42) & 1, dE > o.tolerance ? 1 : 0);
        ASSERT_EQ(r[46], 0);
        ASSERT_EQ(r[47], 0);
        const std::uint16_t seq = Sequence(r);
        // The first record has no predecessor, and its number is not fixed by this test.
        if (i > 0) {
            ASSERT_EQ(seq, static_cast<std::uint16_t>(lastSeq + 1));
        }
        lastSeq = seq;
        if (dE <= o.tolerance) {
            ++inTolerance;
            runOut = 0;
        } else {
            // runOut counts the current unbroken run of readings out of tolerance and is set back
            // by the first good one; longestOut keeps the longest run seen.
            longestOut = std::max(longestOut, ++runOut);
        }
    }
    // At least 2551 of the 3000 readings must be within tolerance, and at least one must be
    // outside, so both halves of the flag check above are exercised.
    EXPECT_GT(inTolerance, n * 85 / 100);
    EXPECT_LT(inTolerance, n);
    EXPECT_GE(longestOut, 3) << "excursions should last a few readings";
}

// The process faults move a* alone, by exactly their amount, from their frame on; the readings are
// otherwise the same as those of the same sensor without the move. (A fault far in the future
// stands for "no move": a sensor with a process fault has no excursions.)
TEST(SimMeasurement, ShiftAndDriftFaultsMoveAStarByTheirAmount) {
    // Sensor number and seed are the same for each call, so the random part of the readings is the
    // same too. Subtracting two series then leaves just the effect of the fault.
    auto records = [](SensorFaults f, int n) {
        SensorOptions o = defaultSensorOptions(4, 9, 20.0, 2.0);
        o.faults = f;
        MeasurementModel m(o);
        std::vector<std::array<double, 3>> v; // a*, b*, L*
        for (int i = 0; i < n; ++i) {
            const auto rec = m.next();
            const QByteArray r(reinterpret_cast<const char*>(rec.data()), kRecordSize);
            v.push_back({Le32(r, 0) / 65536.0, Le32(r, 4) / 65536.0, Le32(r, 8) / 65536.0});
        }
        return v;
    };
    SensorFaults still, shift, drift;
    still.shiftAfterFrames = 1000000000;
    still.shiftSpreads = 1.0;
    shift.shiftAfterFrames = 100;
    shift.shiftSpreads = 3.0;
    drift.driftPerFrame = 0.004;
    drift.driftAfterFrames = 50;
    const auto base = records(still, 300), shifted = records(shift, 300), drifted = records(drift, 300);
    // The spread of a reading in control, written out: walk step 0.03, kept 0.99 per frame, noise
    // 0.05 (per unit of tolerance): sqrt(0.03^2 / (1 - 0.99^2) + 0.05^2) = 0.21846.
    const double spread = 2.0 * 0.21846;
    EXPECT_NEAR(kxsim::ReadingSpread(2.0), spread, 1e-4);
    for (std::size_t i = 0; i < base.size(); ++i) {
        const int frame = int(i) + 1;
        // Frames count from 1, and the shift starts after frame 100: frame 100 is unmoved, frame
        // 101 is off by 3 * 0.43692 = 1.31076 and stays there.
        EXPECT_NEAR(shifted[i][0] - base[i][0], frame > 100 ? 3.0 * spread : 0.0, 1e-4) << frame;
        // The drift grows by a fixed step: frame 51 is off by 0.004, and frame 300 by 0.004 * 250
        // = 1.0.
        EXPECT_NEAR(drifted[i][0] - base[i][0], frame > 50 ? 0.004 * (frame - 50) : 0.0, 1e-4) << frame;
        EXPECT_NEAR(shifted[i][1], base[i][1], 1e-4);
        EXPECT_NEAR(drifted[i][2], base[i][2], 1e-4);
    }
    // And the spread is what a sensor in control shows: the standard deviation of a* over many frames.
    const auto many = records(still, 200000);
    double sum = 0, sq = 0;
    for (const auto& x : many) {
        sum += x[0];
        sq += x[0] * x[0];
    }
    const double mean = sum / double(many.size());
    // The variance is the mean of the squares less the square of the mean.
    EXPECT_NEAR(std::sqrt(sq / double(many.size()) - mean * mean), spread, 0.1 * spread);
}

TEST(SimMeasurement, DeterministicPerSeedAndSensor) {
    auto firstRecords = [](int index, std::uint32_t seed) {
        MeasurementModel m(defaultSensorOptions(index, seed, 20.0, 1.0));
        std::vector<std::array<std::uint8_t, kRecordSize>> v;
        for (int i = 0; i < 20; ++i)
            v.push_back(m.next());
        return v;
    };
    // Whole records are compared byte by byte, so a repeat run must agree in all fields, not just
    // in the colour values.
    EXPECT_EQ(firstRecords(1, 5), firstRecords(1, 5));
    EXPECT_NE(firstRecords(1, 5), firstRecords(1, 6));
    EXPECT_NE(firstRecords(1, 5), firstRecords(2, 5));
}

// --- Real lines --------------------------------------------------------------------------------

TEST_F(Sim, TcpRoundTripClientReplacementAndDisconnectFault) {
    SimulatorOptions so;
    so.tcpCount = 2;
    so.tcpBasePort = 0; // free ports: no clash with anything else on the machine
    so.faults[2].disconnectAfterFrames = 2;
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ASSERT_NE(sim.tcpPort(1), 0);

    // The wait turns the event loop instead of blocking in the socket, because the simulator's
    // side of the connection is served by this same loop.
    auto connectClient = [](QTcpSocket& c, quint16 port) {
        c.connectToHost(QHostAddress::LocalHost, port);
        return SpinUntil([&] { return c.state() == QAbstractSocket::ConnectedState; });
    };
    QTcpSocket first;
    ASSERT_TRUE(connectClient(first, sim.tcpPort(1)));
    QByteArray got;
    QObject::connect(&first, &QTcpSocket::readyRead, [&] { got += first.readAll(); });
    first.write(Order(7));
    ASSERT_TRUE(SpinUntil([&] { return got.size() >= 8 + 19; }));
    EXPECT_EQ(got.mid(8), QByteArray("KALORIX SIM 1 V1.0", 19));
    first.write(Order(30, 1));
    // Makes sure that autosend is really running before the second client arrives; otherwise the
    // check that the takeover ends it would prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return sim.sensor(1)->counts().measurementFramesSent >= 3; }));

    // A second client takes over: the first is dropped and autosend of its conversation ends.
    QTcpSocket second;
    ASSERT_TRUE(connectClient(second, sim.tcpPort(1)));
    ASSERT_TRUE(SpinUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(sim.sensor(1)->autosendOn());
    QByteArray got2;
    QObject::connect(&second, &QTcpSocket::readyRead, [&] { got2 += second.readAll(); });
    second.write(Order(30, 1));
    ASSERT_TRUE(SpinUntil([&] { return sim.sensor(1)->autosendOn(); }));
    second.disconnectFromHost();
    ASSERT_TRUE(SpinUntil([&] { return !sim.sensor(1)->autosendOn(); })) << "autosend outlived its client";

    // Sensor 2 closes the connection after two frames, and serves a new connection again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTcpSocket c;
        ASSERT_TRUE(connectClient(c, sim.tcpPort(2)));
        QByteArray in;
        QObject::connect(&c, &QTcpSocket::readyRead, [&] { in += c.readAll(); });
        c.write(Order(7) + Order(8) + Order(7));
        // The close may be noticed while received bytes still sit in the socket, so the rest is
        // read once more before the frames are counted.
        ASSERT_TRUE(SpinUntil([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
        in += c.readAll();
        std::vector<Frame> f;
        TakeFrames(in, f);
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[1].order, 8);
    }
}

// The program's end of a simulated serial line. It owns the file descriptor and closes it when it
// goes out of scope, which the tests use to play a program that closes its port.
class PtyClient {
  public:
    explicit PtyClient(const QString& path) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
        // O_NONBLOCK lets reads and writes return at once. If opening fails, fd_ stays -1 and ok()
        // is false; check it before the other calls.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        // Raw mode turns off echo, line buffering and character translation. Without it the
        // terminal layer would send frames back to the sensor and alter bytes that look like
        // control characters.
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~PtyClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Drops what the line still holds for this end but has not been read, such as frames from
    // before a reopen. Bytes already moved into in_ stay.
    void flushInput() { ::tcflush(fd_, TCIFLUSH); }
    // A short write counts as failure and is not tried again; the orders sent here are a few bytes
    // long.
    bool send(const QByteArray& b) {
        return ::write(fd_, b.constData(), static_cast<size_t>(b.size())) == b.size();
    }
    // Reads (running the simulator's event loop in between) until `enough` holds or 3 s pass.
    bool readUntil(const std::function<bool(QByteArray&)>& enough) {
        QElapsedTimer clock;
        clock.start();
        while (!enough(in_)) {
            if (clock.elapsed() > 3000) return false;
            // Without this call the simulator would get no time to read the order or to write its
            // reply, and poll() below would wait in vain.
            QCoreApplication::processEvents();
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                // A read that brings nothing, or fails, is ignored; the loop goes on until the
                // condition holds or the time is up.
                if (n > 0) in_.append(buf, n);
            }
        }
        return true;
    }
    // The frames read so far, as a resynchronising reader finds them.
    std::vector<Frame> frames() {
        std::vector<Frame> f;
        QByteArray copy = in_;
        TakeFrames(copy, f);
        return f;
    }

  private:
    int fd_ = -1;
    QByteArray in_;
};

TEST_F(Sim, PtyRoundTripSurvivesTheProgramClosingAndReopening) {
    SimulatorOptions so;
    so.tcpCount = 0;
    so.serialCount = 1;
    so.autosendRateHz = 20000; // fills the pty buffer quickly while nobody reads
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    const QString path = sim.devicePath(1);
    ASSERT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    SimSensor* sensor = sim.sensor(1);

    // Autosend is switched off first, then the line is checked. Measurement frames may still
    // arrive ahead of the reply, so the check looks for the first frame with order 7 and does not
    // rely on its place.
    auto lineCheck = [&](PtyClient& c) {
        EXPECT_TRUE(c.send(Order(30, 0) + Order(7)));
        EXPECT_TRUE(c.readUntil([&](QByteArray&) {
            for (const Frame& f : c.frames())
                if (f.order == 7) return f.payload == QByteArray("KALORIX SIM 1 V1.0", 19);
            return false;
        }));
    };
    {
        PtyClient c(path);
        ASSERT_TRUE(c.ok());
        lineCheck(c);
        ASSERT_TRUE(c.send(Order(8)));
        // The three frames are the replies to orders 30, 7 and 8, so index 2 is the measurement
        // record.
        ASSERT_TRUE(c.readUntil([&](QByteArray&) { return c.frames().size() >= 3; }));
        EXPECT_EQ(c.frames()[2].payload.size(), kRecordSize);
        // Leave autosend on and close: the sensor fills the line, then drops frames instead of blocking.
        ASSERT_TRUE(c.send(Order(30, 1)));
        // Waits until the sensor has taken the order. Closing right after send() could lose it,
        // and the line would then never fill.
        ASSERT_TRUE(c.readUntil([&](QByteArray&) { return sensor->autosendOn(); }));
    }
    ASSERT_TRUE(SpinUntil([&] { return sensor->counts().framesDropped > 0; }));

    // With its end closed and the line full, the simulator must not busy-loop.
    int turns = 0;
    SpinUntil(
        [&] {
            ++turns;
            return false;
        },
        200);
    // The 5 ms ticker alone gives about 40 turns in 200 ms. A writer that kept waking up for a
    // full line would push the number far beyond 2000.
    EXPECT_LT(turns, 2000) << "the event loop spun";

    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        PtyClient c(path);
        ASSERT_TRUE(c.ok());
        // The line is still full of frames from the time when nobody read it; they are dropped so
        // that the new program starts with fresh data.
        c.flushInput();
        lineCheck(c);
        EXPECT_FALSE(sensor->autosendOn());
    }
}

TEST_F(Sim, TcpLineWithDownTimeRefusesConnectionsThenComesBackOnItsPort) {
    SimulatorOptions so;
    so.tcpCount = 1;
    so.tcpBasePort = 0;
    so.faults[1].disconnectAfterFrames = 1;
    so.faults[1].downForSeconds = 0.3;
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    const quint16 port = sim.tcpPort(1);
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(SpinUntil([&] { return c.state() == QAbstractSocket::ConnectedState; }));
    c.write(Order(7));
    ASSERT_TRUE(SpinUntil([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
    // The simulator goes on reporting the port while the line is down, as clients need it to come
    // back.
    EXPECT_EQ(sim.tcpPort(1), port);

    QElapsedTimer down;
    // The down time began a little before this clock, when the line closed. That is why the check
    // further down asks for 200 ms and not for the full 300.
    down.start();
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(SpinUntil([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);

    QTcpSocket again;
    // Starts a new attempt when the last one has failed and leaves one in progress alone; calling
    // connectToHost during an attempt would be refused by the socket.
    ASSERT_TRUE(SpinUntil([&] {
        if (again.state() == QAbstractSocket::ConnectedState) return true;
        if (again.state() == QAbstractSocket::UnconnectedState)
            again.connectToHost(QHostAddress::LocalHost, port);
        return false;
    }));
    EXPECT_GE(down.elapsed(), 200);
    QByteArray in;
    QObject::connect(&again, &QTcpSocket::readyRead, [&] { in += again.readAll(); });
    again.write(Order(7));
    ASSERT_TRUE(SpinUntil([&] { return in.size() >= 8 + 19; }));
}

TEST_F(Sim, PtyLineWithDownTimeDisappearsAndComesBackInSerialPortsCfg) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SimulatorOptions so;
    so.tcpCount = 0;
    so.serialCount = 1;
    so.faults[1].disconnectAfterFrames = 1;
    so.faults[1].downForSeconds = 0.2;
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    // The number 2 is the first COM port to give out, so the one serial sensor becomes COM2.
    ASSERT_TRUE(sim.writeSerialPortsCfg(dir.path(), 2, &error)) << error.toStdString();
    int reopened = 0;
    // Set before the fault can strike, so the reopening cannot be missed.
    sim.lineReopened = [&] { ++reopened; };
    const QString first = sim.devicePath(1);
    {
        PtyClient c(first);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.send(Order(7)));
        ASSERT_TRUE(SpinUntil([&] { return !QFile::exists(first); })) << "the device stayed";
    }
    ASSERT_TRUE(SpinUntil([&] { return reopened == 1; }));
    // Asked for again because a new pseudo-terminal may have another name. The entry in the
    // configuration file has to follow it, which the comparison below checks.
    const QString second = sim.devicePath(1);
    ASSERT_TRUE(QFile::exists(second));
    const std::string cfg = QFile::encodeName(QDir(dir.path()).filePath("SerialPorts.cfg")).toStdString();
    config::IniText ini = config::Ini_New(0);
    ASSERT_EQ(config::Ini_ReadFromFile(ini, cfg), 0);
    std::string value;
    // A return value of 1 means the key was found; 260 is the longest value accepted.
    ASSERT_EQ(config::Ini_GetStringIntoBuffer(ini, "Ports", "COM2", value, 260), 1);
    config::Ini_Dispose(ini);
    EXPECT_EQ(value, second.toStdString());
    PtyClient c(second);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.send(Order(7)));
    EXPECT_TRUE(c.readUntil([&](QByteArray&) { return !c.frames().empty(); }));
}

// While a sensor is without power its line stays: the TCP connection (a serial-to-Ethernet server
// keeps it) and the pseudo-terminal. Afterwards it answers on that same line, with autosend off.
TEST_F(Sim, LinesStayWhileTheSensorIsWithoutPower) {
    SimulatorOptions so;
    so.tcpCount = 1;
    so.tcpBasePort = 0;
    so.serialCount = 1;
    so.autosendRateHz = 100;
    // Sensor 1 is on TCP and sensor 2 on the pseudo-terminal, as the serial sensors are numbered
    // after the TCP ones. Five frames are the autosend reply and four measurements, about 40 ms at
    // 100 Hz.
    for (int n : {1, 2}) {
        so.faults[n].restartAfterFrames = 5;
        so.faults[n].offForSeconds = 0.2;
    }
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, sim.tcpPort(1));
    ASSERT_TRUE(SpinUntil([&] { return tcp.state() == QAbstractSocket::ConnectedState; }));
    QByteArray tcpIn;
    QObject::connect(&tcp, &QTcpSocket::readyRead, [&] { tcpIn += tcp.readAll(); });
    const QString path = sim.devicePath(2);
    PtyClient pty(path);
    ASSERT_TRUE(pty.ok());

    tcp.write(Order(30, 1));
    ASSERT_TRUE(pty.send(Order(30, 1)));
    // Both sensors must be seen without power at the same moment. They got their orders together
    // and stay off for 200 ms, so the two periods overlap.
    ASSERT_TRUE(SpinUntil([&] { return sim.sensor(1)->off() && sim.sensor(2)->off(); }));
    ASSERT_TRUE(SpinUntil([&] { return !sim.sensor(1)->off() && !sim.sensor(2)->off(); }));
    EXPECT_EQ(tcp.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(QFile::exists(path));
    for (int n : {1, 2}) {
        EXPECT_FALSE(sim.sensor(n)->autosendOn()) << "sensor " << n;
        EXPECT_EQ(sim.sensor(n)->counts().restarts, 1u) << "sensor " << n;
    }
    // Drops the frames from before the power cut, so that the next 27 bytes are the check-line
    // reply alone.
    tcpIn.clear();
    tcp.write(Order(7));
    ASSERT_TRUE(SpinUntil([&] { return tcpIn.size() >= 8 + 19; }));
    EXPECT_EQ(tcpIn.mid(8), QByteArray("KALORIX SIM 1 V1.0", 19));
    ASSERT_TRUE(pty.send(Order(7)));
    // Nothing has been read from the pseudo-terminal so far, so the frames from before the power
    // cut come first. With autosend off the reply is the last frame, hence back().
    EXPECT_TRUE(pty.readUntil([&](QByteArray&) {
        const std::vector<Frame> f = pty.frames();
        return !f.empty() && f.back().order == 7 && f.back().payload == QByteArray("KALORIX SIM 2 V1.0", 19);
    }));
    EXPECT_NE(sim.countsSummary().join('\n').indexOf("restarts 1"), -1);
}

TEST_F(Sim, WritesSerialPortsCfgAndKeepsOtherPorts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string cfg = QFile::encodeName(QDir(dir.path()).filePath("SerialPorts.cfg")).toStdString();
    {
        config::IniText ini = config::Ini_New(0);
        // Two entries from before: COM5 belongs to another device and must survive, while COM3 is
        // one of the ports given out below and must be replaced.
        config::Ini_PutString(ini, "Ports", "COM5", "/dev/ttyUSB0");
        config::Ini_PutString(ini, "Ports", "COM3", "/dev/old");
        ASSERT_EQ(config::Ini_WriteToFile(ini, cfg), 0);
        config::Ini_Dispose(ini);
    }
    SimulatorOptions so;
    so.tcpCount = 1;
    so.tcpBasePort = 0;
    so.serialCount = 2;
    Simulator sim(so);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ASSERT_TRUE(sim.writeSerialPortsCfg(dir.path(), 3, &error)) << error.toStdString();

    config::IniText ini = config::Ini_New(0);
    ASSERT_EQ(config::Ini_ReadFromFile(ini, cfg), 0);
    std::string value;
    // Sensor 1 is on TCP and gets no COM port. Serial sensors 2 and 3 take COM3 and COM4, counted
    // up from the 3 passed in.
    ASSERT_EQ(config::Ini_GetStringIntoBuffer(ini, "Ports", "COM3", value, 260), 1);
    EXPECT_EQ(value, sim.devicePath(2).toStdString());
    ASSERT_EQ(config::Ini_GetStringIntoBuffer(ini, "Ports", "COM4", value, 260), 1);
    EXPECT_EQ(value, sim.devicePath(3).toStdString());
    ASSERT_EQ(config::Ini_GetStringIntoBuffer(ini, "Ports", "COM5", value, 260), 1);
    EXPECT_EQ(value, "/dev/ttyUSB0");
    config::Ini_Dispose(ini);

    // Entry 1 is the second sensor. value() gives an empty string if the list is too short, so the
    // test fails cleanly instead of crashing.
    EXPECT_EQ(sim.describe(3).value(1).toStdString(),
              "sensor 2: serial " + sim.devicePath(2).toStdString() + " (COM3)");
    EXPECT_FALSE(sim.writeSerialPortsCfg(dir.path(), 32, &error)) << "COM32 + 1 does not exist";
    // The directory must exist already; it is not created.
    EXPECT_FALSE(sim.writeSerialPortsCfg(dir.filePath("missing"), 1, &error));
}

TEST_F(Sim, StartRefusesFaultsForMissingSensorsAndBusyPorts) {
    SimulatorOptions so;
    so.tcpCount = 2;
    so.tcpBasePort = 0;
    // Two sensors exist, so a fault for sensor 3 points at nothing. start() must refuse it by name
    // instead of running without the fault.
    so.faults[3].silent = true;
    Simulator bad(so);
    QString error;
    EXPECT_FALSE(bad.start(&error));
    EXPECT_TRUE(error.contains("sensor 3")) << error.toStdString();

    SimulatorOptions first;
    first.tcpCount = 1;
    first.tcpBasePort = 0;
    Simulator a(first);
    ASSERT_TRUE(a.start(&error));
    SimulatorOptions clash;
    clash.tcpCount = 1;
    // The first simulator is still listening on this port, so the second cannot bind it.
    clash.tcpBasePort = a.tcpPort(1);
    Simulator b(clash);
    EXPECT_FALSE(b.start(&error));
    // A failed start leaves no sensors behind, not even those set up before the port was refused.
    EXPECT_EQ(b.sensorCount(), 0);
}

} // namespace
