// The started program with fake sensors attached to its link slots.
#pragma once

#include "tests/common/AppFixture.h"
#include "tests/common/FakeSensor.h"

#include "engine/Rs232.h"
#include "com232/Links.h"
#include "tests/common/Loopback.h"

#include <chrono>
#include <map>

namespace kxtest {

// A loopback port nobody listens on.
inline int ClosedPort() {
    return FreeLoopbackPort();
}

class LinkTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(Start(), 0);
        rte::SetClock(&clock);
        // Time moves by this much at every reading of the clock: a reply that comes at once is
        // in long before, and a wait for a silent sensor runs out after a bounded number of passes.
        clock.autoAdvance = 0.001;
    }

    // "SerialPorts.cfg" in the program's directory, as a user would write it.
    void MapPorts(const std::map<int, std::string>& devices) {
        std::string text = "[Ports]\r\n";
        for (const auto& [port, device] : devices)
            text += "COM" + std::to_string(port) + " = \"" + device + "\"\r\n";
        text += "\r\n";
        WriteFile(dir / "SerialPorts.cfg", text);
    }

    // Points link slot `slot` at the fake sensor and opens the link: TCP, or serial on COM
    // `comPort` mapped to the fake's terminal. Returns lastLinkError.
    int Attach(int slot, FakeSensor& f, int comPort = 0, unsigned baudIndex = 4) {
        com232::LinkState& links = com232::Links();
        com232::SensorLink& s = links.slots[std::size_t(slot)];
        links.currentSensor = slot;
        if (f.kind() == FakeSensor::Kind::Tcp) {
            s.protocol = 1;
            s.ipAddress = "127.0.0.1";
            s.tcpPort = f.tcpPort();
            com232::InitTCP_IP();
        } else {
            s.protocol = 0;
            s.comPort = std::uint16_t(comPort > 0 ? comPort : 10 + slot);
            s.baudIndex = std::uint16_t(baudIndex);
            ports_[s.comPort] = f.ptyPath();
            MapPorts(ports_);
            com232::InitRS232();
        }
        return links.lastLinkError;
    }

    // Runs the event loop until `pred` holds; fails after a few seconds of real time.
    template <class Pred> testing::AssertionResult PumpUntil(Pred pred) { return PumpEventsUntil(pred); }

    // Seconds of the fake clock that `fn` takes.
    template <class Fn> double FakeSecondsOf(Fn fn) {
        double t0 = clock.t;
        fn();
        return clock.t - t0;
    }

    com232::SensorLink& slot(int n) { return com232::Links().slots[std::size_t(n)]; }

    std::string RxBytes(int n, int from, int count) {
        const auto& b = slot(n).rxBuffer;
        return std::string(reinterpret_cast<const char*>(b.data()) + from, std::size_t(count));
    }

    // Sensor n's status texts and connection-failure indicators on its two display panels.
    std::string Status4(int n) { return Text(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_STATUS); }
    std::string Status8(int n) { return Text(ui::Panels().PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_STATUS); }
    int Failure4(int n) { return Visible(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_FAILLED); }
    int Failure8(int n) { return Visible(ui::Panels().PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_FAILLED); }
    void SetFailure(int n, int visible) {
        rte::SetCtrlAttribute(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_FAILLED,
                              rte::ATTR_VISIBLE, visible);
        rte::SetCtrlAttribute(ui::Panels().PAGEPC8[std::size_t(n - 1)], ui::PAGEPC8_FAILLED,
                              rte::ATTR_VISIBLE, visible);
    }

  private:
    static std::string Text(int panel, int control) {
        std::string v;
        rte::GetCtrlVal(panel, control, &v);
        return v;
    }
    static int Visible(int panel, int control) {
        int v = -1;
        rte::GetCtrlAttribute(panel, control, rte::ATTR_VISIBLE, &v);
        return v;
    }

    std::map<int, std::string> ports_;
};

} // namespace kxtest
