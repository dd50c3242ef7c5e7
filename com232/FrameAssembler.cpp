/*
 * Keeps the unused bytes of a line packed at the start of one fixed buffer and takes frames off
 * its front. Bytes enter through feed, or through space followed by added. next then runs
 * findHeader before checkPayload, because the payload check takes the header to be at offset 0.
 * Bytes consumed or rejected leave through drop, which keeps count_ and the buffer in step.
 */
#include "com232/FrameAssembler.h"

#include <algorithm>

namespace com232 {

int FrameAssembler::feed(std::span<const std::uint8_t> bytes) {
    // Bytes beyond the free room are not taken and the caller has to offer them again: with 1000
    // held, a piece of 50 gives 24.
    const int n = std::min(room(), static_cast<int>(bytes.size()));
    std::copy_n(bytes.begin(), n, bytes_.begin() + count_);
    count_ += n;
    return n;
}

std::span<std::uint8_t> FrameAssembler::space() {
    return std::span<std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(count_));
}

void FrameAssembler::added(int count) {
    count_ += std::clamp(count, 0, room());
}

void FrameAssembler::drop(int count) {
    count = std::clamp(count, 0, count_);
    auto* b = bytes_.data();
    // With 10 bytes held and 4 dropped, bytes 4-9 move to 0-5 and 6-9 are zeroed.
    std::copy(b + count, b + count_, b);
    std::fill(b + (count_ - count), b + count_, std::uint8_t(0));
    count_ -= count;
}

void FrameAssembler::skipToNextSync() {
    if (count_ == 0) return;
    const auto* b = bytes_.data();
    // The search starts at the second byte, so at least one byte goes and a rejected sync byte is
    // not found again; with no other sync byte the buffer empties.
    drop(static_cast<int>(std::find(b + 1, b + count_, kSync) - b));
}

void FrameAssembler::clear() {
    bytes_.fill(0);
    count_ = 0;
}

HeaderScan FrameAssembler::findHeader(FrameHeader* header, ScanCounts* counts) {
    for (;;) {
        const auto* b = bytes_.data();
        if (count_ > 0 && b[0] != kSync) {
            const int to = static_cast<int>(std::find(b, b + count_, kSync) - b);
            if (counts) counts->skipped += to;
            drop(to);
            continue;
        }
        if (count_ < kHeaderSize) return HeaderScan::NeedMore;
        FrameHeader h;
        if (CheckHeaderBytes(b, &h.length, &h.payloadCrc) == 1) {
            h.order = b[1];
            h.argument = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
            if (header) *header = h;
            return h.length <= kMaxPayload ? HeaderScan::Found : HeaderScan::TooLong;
        }
        const int before = count_;
        skipToNextSync();
        if (counts) {
            ++counts->badHeaders;
            counts->skipped += before - count_;
        }
    }
}

PayloadCheck FrameAssembler::checkPayload(const FrameHeader& header, bool streamGoesOn,
                                          int* nextFrameAt) const {
    // The cut keeps frameSize within the buffer even for a header that announces too much.
    const int length = std::min<int>(header.length, kMaxPayload);
    const int frameSize = kHeaderSize + length;
    if (count_ < frameSize) return PayloadCheck::NeedMore;
    const auto* b = bytes_.data();
    if (crc8Update(b, kHeaderSize, length, crc8Table.data()) != header.payloadCrc)
        return PayloadCheck::BadCrc;
    // A good header inside the payload and nothing after the frame yet: whether the frame is whole
    // or spliced shows in the next byte, if more are to come and there is room for it.
    if (streamGoesOn && count_ == frameSize && frameSize < kCapacity &&
        HeaderInsidePayload(b, frameSize, frameSize) > 0)
        return PayloadCheck::Undecided;
    const int at = SplicedHeaderOffset(b, frameSize, count_);
    if (at > 0) {
        if (nextFrameAt) *nextFrameAt = at;
        return PayloadCheck::Spliced;
    }
    return PayloadCheck::Good;
}

FrameAssembler::Step FrameAssembler::next(bool streamGoesOn) {
    Step step;
    const HeaderScan scan = findHeader(&step.header, &step.counts);
    if (scan == HeaderScan::NeedMore) return step;
    const int before = count_;
    if (scan == HeaderScan::TooLong) {
        // findHeader leaves this header at the start, so without the skip the following call would
        // stop at it again.
        skipToNextSync();
        step.kind = Step::TooLong;
        step.dropped = before - count_;
        return step;
    }
    int nextFrameAt = 0;
    switch (checkPayload(step.header, streamGoesOn, &nextFrameAt)) {
    case PayloadCheck::NeedMore:
    case PayloadCheck::Undecided:
        // Nothing of the frame is dropped: its header stays at the start and the following call
        // checks it again.
        return step;
    case PayloadCheck::BadCrc:
        skipToNextSync(); // the next frame may have begun inside the bad one
        step.kind = Step::BadPayload;
        break;
    case PayloadCheck::Spliced:
        drop(nextFrameAt);
        step.kind = Step::Spliced;
        break;
    case PayloadCheck::Good:
        // The copy must precede drop, which moves later bytes over the payload.
        step.payload.assign(bytes_.begin() + kHeaderSize, bytes_.begin() + kHeaderSize + step.header.length);
        drop(kHeaderSize + step.header.length);
        step.kind = Step::Frame;
        return step;
    }
    step.dropped = before - count_;
    return step;
}

} // namespace com232
