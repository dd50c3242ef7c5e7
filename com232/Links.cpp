#include "com232/Links.h"

#include "app/AppState.h"

namespace com232 {

void FillTxBuf(int order, int argument, unsigned int length) { FillTxBuf(app().frames, order, argument, length); }

int CheckHeaderCRC() {
    auto& links = app().links;
    if (links.currentSensor < 0 || links.currentSensor > 8) return -1;
    SensorLink& slot = links.slots[static_cast<std::size_t>(links.currentSensor)];
    return CheckHeaderBytes(slot.rxBuffer.data(), &slot.dataLength, &slot.dataCrc);
}

} // namespace com232
