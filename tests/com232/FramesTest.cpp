// The frame protocol: CRC-8, order frames and the check of reply headers.
#include "com232/Frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace com232;

// Returns the 8 header bytes that FillTxBuf builds for a frame without payload, as a vector so
// that gtest can compare and print them.
std::vector<std::uint8_t> Built(int order, int argument) {
    FrameBuffers f;
    FillTxBuf(f, order, argument, 0);
    return {f.txBuffer.begin(), f.txBuffer.begin() + 8};
}

TEST(Frames, CrcTableAndKnownValues) {
    // The first eight table entries; a table made for another polynomial or bit order would
    // already differ here.
    const std::uint8_t start[] = {0, 94, 188, 226, 97, 63, 221, 131};
    EXPECT_EQ(0, std::memcmp(crc8Table.data(), start, sizeof start));
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc8Update(abc, 0, 3, crc8Table.data()), 0xDE);
    // No bytes leave the start value 0xAA unchanged, which is why the frames without payload below
    // carry 0xAA as their payload CRC.
    EXPECT_EQ(crc8Update(abc, 0, 0, crc8Table.data()), 0xAA);
    // The second argument is an offset into the data, and the third counts bytes from there; it is
    // not an end index.
    EXPECT_EQ(crc8Update(abc, 1, 2, crc8Table.data()), crc8Update(abc + 1, 0, 2, crc8Table.data()));
}

TEST(Frames, TheFourOrderFramesAreBitExact) {
    // Byte order: sync, order, argument low and high, length low and high, payload CRC, header
    // CRC. Going from argument 0 to 1 changes byte 2 and, through the CRC, the last byte from 0x9F
    // to 0x52.
    struct Case {
        int order, argument;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {ORDER_AUTOSEND, 0, {0x55, 0x1E, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x9F}},
        {ORDER_AUTOSEND, 1, {0x55, 0x1E, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x52}},
        {ORDER_CHECK_LINE, 0, {0x55, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x52}},
        {ORDER_READ_DATA, 0, {0x55, 0x08, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x76}},
    };
    for (const auto& c : cases) EXPECT_EQ(Built(c.order, c.argument), c.bytes) << c.order << "/" << c.argument;
}

TEST(Frames, OnlyTheLowBitsOfOrderArgumentAndLengthGoIn) {
    // The order keeps 8 bits and the argument 16, so 0x100 and 0x10000 both vanish and the two
    // frames are equal.
    EXPECT_EQ(Built(0x100 + ORDER_READ_DATA, 0x10000), Built(ORDER_READ_DATA, 0));
    FrameBuffers f;
    // The payload goes into txFrame behind the 8 header bytes, and before the call, because
    // FillTxBuf computes the payload CRC from it.
    f.txFrame[8] = 'x';
    FillTxBuf(f, 1, 0x1234, 1);
    EXPECT_EQ(f.txBuffer[2], 0x34);
    EXPECT_EQ(f.txBuffer[3], 0x12);
    EXPECT_EQ(f.txBuffer[4], 1);
    EXPECT_EQ(f.txBuffer[6], crc8Update(f.txFrame.data(), 8, 1, crc8Table.data()));
    EXPECT_EQ(f.txBuffer[8], 'x');
    std::uint16_t len = 0;
    std::uint8_t crc = 0;
    EXPECT_EQ(CheckHeaderBytes(f.txBuffer.data(), &len, &crc), 1) << "a built frame passes the check";
}

