// The output file's bytes: header, title line and data lines.
#include "tests/common/DecimalComma.h"
#include "recording/OutputFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace recording;

// Index 5 of the flags and run texts is parameter 6, whose own name is at index 0 of the parameter
// names. It is written as "name = text", while parameter 1 has the text alone.
TEST(OutputFormat, TheWorkedExampleByteForByte) {
    HeaderInfo h;
    h.sensorName = "Line 1";
    h.parameterEnabled[0] = true;
    h.runTexts[0] = "B17";
    h.parameterEnabled[5] = true;
    h.parameterNames[0] = "Shift";
    h.runTexts[5] = "2";
    // A text whose parameter is not enabled must not produce a line.
    h.runTexts[1] = "not enabled";
    h.saveColumn[0] = true;
    // Columns 0 to 6 take the seven reals and the columns from 7 on take the integers, so column 7
    // shows the first integer, -12. Values of columns not saved are passed all the same and
    // skipped.
    h.saveColumn[7] = true;
    h.columnTitles[0] = "V1";
    h.columnTitles[7] = "N8";
    std::string out;
    AppendHeader(out, h);
    double reals[7] = {47.125, 1, 2, 3, 4, 5, 6};
    std::int16_t ints[9] = {-12, 1, 2, 3, 4, 5, 6, 7, 8};
    AppendDataLine(out, "03-25-2014", "14:07:09", h.saveColumn, reals, ints);
    EXPECT_EQ(out, "\tData Monitoring Results \r\n"
                   "\r\n"
                   "Sensor:\tLine 1\r\n"
                   "Parameter 1:\tB17\r\n"
                   "Parameter 6:\tShift = 2\r\n"
                   "\r\n"
                   "DATE\tTIME\tV1\tN8\t\r\n"
                   "03-25-2014\t14:07:09\t47.125\t-12\t\r\n");
}

// Date and time stay when no column is chosen, and each line still ends in a tab before its line
// end.
TEST(OutputFormat, NoColumnSelected) {
    HeaderInfo h;
    h.sensorName = "S";
    std::string out;
    AppendHeader(out, h);
    EXPECT_EQ(out, "\tData Monitoring Results \r\n\r\nSensor:\tS\r\n\r\nDATE\tTIME\t\r\n");
    // Both functions append to the string they get, so the header has to go before the data line
    // is compared alone.
    out.clear();
    double reals[7] = {};
    std::int16_t ints[9] = {};
    AppendDataLine(out, "12-31-2026", "23:59:59", h.saveColumn, reals, ints);
    EXPECT_EQ(out, "12-31-2026\t23:59:59\t\r\n");
}

// Rounding works on the exact binary value. 0.0625 is exactly 62.5 thousandths and goes to the
// even 62, 0.1875 is 187.5 and goes to 188. 0.0005 has no exact double; the nearest lies slightly
// above the half, so it becomes 0.001. A negative value that rounds to zero keeps its sign, and
// the overflowing product is infinity.
TEST(OutputFormat, ValuesAsWritten) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{12.5, "12.500"},
                 {-0.25, "-0.250"},
                 {0.0, "0.000"},
                 {1e6, "1000000.000"},
                 {-32768.0, "-32768.000"},
                 {0.0005, "0.001"},
                 {2.0004999, "2.000"},
                 {-1.0 / 65536, "-0.000"},
                 // exact halves of a thousandth go to the even neighbour
                 {0.0625, "0.062"},
                 {0.1875, "0.188"},
                 {-0.0625, "-0.062"},
                 {-0.0, "-0.000"},
                 {999999999999999.875, "999999999999999.875"},
                 {1e15, "1000000000000000.000"},
                 {-4503599627370495.5, "-4503599627370495.500"},
                 {1e300 * 1e300, "inf"}};
    {
        // A decimal-comma locale must not change the file.
        kxtest::DecimalComma comma(LC_NUMERIC);
        ASSERT_TRUE(comma.Set());
        for (const auto& c : cases) {
            std::string out;
            AppendFixed3(out, c.value);
            EXPECT_EQ(out, c.text) << c.value;
        }
    }

    std::array<bool, kColumns> all{};
    all.fill(true);
    double reals[7] = {1, 2, 3, 4, 5, 6, 7};
    // The integers are written as signed 16-bit numbers: the bit pattern FFFF appears as -1, and
    // both ends of the range are covered.
    std::int16_t ints[9] = {std::int16_t(0xFFFF), -32768, 32767, 0, 1, 2, 3, 4, 5};
    std::string out;
    AppendDataLine(out, "D", "T", all, reals, ints);
    EXPECT_EQ(
        out,
        "D\tT\t1.000\t2.000\t3.000\t4.000\t5.000\t6.000\t7.000\t-1\t-32768\t32767\t0\t1\t2\t3\t4\t5\t\r\n");
}

// The fast path must write what to_chars writes (the exact value rounded to three decimals) for
// every double: values of every size and sign, and halves of a thousandth.
TEST(OutputFormat, FastDecimalsEqualToCharsForEveryKindOfValue) {
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    auto expected = [](double v) {
        // The largest double has 309 digits before the point; with sign, point and three decimals
        // that makes 314 characters, so the buffer suffices.
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
        return std::string(buf, r.ptr);
    };
    int differing = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double v = 0.0;
        switch (i % 3) {
        case 0: // any bit pattern
            std::memcpy(&v, &bits, sizeof v);
            // NaN is left out, but infinities stay in and must match as well.
            if (std::isnan(v)) continue;
            break;
        case 1: // a sensor's range, on and next to halves of a thousandth
            // The first term runs from -500 to 500 in steps of 0.0005: a remainder of 1000001
            // gives 0.0005, a half. The top two bits add 0 to 3 times 2^-40, which leaves the
            // value on the step or moves it just above.
            v = (double(bits % 2000001) - 1000000.0) / 2000.0 + double(bits >> 62) * 0x1p-40;
            break;
        default: // every scale up to past the fast path's end
            // Shifting by 11 leaves 53 bits, which a double holds exactly; the exponent then
            // scales them down by up to 2^79.
            v = std::ldexp(double(bits >> 11), -int(bits % 80)) * ((bits & 1) ? -1.0 : 1.0);
        }
        std::string out;
        AppendFixed3(out, v);
        // The counter goes up only when the texts differ. The first five differences are printed
        // and the rest just counted, so a broken fast path does not flood the log.
        if (out != expected(v) && ++differing <= 5)
            ADD_FAILURE() << v << ": " << out << " instead of " << expected(v);
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
