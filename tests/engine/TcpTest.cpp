// TCP conversations: when their callbacks run, and that a callback may end its own conversation.
#include "engine/Engine.h"
#include "engine/Tcp.h"

#include "tests/common/FakeSensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using kxtest::FakeSensor;

// One entry for each run of Callback, in the order the runs happened; bytes holds the read result
// for a data-ready event and 0 for other events.
struct Delivery {
    unsigned handle;
    int event;
    int bytes;
};
std::vector<Delivery> gDelivered;
// Makes Callback disconnect its own handle on data-ready. SetUp clears it, since these globals
// outlive a single test.
bool gEndOnData = false;
int gOperationDepth = 0; // > 0 while the test is inside an operation of the engine

int Callback(unsigned handle, int event, int, void*) {
    EXPECT_EQ(gOperationDepth, 0) << "a callback ran inside another engine operation";
    char buf[64];
    // Only data-ready reads, so a disconnect event is recorded with 0 bytes.
    int n = event == rte::TCP_DATAREADY ? rte::ClientTCPRead(handle, buf, sizeof buf, 100) : 0;
    // Recorded before the disconnect below, so the entry exists even when the callback ends its
    // own conversation.
    gDelivered.push_back({handle, event, n});
    if (gEndOnData && event == rte::TCP_DATAREADY) rte::DisconnectFromTCPServer(handle);
    return 0;
}

class TcpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        gDelivered.clear();
        gEndOnData = false;
    }
    void TearDown() override { rte::CloseEngine(); }

    // Runs the event loop until pred holds, or gives up after 5 seconds. pred is tested first, so
    // a condition that already holds returns true without handling any event.
    template <class Pred> bool PumpUntil(Pred pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            rte::ProcessSystemEvents();
        }
        return true;
    }
};

TEST_F(TcpTest, CallbacksRunFromTheEventLoopOnly) {
    FakeSensor a(FakeSensor::Kind::Tcp), b(FakeSensor::Kind::Tcp);
    unsigned ha = 0, hb = 0;
    ASSERT_EQ(rte::ConnectToTCPServer(&ha, a.tcpPort(), "127.0.0.1", Callback, nullptr, 3000), 0);
    ASSERT_EQ(rte::ConnectToTCPServer(&hb, b.tcpPort(), "127.0.0.1", Callback, nullptr, 3000), 0);
    ASSERT_TRUE(a.WaitForConnections(1));
    ASSERT_TRUE(b.WaitForConnections(1));
    // Data for `a` arrives while the program waits in a read on `b`.
    b.SetReply(7, {std::string(8, 'b')}, 0);
    a.Send("abc");
    // From here until the decrement, a callback run from within the write or the read fails the
    // expectation in Callback, although data for `a` may already be waiting.
    ++gOperationDepth;
    char buf[8];
    rte::ClientTCPWrite(hb, std::string(kxtest::Order(7, 0)).data(), 8, 1000);
    int n = rte::ClientTCPRead(hb, buf, sizeof buf, 2000);
    --gOperationDepth;
    EXPECT_GT(n, 0);
    ASSERT_TRUE(PumpUntil([] { return !gDelivered.empty(); }));
    // Ten more turns give an unwanted extra callback the chance to show up before the entries are
    // counted.
    for (int i = 0; i < 10; ++i)
        rte::ProcessSystemEvents();
    // The read took b's bytes itself: no data-ready for them afterwards.
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].handle, ha);
    EXPECT_EQ(gDelivered[0].event, rte::TCP_DATAREADY);
    EXPECT_EQ(gDelivered[0].bytes, 3);

    a.HangUp();
    // back() needs a non-empty list, which the size assertion above guarantees.
    ASSERT_TRUE(PumpUntil([&] { return gDelivered.back().event == rte::TCP_DISCONNECT; }));
    EXPECT_EQ(gDelivered.back().handle, ha);
    // Automatic mode: the conversation is gone after its disconnect callback.
    EXPECT_EQ(rte::ClientTCPRead(ha, buf, sizeof buf, 0), rte::kTCP_NoConnectionEstablished);
    // Ending `a` must leave `b` open, so this disconnect still succeeds.
    EXPECT_EQ(rte::DisconnectFromTCPServer(hb), 0);
}

TEST_F(TcpTest, BytesAvailableCountsWhatWaitsWithoutTakingIt) {
    FakeSensor f(FakeSensor::Kind::Tcp);
    unsigned h = 0;
    ASSERT_EQ(rte::ConnectToTCPServer(&h, f.tcpPort(), "127.0.0.1", nullptr, nullptr, 3000), 0);
    ASSERT_TRUE(f.WaitForConnections(1));
    EXPECT_EQ(rte::ClientTCPBytesAvailable(h), 0);
    f.Send("0123456789");
    // TCP may hand over the ten bytes in pieces, so the test waits for the full count instead of
    // the first arrival.
    ASSERT_TRUE(PumpUntil([&] { return rte::ClientTCPBytesAvailable(h) == 10; }));
    EXPECT_EQ(rte::ClientTCPBytesAvailable(h), 10) << "looking takes nothing";
    char buf[4];
    // The 4-byte buffer limits the read, so 10 - 4 = 6 bytes must still be waiting.
    EXPECT_EQ(rte::ClientTCPRead(h, buf, sizeof buf, 0), 4);
    EXPECT_EQ(rte::ClientTCPBytesAvailable(h), 6);
    EXPECT_EQ(rte::DisconnectFromTCPServer(h), 0);
    EXPECT_EQ(rte::ClientTCPBytesAvailable(h), rte::kTCP_NoConnectionEstablished);
}

TEST_F(TcpTest, ACallbackMayEndItsOwnConversation) {
    FakeSensor f(FakeSensor::Kind::Tcp);
    unsigned h = 0;
    ASSERT_EQ(rte::ConnectToTCPServer(&h, f.tcpPort(), "127.0.0.1", Callback, nullptr, 3000), 0);
    ASSERT_TRUE(f.WaitForConnections(1));
    gEndOnData = true;
    f.Send("x");
    ASSERT_TRUE(PumpUntil([] { return !gDelivered.empty(); }));
    ASSERT_TRUE(f.WaitForEnded(1));
    for (int i = 0; i < 10; ++i)
        rte::ProcessSystemEvents();
    // Callback records every event, so a single entry also shows that no disconnect callback
    // followed the program's own disconnect.
    EXPECT_EQ(gDelivered.size(), 1u);
    // The handle was already given up inside the callback, so a second disconnect finds no
    // conversation.
    EXPECT_EQ(rte::DisconnectFromTCPServer(h), rte::kTCP_NoConnectionEstablished);
}

} // namespace