TEST(Frames, ReplyHeaderChecks) {
    auto header = [](std::uint8_t order, std::uint16_t length, std::uint8_t dataCrc) {
        std::vector<std::uint8_t> h = {0x55, order, 0, 0, std::uint8_t(length & 0xFF), std::uint8_t(length >> 8), dataCrc, 0};
        h[7] = crc8Update(h.data(), 0, 7, crc8Table.data());
        return h;
    };
    auto good48 = header(8, 48, 0x3C);
    auto wrongSync = good48;
    wrongSync[0] = 0x54;
    // Computed again after the sync byte was changed; otherwise the CRC would fail too, and the
    // case would not show that the sync byte is checked.
    wrongSync[7] = crc8Update(wrongSync.data(), 0, 7, crc8Table.data()); // CRC right, sync wrong
    auto wrongCrc = good48;
    wrongCrc[7] ^= 0x01;
    auto otherOrder = header(99, 0, 0xAA); // the reply's order and argument are not looked at
    otherOrder[2] = 0x77;
    otherOrder[7] = crc8Update(otherOrder.data(), 0, 7, crc8Table.data());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int result;
        std::uint16_t length;
        std::uint8_t dataCrc;
    } cases[] = {
        {"good, 48 bytes announced", good48, 1, 48, 0x3C},
        {"header only", header(30, 0, 0xAA), 1, 0, 0xAA},
        {"other order and argument", otherOrder, 1, 0, 0xAA},
        {"wrong sync byte", wrongSync, -1, 0xBEEF, 0xEE},
        {"wrong header CRC", wrongCrc, -1, 0xBEEF, 0xEE},
        {"all zero", std::vector<std::uint8_t>(8, 0), -1, 0xBEEF, 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no good case expects. If they are still there after a result of -1, a
        // rejected header has left the caller's length and CRC alone.
        std::uint16_t len = 0xBEEF;
        std::uint8_t crc = 0xEE;
        EXPECT_EQ(CheckHeaderBytes(c.bytes.data(), &len, &crc), c.result);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(crc, c.dataCrc);
    }
}

// The rule of a line-check text, the same wherever it is shown or logged: it ends at the first
// zero byte; every control character (0x00-0x1F, 0x7F, 0x80-0x9F) stands as "\x" and two
// upper-case hex digits; other Latin-1 characters and the backslash stay; at most 255
// characters, and a cut never splits a "\xHH".
TEST(Frames, LineCheckTextShowsControlCharactersAndKeepsTo255Characters) {
    // An escape takes 4 characters. 253 + 4 would be 257, so it is left out and the text ends
    // there, even though two of the L's behind it would still fit; 251 + 4 is exactly 255 and
    // stays.
    const std::string L253(253, 'L'), L251(251, 'L');
    // Payloads with a zero byte are given with their length, since a plain literal would end at
    // the zero. The DEL case is split into several literals because a \x escape takes in all hex
    // digits that follow: "\x7FB" would be read as one number.
    const struct {
        const char* name;
        std::string payload;
        std::string shown;
    } cases[] = {
        {"plain, zero-terminated", std::string("KX-7 SN 4711\0", 13), "KX-7 SN 4711"},
        {"tab", "A\tB", "A\\x09B"},
        {"escape sequences", "\x1B[2J\x1B[31mRED\x1B[0m", "\\x1B[2J\\x1B[31mRED\\x1B[0m"},
        {"carriage return", "LINE\r", "LINE\\x0D"},
        {"line feed", "ONE\nTWO", "ONE\\x0ATWO"},
        {"ends at the zero byte", std::string("ABC\0\x1B[2J", 8), "ABC"},
        {"300 characters", std::string(300, 'L'), std::string(255, 'L')},
        {"escape that does not fit whole is left out", L253 + "\x1B" + "LLLL", L253},
        {"escape that just fits", L251 + "\x1B" + "LLLL", L251 + "\\x1B"},
        {"only control characters", std::string(100, '\x01'),
         [] {
             std::string s;
             // 63 escapes of 4 characters make 252; a 64th would need 256.
             for (int i = 0; i < 63; ++i)
                 s += "\\x01";
             return s;
         }()},
        {"Latin-1 letters stay", "Farbmessger\xE4t \xB5 \xFF", "Farbmessger\xE4t \xB5 \xFF"},
        {"DEL and C1 controls",
         "A\x7F"
         "B\x9B"
         "2J\x80\x9F\xA0",
         "A\\x7FB\\x9B2J\\x80\\x9F\xA0"},
        {"backslash stays", "C:\\data\\x", "C:\\data\\x"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Data and size are passed separately, so the function sees the zero byte and what follows
        // it, and has to stop there by itself.
        const std::string text =
            LineCheckText(reinterpret_cast<const std::uint8_t*>(c.payload.data()), c.payload.size());
        EXPECT_EQ(text, c.shown);
        EXPECT_LE(text.size(), 255u);
    }
}

} // namespace
