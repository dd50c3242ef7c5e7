/*
 * Builds outgoing MQTT packets at the end of a string and cuts received bytes back into packets.
 * Nothing is remembered between calls: the caller keeps an unfinished tail and passes it again
 * with more bytes behind it.
 */
#include "plant/MqttPackets.h"

namespace plant::mqtt {
namespace {

// Seven bits a byte, lowest group first, the top bit set while more follow: 321 becomes 0xC1 0x02.
// Zero still takes one byte.
void AppendRemainingLength(std::string& out, std::size_t n) {
    do {
        char byte = char(n % 128);
        n /= 128;
        if (n > 0) byte = char(byte | 0x80);
        out.push_back(byte);
    } while (n > 0);
}

void AppendU16(std::string& out, std::size_t v) {
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
}

} // namespace

bool AppendPublish(std::string& out, std::string_view topic, std::string_view payload, std::uint16_t id,
                   bool retain) {
    if (topic.size() > 0xFFFF) return false;
    // The first byte and the length bytes are not counted: a 3-byte topic with a 10-byte payload
    // gives 17.
    const std::size_t remaining = 2 + topic.size() + 2 + payload.size();
    if (remaining > kMaxRemainingLength) return false;
    // QoS 1 in bits 1-2, RETAIN in bit 0.
    out.push_back(char(0x30 | 0x02 | (retain ? 0x01 : 0x00)));
    AppendRemainingLength(out, remaining);
    AppendU16(out, topic.size());
    out.append(topic);
    AppendU16(out, id);
    out.append(payload);
    return true;
}

void MarkDuplicate(std::string& packet) {
    // The flag is in the first byte, so the packet must start the string; marking twice changes
    // nothing.
    if (!packet.empty()) packet[0] = char(packet[0] | 0x08);
}

void AppendPingRequest(std::string& out) {
    out.push_back(char(0xC0));
    out.push_back('\0');
}

long long ParsePackets(std::string_view bytes, std::vector<Incoming>& packets) {
    std::size_t at = 0;
    for (;;) {
        // `at` never passes the end, so the subtraction cannot wrap.
        if (bytes.size() - at < 2) return static_cast<long long>(at);
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        std::size_t remaining = 0, lengthBytes = 0;
        bool whole = false;
        for (std::size_t shift = 0; lengthBytes < 4; shift += 7) {
            if (at + 1 + lengthBytes >= bytes.size()) break; // the length is not all here yet
            const auto b = static_cast<std::uint8_t>(bytes[at + 1 + lengthBytes]);
            ++lengthBytes;
            remaining |= std::size_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                whole = true;
                break;
            }
        }
        if (!whole) {
            // Four bytes read and the last still announces another. Packets already appended stay
            // in `packets`.
            if (lengthBytes == 4) return -1;
            return static_cast<long long>(at);
        }
        const std::size_t size = 1 + lengthBytes + remaining;
        if (bytes.size() - at < size) return static_cast<long long>(at);
        Incoming p;
        p.type = PacketType(first >> 4);
        p.flags = std::uint8_t(first & 0x0F);
        if (p.type == PacketType::Puback) {
            if (remaining != 2) return -1;
            const std::size_t body = at + 1 + lengthBytes;
            // Without the unsigned casts a byte above 0x7F could sign-extend and spoil the high
            // byte; 0x01 0xC1 gives 449.
            p.id = std::uint16_t((std::uint8_t(bytes[body]) << 8) | std::uint8_t(bytes[body + 1]));
        }
        packets.push_back(p);
        at += size;
    }
}

} // namespace plant::mqtt
