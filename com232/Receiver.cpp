#include "com232/Receiver.h"

#include "app/engine/Rs232.h"
#include "app/engine/Tcp.h"

#include <algorithm>

namespace com232 {
namespace {

bool IsTcp(const SensorLink& s) {
    return s.protocol == 1;
}

void SetHeld(SensorLink& s, int n) {
    if (IsTcp(s))
        s.rxCount = n;
    else
        s.rxHeld = n;
}

} // namespace

int HeldBytes(const SensorLink& s) {
    return std::clamp(IsTcp(s) ? s.rxCount : s.rxHeld, 0, kBufferSize);
}

int TakeIn(SensorLink& s, int want, int* lineStatus) {
    int held = HeldBytes(s);
    auto* b = s.rxBuffer.data();
    if (IsTcp(s)) {
        if (s.tcpConnected != 1) return held;
        while (held < kBufferSize) {
            int n = rte::ClientTCPRead(s.tcpHandle, b + held, std::size_t(kBufferSize - held), 0);
            if (n <= 0) break;
            held += n;
        }
        s.rxCount = held;
        return held;
    }
    want = std::clamp(want, 0, kBufferSize);
    const int queued = rte::GetInQLen(s.comPort);
    if (queued > 0 && held < want) {
        const int status = rte::GetComStat(s.comPort);
        if (lineStatus && status > 0) *lineStatus |= status;
        const int n = rte::ComRd(s.comPort, b + held, std::min(want - held, queued));
        if (n > 0) held += n;
        s.rxHeld = held;
    }
    s.rxCount = std::max(0, rte::GetInQLen(s.comPort));
    return held;
}

void DropHeld(SensorLink& s, int count) {
    const int have = HeldBytes(s);
    count = std::clamp(count, 0, have);
    auto* b = s.rxBuffer.data();
    std::copy(b + count, b + have, b);
    std::fill(b + (have - count), b + have, std::uint8_t(0));
    SetHeld(s, have - count);
}

void SkipToNextSync(SensorLink& s) {
    const int have = HeldBytes(s);
    if (have == 0) return;
    const auto* b = s.rxBuffer.data();
    DropHeld(s, int(std::find(b + 1, b + have, kSync) - b));
}

void DropAllHeld(SensorLink& s) {
    s.rxBuffer.fill(0);
    s.rxHeld = 0;
    s.rxCount = 0;
}

HeaderScan FindHeader(SensorLink& s, int* lineStatus, int* skipped, int* badHeaders) {
    int status = 0;
    for (;;) {
        int held = TakeIn(s, kHeaderSize, &status);
        if (status > 0) break;
        const auto* b = s.rxBuffer.data();
        if (held > 0 && b[0] != kSync) {
            const int to = int(std::find(b, b + held, kSync) - b);
            if (skipped) *skipped += to;
            DropHeld(s, to);
            continue;
        }
        if (held < kHeaderSize) break;
        std::uint16_t length = 0;
        std::uint8_t crc = 0;
        if (CheckHeaderBytes(b, &length, &crc) == 1) {
            s.dataLength = length;
            s.dataCrc = crc;
            if (lineStatus) *lineStatus |= status;
            return length <= kMaxPayload ? HeaderScan::Found : HeaderScan::TooLong;
        }
        const int before = held;
        if (badHeaders) ++*badHeaders;
        SkipToNextSync(s);
        if (skipped) *skipped += before - HeldBytes(s);
    }
    if (lineStatus) *lineStatus |= status;
    return HeaderScan::NeedMore;
}

bool TakePayload(SensorLink& s, int* lineStatus) {
    const int frameEnd = kHeaderSize + std::min<int>(s.dataLength, kMaxPayload);
    return TakeIn(s, frameEnd + kHeaderSize - 1, lineStatus) >= frameEnd;
}

} // namespace com232
