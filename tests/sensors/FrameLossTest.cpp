// Triggered recording takes in every frame that arrives, however the bytes are bunched: frames
// that come together, a bad header in front of a good frame, a bad payload in front of a good
// frame. Bytes after a frame belong to the next one: neither a TCP buffer nor a serial queue is
// emptied after a frame or after a bad header.
#include "tests/common/LinkFixture.h"

#include "sensors/Sessions.h"

namespace {

using com232::ORDER_AUTOSEND;
using com232::ORDER_READ_DATA;
using kxtest::FakeSensor;
using kxtest::Frame;
using kxtest::Record;
using Kind = FakeSensor::Kind;

class FrameLossTest : public kxtest::LinkTest, public ::testing::WithParamInterface<Kind> {
  protected:
    static constexpr int n = 3;

    // Bytes the program has of the sensor and not used yet: in the receive buffer, and for a serial
    // line still in its queue.
    int Waiting() {
        return slot(n).rxBuffer.count() + (GetParam() == Kind::Tcp ? 0 : rte::GetInQLen(slot(n).comPort));
    }

    // The sensor in triggered mode, between frames, as StartAutosend leaves it.
    void Triggered(FakeSensor& f) {
        ASSERT_TRUE(f.ok());
        config::Copies().sensor[n - 1].enabled = 1;
        config::Copies().recordMode = 2;
        ASSERT_EQ(Attach(n, f), 0);
        if (GetParam() == Kind::Tcp) {
            ASSERT_TRUE(f.WaitForConnections(1));
        }
        slot(n).rxBuffer.clear();
        slot(n).dataReady = 1;
    }

    // Polls as the triggered loop does, until nothing more completes; the first bytes of every
    // record taken in, in order.
    std::vector<int> Poll() {
        std::vector<int> firsts;
        for (int round = 0; round < 64; ++round) {
            if (slot(n).dataReady == 1) sensors::ReadHeaderFromSensor(n);
            if (slot(n).headerReady != 1) continue;
            const double before = display::State().measurementCount[n - 1];
            sensors::ReadDataFromSensor(n);
            if (display::State().measurementCount[n - 1] != before)
                firsts.push_back(display::State().rawRecord[0]);
        }
        return firsts;
    }
};

TEST_P(FrameLossTest, FramesArrivingTogetherAreAllTaken) {
    FakeSensor f(GetParam());
    Triggered(f);
    const std::string bytes = Frame(ORDER_READ_DATA, 0, Record(10)) + Frame(ORDER_AUTOSEND, 0, "") +
                              Frame(ORDER_READ_DATA, 0, Record(20)) + Frame(ORDER_READ_DATA, 0, Record(30));
    f.Send(bytes);
    ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(bytes.size()); }));
    EXPECT_EQ(Poll(), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(slot(n).dataReady, 1);
}

TEST_P(FrameLossTest, AfterABadHeaderTheNextSyncByteStartsTheNextFrame) {
    struct Case {
        const char* name;
        std::string before; // bytes in front of the good frame
    };
    const std::string badHeader = Frame(ORDER_READ_DATA, 0, Record(60), kxtest::kBadHeaderCrc);
    const Case cases[] = {
        // The good frame's own sync byte is the very next one.
        {"one stray sync byte", std::string("\x55", 1)},
        {"sync byte, then garbage", std::string("\x55\x01\x02", 3)},
        {"garbage with two sync bytes", std::string("\x55\x55\x07\x55\x00\x00", 6)},
        {"a whole frame with a bad header", badHeader},
        {"seven bytes of a header", Frame(ORDER_READ_DATA, 0, "").substr(0, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSensor f(GetParam());
        Triggered(f);
        const std::string bytes = c.before + Frame(ORDER_READ_DATA, 0, Record(40));
        f.Send(bytes);
        ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(bytes.size()); }));
        std::vector<int> firsts = Poll();
        ASSERT_FALSE(firsts.empty());
        EXPECT_EQ(firsts.back(), 40);
        // A record inside the bad frame may be found too, never one that is not there.
        for (int first : firsts)
            EXPECT_TRUE(first == 40 || first == 60) << first;
    }
}

TEST_P(FrameLossTest, FrameAfterABadPayloadIsTaken) {
    FakeSensor f(GetParam());
    Triggered(f);
    const std::string bytes =
        Frame(ORDER_READ_DATA, 0, Record(50), kxtest::kBadPayloadCrc) + Frame(ORDER_READ_DATA, 0, Record(70));
    f.Send(bytes);
    ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(bytes.size()); }));
    EXPECT_EQ(Poll(), std::vector<int>{70});
}

// A frame in pieces still waits for its last piece, also behind a frame that came whole.
TEST_P(FrameLossTest, PartOfTheNextFrameStaysUntilItIsComplete) {
    FakeSensor f(GetParam());
    Triggered(f);
    const std::string second = Frame(ORDER_READ_DATA, 0, Record(80));
    const std::string first = Frame(ORDER_READ_DATA, 0, Record(11)) + second.substr(0, 20);
    f.Send(first);
    ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(first.size()); }));
    EXPECT_EQ(Poll(), std::vector<int>{11});
    f.Send(second.substr(20));
    ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(second.size()); }));
    EXPECT_EQ(Poll(), std::vector<int>{80});
}

