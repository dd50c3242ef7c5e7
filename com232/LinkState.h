// The link slots: slot n (1..8) is sensor n, slot 0 the connection test.
#pragma once

#include "base/SensorCount.h"
#include "base/Text.h"
#include "com232/FrameAssembler.h"
#include "com232/Frames.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace com232 {

struct SensorLink {
    std::uint16_t protocol = 0; // 0 = RS-232, 1 = TCP/IP
    std::uint16_t comPort = 0;
    std::uint16_t baudIndex = 0;
    Text<256> ipAddress;
    std::int32_t tcpPort = 0;
    std::uint32_t tcpHandle = 0;
    std::uint16_t tcpConnected = 0;
    // The receive buffer with its count: bytes taken from the line and not used yet.
    FrameAssembler rxBuffer;
    std::uint16_t dataLength = 0;
    std::uint8_t dataCrc = 0;
    std::int32_t headerReady = 0;
    std::int32_t dataReady = 0;
    // The serial port this slot opened and has not closed since (0: none): the only port it closes.
    // A TCP sensor's unused serial settings may name the port of a serial sensor.
    std::uint16_t heldComPort = 0;
    // Frames refused since the link was opened although both their CRCs held, because the bytes
    // showed them to be spliced from two frames.
    std::uint32_t splicedFrames = 0;
};

// What the link operations tell the rest of the program. The program points these at its panels
// and its configuration at start-up; the link layer itself knows neither. Unset, nothing happens.
struct LinkStatusView {
    void (*sensorStatus)(int slot, std::string_view text) = nullptr; // the sensor's display panels
    void (*dialogStatus)(std::string_view text) = nullptr;           // the connection settings dialog
    void (*sensorLost)(int slot) = nullptr; // the sensor of the slot can no longer be reached
};

struct LinkState {
    std::array<SensorLink, kSlotCount> slots;
    std::int32_t currentSensor = 0;
    std::int32_t lastLinkError = 0;
    Text<48> linkStatusText;
    std::int32_t comError = 0;
    std::uint16_t lineCheckOk = 0;
    Text<256> lineCheckText;
    LinkStatusView statusView;
};

// The program's link slots, the order frames it builds, and fresh ones of both (a new program run).
LinkState& Links();
FrameBuffers& TxFrames();
void ResetLinks();

} // namespace com232
