// The bytes of an output data file: its header and its data lines. Plain 8-bit text, CR LF line
// ends, one TAB between fields; a title line and every data line end in a TAB before CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace recording {

inline constexpr int kParameters = 10;
inline constexpr int kColumns = 16;

struct HeaderInfo {
    std::string_view sensorName;
    std::array<bool, kParameters> parameterEnabled{};
    // Run texts: the values of parameters 1..10 for this run.
    std::array<std::string_view, kParameters> runTexts{};
    // The names of parameters 6..10.
    std::array<std::string_view, 5> parameterNames{};
    std::array<bool, kColumns> saveColumn{};
    // Column titles of DATA1..DATA16.
    std::array<std::string_view, kColumns> columnTitles{};
};

// Appends the header to `out`.
void AppendHeader(std::string& out, const HeaderInfo& info);

// Appends one data line: date, time, then each selected column. `reals` are DATA1..DATA7
// (written with three decimals), `ints` DATA8..DATA16 (signed 16-bit). Appending to a string
// with room allocates nothing.
void AppendDataLine(std::string& out, std::string_view date, std::string_view time,
                    const std::array<bool, kColumns>& saveColumn, const double* reals,
                    const std::int16_t* ints);

// A real value as written in the file: fixed point, three decimals, "." whatever the locale.
void AppendFixed3(std::string& out, double value);

} // namespace recording
