// The receive side of a link slot: bytes move from the slot's line into its frame assembler (the
// receive buffer), where frames are looked for. Used by the exchanges and by the recording loops.
#pragma once

#include "com232/FrameAssembler.h"
#include "com232/LinkState.h"

namespace com232 {

// Takes in what waits on the slot's line, as far as the receive buffer has room, without ever
// waiting. Errors the line reports meanwhile are added to *lineStatus. Returns the bytes held.
int TakeIn(SensorLink& s, int* lineStatus);

// Takes bytes in and skips those that cannot start a header, until a good header is at the start
// of the receive buffer or more bytes must come. On Found and TooLong the slot's dataLength and
// dataCrc are the header's. Stops at once when the line reports an error (*lineStatus > 0).
HeaderScan FindHeader(SensorLink& s, int* lineStatus, ScanCounts* counts = nullptr,
                      FrameHeader* header = nullptr);

// For the good header at the start: true when its whole payload is held.
bool TakePayload(SensorLink& s, int* lineStatus);

} // namespace com232
