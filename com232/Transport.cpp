/*
 * Puts serial ports and TCP conversations behind one interface, so that the exchange and receive
 * code need not know which kind a slot uses. LineOf picks one of two shared constant objects by
 * the slot's protocol; they hold no state, and the connection's data stays in the SensorLink
 * passed in. Reads and byte counts turn negative library results into 0, while writes and openings
 * pass error codes on. An opening starts with beginOpen, which gives 1 when the line is open, 0
 * when pollOpen must follow and a negative code on failure.
 */
#include "com232/Transport.h"

#include "base/Codes.h"
#include "engine/Engine.h"
#include "engine/Rs232.h"
#include "engine/Tcp.h"
#include "com232/Links.h"

#include <algorithm>

namespace com232 {
namespace {

// "meaning (status text, line)", the status text without the blank some of them end in.
std::string Described(std::string_view meaning, std::string_view text, const std::string& line) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Code -99 on port 3 with no device name gives "the port did not answer in time (Timeout,
    // COM3)".
    std::string d(meaning);
    d += " (";
    d += text;
    d += ", ";
    d += line;
    d += ')';
    return d;
}

// Capped before the conversion, so a very large span cannot overflow the int.
int Size(std::span<const std::uint8_t> bytes) {
    return static_cast<int>(std::min<std::size_t>(bytes.size(), kBufferSize));
}

class SerialLine final : public Line {
  public:
    int write(SensorLink& s, std::span<const std::uint8_t> bytes) const override {
        return rte::ComWrt(s.comPort, bytes.data(), Size(bytes));
    }
    int available(const SensorLink& s) const override { return std::max(0, rte::GetInQLen(s.comPort)); }
    int read(SensorLink& s, std::span<std::uint8_t> into) const override {
        // Only what is queued: a serial read of more would wait for the rest.
        const int n = std::min(Size(into), available(s));
        // A failed read counts as no bytes, because callers add the result to the buffer's count.
        return n > 0 ? std::max(0, rte::ComRd(s.comPort, into.data(), n)) : 0;
    }
    int readWaiting(SensorLink& s, std::span<std::uint8_t> into) const override {
        // Asks for the full length even if less is queued, so it can block until the time-out set
        // when the port was opened.
        return into.empty() ? 0 : std::max(0, rte::ComRd(s.comPort, into.data(), Size(into)));
    }
    bool pull(SensorLink& s) const override { return rte::PullComInput(s.comPort) > 0; }
    void flush(SensorLink& s) const override {
        // Both directions are emptied: a late answer must not be read as the next reply, and
        // unsent bytes must not go out ahead of the next order.
        rte::FlushInQ(s.comPort);
        rte::FlushOutQ(s.comPort);
    }
    int lineErrors(SensorLink& s) const override { return std::max(0, rte::GetComStat(s.comPort)); }
    void settle() const override { rte::ProcessSystemEvents(); }

    int beginOpen(int slot, unsigned*) const override {
        // Opening a device takes no time worth waiting for.
        const int r = OpenSerialLink(slot);
        // Success of any value becomes 1, meaning open already; the pending handle is not set
        // because there is nothing to poll or cancel.
        return r < 0 ? r : 1;
    }
    int pollOpen(int, unsigned) const override { return 1; }
    void cancelOpen(unsigned) const override {}
    std::string_view errorText(int code) const override { return Rs232ErrorText(code); }
    std::string_view openTimeoutText() const override { return Rs232ErrorText(-99); }
    std::string_view errorMeaning(int code) const override { return Rs232ErrorMeaning(code); }
    std::string describeError(const SensorLink& s, int code) const override {
        const std::string device = rte::ComPortDevice(s.comPort);
        // No device for the number: the number itself is wrong, not a device gone.
        if (code == rte::COM_INVALID_PORT && device.empty())
            return Described("there is no such port", errorText(code), name(s));
        // When the system knows a device for the port, its name follows the port number in the
        // brackets.
        return Described(Rs232ErrorMeaning(code), errorText(code),
                         device.empty() ? name(s) : name(s) + " " + device);
    }
    std::string describeOpenTimeout(const SensorLink& s) const override {
        return describeError(s, rte::COM_TIMEOUT);
    }

