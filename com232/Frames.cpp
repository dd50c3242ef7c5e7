/*
 * Builds outgoing frames and judges received ones with one table-driven CRC-8. FillTxBuf computes
 * the payload CRC first and then the header CRC, which covers it; CheckHeaderBytes verifies that
 * header CRC on received bytes. The two splice functions reuse CheckHeaderBytes to look for a
 * second header within a frame.
 */
#include "com232/Frames.h"

#include "base/Text.h"

#include <algorithm>
#include <cstring>

namespace com232 {
namespace {

// Entry i is the register i after eight right shifts, XORed with 0x8C whenever a 1 falls out:
// entry 1 runs through 8C, 46, 23, 9D, C2, 61, BC and ends at 5E.
constexpr std::array<std::uint8_t, 256> MakeTable() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint8_t crc = static_cast<std::uint8_t>(i);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<std::uint8_t>(crc >> 1);
        t[static_cast<std::size_t>(i)] = crc;
    }
    return t;
}

} // namespace

const std::array<std::uint8_t, 256> crc8Table = MakeTable();

std::uint8_t crc8Update(const std::uint8_t* buffer, int start, int count, const std::uint8_t* table) {
    // With count 0 the result is kCrcStart, the same value FillTxBuf writes for an empty payload.
    std::uint8_t crc = kCrcStart;
    for (int i = 0; i < count; ++i)
        crc = table[crc ^ buffer[start + i]];
    return crc;
}

void FillTxBuf(FrameBuffers& frames, int order, int argument, unsigned int length) {
    auto& f = frames.txFrame;
    // Masking comes before the cut: 0x10005 becomes 5, while 2000 becomes 1016.
    unsigned int len = std::min(length & 0xFFFFu, static_cast<unsigned int>(kMaxPayload));
    f[0] = kSync;
    f[1] = static_cast<std::uint8_t>(order & 0xFF);
    f[2] = static_cast<std::uint8_t>(argument & 0xFF);
    f[3] = static_cast<std::uint8_t>((argument >> 8) & 0xFF);
    f[4] = static_cast<std::uint8_t>(len & 0xFF);
    f[5] = static_cast<std::uint8_t>((len >> 8) & 0xFF);
    f[6] = kCrcStart;
    if (len > 0) f[6] = crc8Update(f.data(), kHeaderSize, static_cast<int>(len), crc8Table.data());
    f[7] = crc8Update(f.data(), 0, 7, crc8Table.data());
    std::memcpy(frames.txBuffer.data(), f.data(), kHeaderSize + len);
}

std::string LineCheckText(const std::uint8_t* payload, std::size_t length) {
    const char* text = reinterpret_cast<const char*>(payload);
    // The length bounds the search, so a payload without a zero byte is not read past its end.
    return VisibleText(std::string_view(text, strnlen(text, length)), kMaxLineCheckText);
}

int CheckHeaderBytes(const std::uint8_t* header, std::uint16_t* dataLength, std::uint8_t* dataCrc) {
    // Running the CRC over all 8 bytes ends at 0 exactly when byte 7 is the CRC of bytes 0-6.
    std::uint8_t crc = crc8Update(header, 0, kHeaderSize, crc8Table.data());
    if (crc != 0 || header[0] != kSync) return -1;
    *dataLength = static_cast<std::uint16_t>(header[4] | (header[5] << 8));
    *dataCrc = header[6];
    return 1;
}

int SplicedHeaderOffset(const std::uint8_t* bytes, int frameSize, int have) {
    // What follows the frame: in a clean stream the next frame's header, or nothing yet.
    if (have <= frameSize) return 0;
    std::uint16_t length = 0;
    std::uint8_t crc = 0;
    // Fewer than 8 bytes after the frame cannot be checked, so a sync byte alone counts as the
    // next header's start.
    const bool nextStartsAHeader =
        bytes[frameSize] == kSync &&
        (have - frameSize < kHeaderSize || CheckHeaderBytes(bytes + frameSize, &length, &crc) == 1);
    return nextStartsAHeader ? 0 : HeaderInsidePayload(bytes, frameSize, have);
}

int HeaderInsidePayload(const std::uint8_t* bytes, int frameSize, int have) {
    std::uint16_t length = 0;
    std::uint8_t crc = 0;
    // Offsets start at 8, which leaves 0 free to mean none; a header may run past frameSize as
    // long as its bytes are held.
    for (int at = kHeaderSize; at < frameSize && at + kHeaderSize <= have; ++at) {
        if (bytes[at] != kSync) continue;
        if (CheckHeaderBytes(bytes + at, &length, &crc) == 1 && length <= kMaxPayload) return at;
    }
    return 0;
}

} // namespace com232
