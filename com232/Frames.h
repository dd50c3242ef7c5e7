// The sensor frame protocol: an 8-byte header protected by a CRC-8 (the Dallas/Maxim 1-Wire
// CRC with start value 0xAA), optionally followed by a payload whose CRC the header carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace com232 {

inline constexpr std::uint8_t kSync = 0x55;
inline constexpr int kHeaderSize = 8;
inline constexpr int kBufferSize = 1024;
inline constexpr int kMaxPayload = kBufferSize - kHeaderSize; // 1016
inline constexpr std::uint8_t kCrcStart = 0xAA;

inline constexpr int ORDER_CHECK_LINE = 7;
inline constexpr int ORDER_READ_DATA = 8;
inline constexpr int ORDER_AUTOSEND = 30;

extern const std::array<std::uint8_t, 256> crc8Table;

// CRC-8 over `count` bytes of `buffer` from offset `start`, register starting at 0xAA.
std::uint8_t crc8Update(const std::uint8_t* buffer, int start, int count, const std::uint8_t* table);

// The frame under construction (header area and payload area) and the last built frame.
struct FrameBuffers {
    std::array<std::uint8_t, kBufferSize> txFrame{};
    std::array<std::uint8_t, kBufferSize> txBuffer{};
};

// Builds an order frame in `frames.txFrame` (the caller has put any payload after the header)
// and copies header and payload into `frames.txBuffer`. Sends nothing. Only the low 8 bits of
// `order` and the low 16 bits of `argument` and `length` go into the header; a length beyond
// the payload area is cut to it.
void FillTxBuf(FrameBuffers& frames, int order, int argument, unsigned int length);

// The text a line-check reply carries, as every part of the program shows and logs it: its
// payload up to the first zero byte, each control character in its visible form ("\x1B", see
// VisibleText), 255 characters at most (a visible form is never cut in half).
inline constexpr std::size_t kMaxLineCheckText = 255;
std::string LineCheckText(const std::uint8_t* payload, std::size_t length);

// Checks an 8-byte reply header: 1 when its CRC and sync byte are good (then its payload length
// and payload CRC come out), -1 otherwise (nothing comes out).
int CheckHeaderBytes(const std::uint8_t* header, std::uint16_t* dataLength, std::uint8_t* dataCrc);

// A received frame whose two CRCs hold, at the start of `bytes`: `frameSize` bytes (header and
// payload) of the `have` bytes held. Returns the offset of a good header (one announcing a payload
// that fits) that begins inside the frame's payload and whose 8 bytes are all held, provided the
// bytes right after the frame cannot start a header; 0 otherwise. Together the two show the frame
// to be spliced: its sender was cut off in the middle of it, the next frame's bytes completed it
// (the payload CRC holding by chance, once in 256), and the rest of that next frame follows. The
// next frame begins at the offset returned. A good frame in a clean stream is followed by the next
// header (or nothing yet), so a chance header inside its payload never costs it.
int SplicedHeaderOffset(const std::uint8_t* bytes, int frameSize, int have);
// The offset of the first good header (announcing a payload that fits) that begins inside the
// payload of the frame at the start of `bytes` and whose 8 bytes are all held, or 0.
int HeaderInsidePayload(const std::uint8_t* bytes, int frameSize, int have);

} // namespace com232
