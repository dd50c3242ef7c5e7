// Reassembles sensor frames from the bytes of a line, whatever pieces they come in. Pure code: it
// is fed bytes and gives frames, and knows nothing of ports, sockets or the program's state.
//
// The bytes taken in and not used yet lie at the start of a 1024-byte buffer. A frame is looked
// for at the start; bytes that cannot start one are skipped up to the next sync byte, so a frame
// that follows garbage, a bad header or a bad payload is still found. The receivers of the links
// work in two steps (a header, then its payload) with findHeader and checkPayload; next() does
// both at once for callers that simply take frames as they come.
#pragma once

#include "com232/Frames.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace com232 {

// A good 8-byte header: sync byte and header CRC hold.
struct FrameHeader {
    std::uint8_t order = 0;
    std::uint16_t argument = 0;
    std::uint16_t length = 0; // of the payload that follows
    std::uint8_t payloadCrc = 0;
};

// Bytes passed over while looking for a header: `skipped` counts them all, `badHeaders` the sync
// bytes among them whose 8 bytes failed the header check.
struct ScanCounts {
    int skipped = 0;
    int badHeaders = 0;
};

enum class HeaderScan {
    NeedMore, // no good header at the start yet: more bytes must come
    Found,    // a good header at the start
    TooLong,  // a header with good CRC at the start that announces more payload than fits
};

enum class PayloadCheck {
    NeedMore,  // the payload is not all there yet
    Good,      // payload CRC holds and nothing shows the frame to be spliced
    BadCrc,    // the payload CRC fails
    Spliced,   // both CRCs hold, but the bytes show a frame cut off and completed by the next one
    Undecided, // both CRCs hold and a good header lies inside the payload: the next byte decides
};

class FrameAssembler {
  public:
    static constexpr int kCapacity = kBufferSize;

    // Takes as many of `bytes` as there is room for and returns how many that was.
    int feed(std::span<const std::uint8_t> bytes);
    // Room for reading straight into the buffer; `added` of those bytes are then held.
    std::span<std::uint8_t> space();
    void added(int count);

    int count() const { return count_; }
    int room() const { return kCapacity - count_; }
    bool full() const { return count_ == kCapacity; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t operator[](int i) const { return bytes_[static_cast<std::size_t>(i)]; }

    // Drops the first `count` bytes held; the rest moves to the start and the place it leaves is
    // zeroed, so the buffer never shows stale bytes.
    void drop(int count);
    // Drops the first byte and every byte before the next sync byte.
    void skipToNextSync();
    void clear();

    // Skips what cannot start a header until a good header is at the start (its values come out)
    // or more bytes are needed. A header announcing more than fits is left at the start.
    HeaderScan findHeader(FrameHeader* header, ScanCounts* counts = nullptr);

    // The payload of `header`, the header at the start. `streamGoesOn`: more frames follow on the
    // line (a sensor sending on its own), so a frame whose next byte has not come yet may still be
    // found spliced; otherwise the frame is all there is and is taken as it is. `nextFrameAt`
    // receives the offset where the next frame begins when the frame is spliced.
    PayloadCheck checkPayload(const FrameHeader& header, bool streamGoesOn, int* nextFrameAt = nullptr) const;

    // One whole step of a stream: skips what cannot be used and takes the next frame.
    struct Step {
        enum Kind {
            NeedMore,   // nothing more can be decided until more bytes come
            Frame,      // a good frame, taken
            TooLong,    // a header announcing more payload than fits, skipped
            BadPayload, // a frame whose payload CRC failed, skipped up to the next sync byte
            Spliced,    // a spliced frame, skipped up to the frame that completed it
        } kind = NeedMore;
        FrameHeader header;                // Frame, TooLong, BadPayload, Spliced
        std::vector<std::uint8_t> payload; // Frame
        ScanCounts counts;                 // bytes passed over before the header
        int dropped = 0;                   // TooLong, BadPayload, Spliced: bytes skipped with the frame
    };
    Step next(bool streamGoesOn = true);

  private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    int count_ = 0;
};

} // namespace com232
