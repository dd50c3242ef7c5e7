// Link operations on the slot named by `currentSensor`.
#pragma once

namespace com232 {

// Builds an order frame into the application's transmit buffer.
void FillTxBuf(int order, int argument, unsigned int length);

// 1 if the 8 header bytes at the start of the current slot's receive buffer are good; then the
// slot's dataLength and dataCrc hold the header's. -1 (and nothing changed) otherwise.
int CheckHeaderCRC();

} // namespace com232