    // Any result other than 1, an error code included, does not count as the end of the link.
    bool ended(const SensorLink& s) const override { return rte::ComDeviceFailed(s.comPort) == 1; }
    std::string_view endText() const override { return "serial device failed"; }
    std::string_view endedDuringLineCheckText() const override {
        return "the serial device failed during the line check";
    }
    std::string name(const SensorLink& s) const override { return "COM" + std::to_string(s.comPort); }
};

class TcpLine final : public Line {
  public:
    int write(SensorLink& s, std::span<const std::uint8_t> bytes) const override {
        // Uses the TCP codes, so errorText and errorMeaning can describe the result.
        if (s.tcpConnected != 1) return rte::kTCP_NoConnectionEstablished;
        return rte::ClientTCPWrite(s.tcpHandle, bytes.data(), bytes.size(), kTcpTimeoutMs);
    }
    int available(const SensorLink& s) const override {
        return s.tcpConnected == 1 ? std::max(0, rte::ClientTCPBytesAvailable(s.tcpHandle)) : 0;
    }
    int read(SensorLink& s, std::span<std::uint8_t> into) const override {
        if (s.tcpConnected != 1 || into.empty()) return 0;
        // The time-out of 0 keeps this from waiting. A failed read looks like no data; the loss
        // shows in ended() once tcpConnected is cleared.
        return std::max(0, rte::ClientTCPRead(s.tcpHandle, into.data(), into.size(), 0));
    }
    // A conversation hands over what came as it comes: there is nothing to wait for at the end.
    int readWaiting(SensorLink& s, std::span<std::uint8_t> into) const override { return read(s, into); }
    bool pull(SensorLink&) const override { return false; }
    // What a conversation has delivered is the sensor's answer to what was sent before; nothing
    // waits to be sent once a write has returned.
    void flush(SensorLink&) const override {}
    int lineErrors(SensorLink&) const override { return 0; }
    void settle() const override {}

    // A started attempt gives 0, still connecting, and its handle in *pending must be passed to
    // pollOpen, or to cancelOpen to give up.
    int beginOpen(int slot, unsigned* pending) const override {
        const int r = BeginTCP_IP(slot, pending);
        return r < 0 ? r : 0;
    }
    int pollOpen(int slot, unsigned pending) const override { return PollTCP_IP(slot, pending); }
    // The slot does not know the attempt's handle yet, so it is disconnected directly and no slot
    // field has to change.
    void cancelOpen(unsigned pending) const override { rte::DisconnectFromTCPServer(pending); }
    std::string_view errorText(int code) const override { return TcpErrorText(code); }
    std::string_view openTimeoutText() const override { return TcpErrorText(rte::kTCP_TimeOutErr); }
    std::string_view errorMeaning(int code) const override { return TcpErrorMeaning(code); }
    std::string describeError(const SensorLink& s, int code) const override {
        return Described(TcpErrorMeaning(code), errorText(code), name(s));
    }
    std::string describeOpenTimeout(const SensorLink& s) const override {
        return describeError(s, rte::kTCP_TimeOutErr);
    }

    // Also true while a connection is still being made, since tcpConnected is set only once it
    // stands.
    bool ended(const SensorLink& s) const override { return s.tcpConnected != 1; }
    std::string_view endText() const override { return "TCP connection lost"; }
    std::string_view endedDuringLineCheckText() const override {
        return "the connection ended during the line check";
    }
    std::string name(const SensorLink& s) const override {
        return "TCP " + s.ipAddress.str() + ":" + std::to_string(s.tcpPort);
    }
};

const SerialLine kSerial;
const TcpLine kTcp;

} // namespace

// Any protocol value other than TCP/IP is treated as serial, even one for which InitLink opens
// nothing. The protocol is read on each call, so a changed setting counts from the next call on.
const Line& LineOf(const SensorLink& s) {
    if (s.protocol == Code(Protocol::TcpIp)) return kTcp;
    return kSerial;
}

} // namespace com232
