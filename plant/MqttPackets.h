// The few MQTT 3.1.1 packets the publisher exchanges itself once the broker has taken its
// connection: PUBLISH (QoS 1) and PINGREQ out, PUBACK and PINGRESP in. Plain byte work: no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plant::mqtt {

// The control packet types (the high nibble of a packet's first byte).
enum class PacketType : std::uint8_t {
    Connack = 2,
    Publish = 3,
    Puback = 4,
    Pingresp = 13,
};

// The largest remaining length MQTT can express (four length bytes).
inline constexpr std::size_t kMaxRemainingLength = 268435455;

// Appends a PUBLISH packet with QoS 1 and packet identifier `id` (1..65535). False (and nothing
// appended) when the topic is longer than 65535 bytes or the packet longer than MQTT allows.
bool AppendPublish(std::string& out, std::string_view topic, std::string_view payload, std::uint16_t id,
                   bool retain);
// Marks a PUBLISH packet made by AppendPublish as sent before (DUP), for sending it again after a
// reconnection.
void MarkDuplicate(std::string& packet);
// PINGREQ.
void AppendPingRequest(std::string& out);

struct Incoming {
    PacketType type{};
    std::uint8_t flags = 0;
    std::uint16_t id = 0; // PUBACK: the packet identifier
};

// Takes the whole packets at the front of `bytes` and appends them to `packets`. Returns how many
// bytes they took (a packet not yet whole stays for the next call), or -1 when the bytes cannot be
// MQTT (a remaining length of more than four bytes, a PUBACK of the wrong length).
long long ParsePackets(std::string_view bytes, std::vector<Incoming>& packets);

} // namespace plant::mqtt
