// Triggered recording takes in every frame that arrives, however the bytes are bunched: frames
// that come together, a bad header in front of a good frame, a bad payload in front of a good
// frame. Bytes after a frame belong to the next one: neither a TCP buffer nor a serial queue is
// emptied after a frame or after a bad header.
#include "LinkFixture.h"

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

    // Bytes the program has of the sensor and not used yet: in the TCP buffer, or held from the
    // serial queue and still in it.
    int Waiting() {
        return GetParam() == Kind::Tcp ? slot(n).rxCount : slot(n).rxHeld + rte::GetInQLen(slot(n).comPort);
    }

    // The sensor in triggered mode, between frames, as StartAutosend leaves it.
    void Triggered(FakeSensor& f) {
        ASSERT_TRUE(f.ok());
        s().cfg.sensor[n - 1].enabled = 1;
        s().cfg.recordMode = 2;
        ASSERT_EQ(Attach(n, f), 0);
        if (GetParam() == Kind::Tcp) {
            ASSERT_TRUE(f.WaitForConnections(1));
        }
        slot(n).rxCount = 0;
        slot(n).dataReady = 1;
    }

    // Polls as the triggered loop does, until nothing more completes; the first bytes of every
    // record taken in, in order.
    std::vector<int> Poll() {
        std::vector<int> firsts;
        for (int round = 0; round < 64; ++round) {
            if (slot(n).dataReady == 1) sensors::ReadHeaderFromSensor(n);
            if (slot(n).headerReady != 1) continue;
            const double before = s().display.measurementCount[n - 1];
            sensors::ReadDataFromSensor(n);
            if (s().display.measurementCount[n - 1] != before) firsts.push_back(s().display.rawRecord[0]);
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

INSTANTIATE_TEST_SUITE_P(Sessions, FrameLossTest, ::testing::Values(Kind::Tcp, Kind::Pty), kxtest::KindName);

} // namespace
