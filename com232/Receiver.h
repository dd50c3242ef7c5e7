// The byte stream of a link slot as its receivers see it. Bytes taken from the line and not used
// yet lie at the start of the slot's receive buffer: rxCount of them on a TCP slot (put there by
// the slot's callback or taken in here), rxHeld of them on a serial slot (the rest waits in the
// port's input queue). A frame is looked for at the start; bytes that cannot start one are
// skipped up to the next sync byte, so a frame that follows garbage, a bad header or a bad
// payload is still found.
#pragma once

#include "com232/LinkState.h"

namespace com232 {

int HeldBytes(const SensorLink& s);

// Takes bytes from the line without ever waiting. TCP: whatever waits in the conversation, as
// much as the buffer has room for. Serial: from the input queue until `want` bytes are held, never
// more, so that the rest stays queued; the port's line status is added to *lineStatus, and rxCount
// is left at the bytes still queued. Returns the bytes held.
int TakeIn(SensorLink& s, int want, int* lineStatus);

// Drops the first `count` held bytes; the rest moves to the start, the place it leaves is zeroed.
void DropHeld(SensorLink& s, int count);
// Drops the first held byte and every byte before the next sync byte.
void SkipToNextSync(SensorLink& s);
// Drops everything held.
void DropAllHeld(SensorLink& s);

enum class HeaderScan {
    NeedMore, // no good header at the start yet: more bytes must come
    Found,    // a good header at the start; the slot's dataLength and dataCrc are its own
    TooLong,  // a header with good CRC at the start that announces more payload than fits
};

// Takes bytes in as needed and skips those that cannot start a header. `skipped` counts the bytes
// skipped, `badHeaders` the sync bytes among them whose 8 bytes failed the header check. Stops at
// once when the line reports an error (*lineStatus > 0).
HeaderScan FindHeader(SensorLink& s, int* lineStatus, int* skipped, int* badHeaders = nullptr);

// For the good header at the start: true when its whole payload is held. Bytes after the frame
// are taken in too where the line has them (a serial slot takes up to 7, enough to see whether a
// header starts there).
bool TakePayload(SensorLink& s, int* lineStatus);

} // namespace com232
