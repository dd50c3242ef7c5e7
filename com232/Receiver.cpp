#include "com232/Receiver.h"

#include "com232/Transport.h"

#include <algorithm>

namespace com232 {

int TakeIn(SensorLink& s, int* lineStatus) {
    const Line& line = LineOf(s);
    FrameAssembler& rx = s.rxBuffer;
    // One look a call: what waits now is taken as far as there is room; what comes later is
    // taken by the next call.
    const int waiting = rx.full() ? 0 : line.available(s);
    if (waiting <= 0) return rx.count();
    const int errors = line.lineErrors(s);
    if (lineStatus && errors > 0) *lineStatus |= errors;
    const int n = line.read(s, rx.space().first(static_cast<std::size_t>(std::min(waiting, rx.room()))));
    if (n > 0) rx.added(n);
    return rx.count();
}

HeaderScan FindHeader(SensorLink& s, int* lineStatus, ScanCounts* counts, FrameHeader* header) {
    for (;;) {
        int status = 0;
        const int held = TakeIn(s, &status);
        if (lineStatus) *lineStatus |= status;
        if (status > 0) return HeaderScan::NeedMore;
        FrameHeader h;
        const HeaderScan scan = s.rxBuffer.findHeader(&h, counts);
        if (scan != HeaderScan::NeedMore) {
            s.dataLength = h.length;
            s.dataCrc = h.payloadCrc;
            if (header) *header = h;
            return scan;
        }
        // Only a buffer that was full can have left bytes waiting on the line.
        if (held < FrameAssembler::kCapacity) return scan;
    }
}

bool TakePayload(SensorLink& s, int* lineStatus) {
    const int frameEnd = kHeaderSize + std::min<int>(s.dataLength, kMaxPayload);
    return TakeIn(s, lineStatus) >= frameEnd;
}

} // namespace com232