// A burst of 40 frames (2240 bytes) and then silence. Serial: more than the old 1024-byte input
// queue, after which the port read nothing more from the device; TCP: more than the slot buffer
// takes at one notification, the rest of which waited unread until the sensor sent again.
TEST_P(FrameLossTest, BurstBeyond1024BytesIsTakenWholeWithoutMoreBytesComing) {
    FakeSensor f(GetParam());
    Triggered(f);
    std::string burst;
    for (int i = 0; i < 40; ++i)
        burst += Frame(ORDER_READ_DATA, 0, Record(i + 1));
    f.Send(burst);
    std::vector<int> firsts;
    EXPECT_TRUE(PumpUntil([&] {
        for (int first : Poll())
            firsts.push_back(first);
        return firsts.size() >= 40;
    })) << firsts.size()
        << " of 40 frames taken";
    ASSERT_EQ(firsts.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(firsts[std::size_t(i)], i + 1);
}

// The port itself, read as a frame receiver reads it: a header when 8 bytes wait, then its payload
// when all of it waits. A port whose input queue stopped taking bytes from the device once 1024
// of them waited went deaf here for good, 16 bytes into the 19th frame.
class SerialPortStall : public kxtest::LinkTest {};

TEST_F(SerialPortStall, WholeFrameReaderGetsEveryByteOfABurst) {
    FakeSensor f(Kind::Pty);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(rte::OpenComConfig(9, f.ptyPath(), 115200, rte::COM_PARITY_NONE, 8, 1, 1024, 1024), 0);
    std::string burst;
    for (int i = 0; i < 40; ++i)
        burst += Frame(ORDER_READ_DATA, 0, Record(i + 1));
    f.Send(burst);
    // The reader is busy elsewhere while the bytes come (a sensor that answers late, a slow pass).
    ASSERT_TRUE(PumpUntil([&] { return rte::GetInQLen(9) >= 1024; }));
    for (int i = 0; i < 10; ++i)
        rte::ProcessSystemEvents();
    std::string got;
    int need = 8;
    EXPECT_TRUE(PumpUntil([&] {
        while (rte::GetInQLen(9) >= need) {
            std::string piece(std::size_t(need), '\0');
            EXPECT_EQ(rte::ComRd(9, piece.data(), need), need);
            got += piece;
            need = need == 8 ? 48 : 8;
        }
        return got.size() >= burst.size();
    })) << got.size()
        << " of " << burst.size() << " bytes read";
    EXPECT_EQ(got, burst);
    rte::CloseCom(9);
}

// Frames that came in the same read as the autosend-on reply are the run's first frames.
TEST_P(FrameLossTest, FramesRightBehindTheAutosendReplyAreTaken) {
    FakeSensor f(GetParam());
    ASSERT_TRUE(f.ok());
    f.SetReply(ORDER_AUTOSEND, {Frame(ORDER_AUTOSEND, 1, "") + Frame(ORDER_READ_DATA, 0, Record(1)) +
                                Frame(ORDER_READ_DATA, 0, Record(2))});
    config::Copies().sensor[n - 1].enabled = 1;
    config::Copies().recordMode = 2;
    ASSERT_EQ(Attach(n, f), 0);
    sensors::StartAutosend();
    ASSERT_EQ(config::Copies().sensor[n - 1].enabled, 1);
    f.Send(Frame(ORDER_READ_DATA, 0, Record(3)));
    std::vector<int> firsts;
    EXPECT_TRUE(PumpUntil([&] {
        for (int first : Poll())
            firsts.push_back(first);
        return firsts.size() >= 3;
    }));
    EXPECT_EQ(firsts, (std::vector<int>{1, 2, 3}));
}

// A frame cut short and completed by the next frame's bytes, its payload CRC holding by chance
// (built here so that it does): refused and counted, and the next frame is taken.
TEST_P(FrameLossTest, SplicedFrameIsRefusedAndTheNextFrameTaken) {
    struct Case {
        const char* name;
        int cutAt;      // payload bytes of the first frame that were sent
        bool restLater; // the rest of the next frame comes only after the spliced frame is in
    };
    const Case cases[] = {
        {"next header wholly inside the payload", 20, false},
        // The next frame's header at the first, second and third payload byte.
        {"cut right after the header", 0, false},
        {"cut after 1 payload byte", 1, false},
        {"cut after 2 payload bytes", 2, false},
        {"cut right after the header, the next frame's rest coming later", 0, true},
        {"next header runs past the payload's end", 44, false},
        {"next header inside, its rest coming later", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSensor f(GetParam());
        Triggered(f);
        const auto cut = std::size_t(c.cutAt);
        const std::string next = Frame(ORDER_READ_DATA, 0, Record(120));
        const std::string payload = Record(60).substr(0, cut) + next.substr(0, 48 - cut);
        // The cut frame's header, its CRC made to fit the spliced payload.
        const std::string spliced = Frame(ORDER_READ_DATA, 0, payload);
        const std::string rest = next.substr(48 - cut) + Frame(ORDER_READ_DATA, 0, Record(140));
        std::vector<int> firsts;
        if (c.restLater) {
            f.Send(spliced);
            ASSERT_TRUE(PumpUntil([&] { return Waiting() >= int(spliced.size()); }));
            firsts = Poll();
            EXPECT_TRUE(firsts.empty()) << "undecided until the next byte comes";
        }
        const std::string bytes = c.restLater ? rest : spliced + rest;
        f.Send(bytes);
        ASSERT_TRUE(PumpUntil(
            [&] { return Waiting() >= int(c.restLater ? spliced.size() + rest.size() : bytes.size()); }));
        for (int first : Poll())
            firsts.push_back(first);
        EXPECT_EQ(firsts, (std::vector<int>{120, 140}));
        EXPECT_EQ(slot(n).splicedFrames, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, FrameLossTest, ::testing::Values(Kind::Tcp, Kind::Pty), kxtest::KindName);

} // namespace
