#include "recording/OutputFormat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace recording {

void AppendFixed3(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        // A double's 53-bit significand times 1000 needs at most 63 bits, so in an 80-bit long
        // double the product is exact, and rounding it to an integer (to nearest, ties to even, as
        // to_chars rounds the exact value) gives to_chars' digits at a fraction of its cost.
        if (std::fabs(value) < 1e15) {
            const long long thousandths = std::llrint(static_cast<long double>(value) * 1000.0L);
            unsigned long long magnitude = thousandths < 0
                                               ? 0ULL - static_cast<unsigned long long>(thousandths)
                                               : static_cast<unsigned long long>(thousandths);
            char buf[24];
            char* end = buf + sizeof buf;
            char* p = end;
            for (int d = 0; d < 3; ++d) {
                *--p = char('0' + magnitude % 10);
                magnitude /= 10;
            }
            *--p = '.';
            do {
                *--p = char('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            // A negative value that rounds to zero keeps its sign ("-0.000"), as to_chars writes it.
            if (std::signbit(value)) *--p = '-';
            out.append(p, end);
            return;
        }
    }
    char buf[400];
    // to_chars is exact and ignores the locale, unlike printf under a decimal-comma locale.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
}

void AppendHeader(std::string& out, const HeaderInfo& info) {
    out += "\tData Monitoring Results \r\n\r\nSensor:\t";
    out += info.sensorName;
    for (int k = 1; k <= kParameters; ++k) {
        if (!info.parameterEnabled[size_t(k - 1)]) continue;
        out += "\r\nParameter ";
        out += std::to_string(k);
        out += ":\t";
        if (k > 5) {
            out += info.parameterNames[size_t(k - 6)];
            out += " = ";
        }
        out += info.runTexts[size_t(k - 1)];
    }
    out += "\r\n\r\nDATE\tTIME\t";
    for (int j = 0; j < kColumns; ++j) {
        if (!info.saveColumn[size_t(j)]) continue;
        out += info.columnTitles[size_t(j)];
        out += '\t';
    }
    out += "\r\n";
}

void AppendDataLine(std::string& out, std::string_view date, std::string_view time,
                    const std::array<bool, kColumns>& saveColumn, const double* reals,
                    const std::int16_t* ints) {
    out += date;
    out += '\t';
    out += time;
    out += '\t';
    for (int j = 0; j < kColumns; ++j) {
        if (!saveColumn[size_t(j)]) continue;
        if (j < 7) {
            AppendFixed3(out, reals[j]);
        } else {
            char buf[8];
            auto r = std::to_chars(buf, buf + sizeof buf, int(ints[j - 7]));
            out.append(buf, r.ptr);
        }
        out += '\t';
    }
    out += "\r\n";
}

} // namespace recording
