// The header check on a link slot's receive buffer.
#include "app/AppState.h"
#include "com232/Links.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkHeader, GoodHeaderIsKeptInTheSlotAndABadOneChangesNothing) {
    // The links are shared program state, so whatever an earlier test left in the slots is cleared
    // first.
    ResetAppState();
    com232::LinkState& links = com232::Links();
    // CheckHeaderCRC takes no argument; this index tells it which slot to read and fill.
    links.currentSensor = 3;
    auto& slot = links.slots[3];
    std::uint8_t header[8] = {0x55, 0x08, 0, 0, 0x30, 0x00, 0x5A, 0};
    header[7] = com232::crc8Update(header, 0, 7, com232::crc8Table.data());
    slot.rxBuffer.feed(header);
    EXPECT_EQ(com232::CheckHeaderCRC(), 1);
    EXPECT_EQ(slot.dataLength, 48);
    EXPECT_EQ(slot.dataCrc, 0x5A);

    header[4] = 0x10; // the CRC no longer fits
    // Without this the first header would still stand at the front of the buffer and be checked
    // again.
    slot.rxBuffer.clear();
    slot.rxBuffer.feed(header);
    EXPECT_EQ(com232::CheckHeaderCRC(), -1);
    // The rejected header announced 0x10 = 16 bytes, so a 48 here shows that its length was not
    // stored.
    EXPECT_EQ(slot.dataLength, 48);
    EXPECT_EQ(slot.dataCrc, 0x5A);
    EXPECT_EQ(links.slots[0].dataLength, 0) << "only the current slot is looked at";
}

} // namespace
