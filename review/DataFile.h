// Reading a recorded data file back: its header (sensor name, product parameters, column titles)
// and its data lines ("MM-DD-YYYY<TAB>HH:MM:SS<TAB>" and then each saved column and a TAB, CR LF).
// Plain text work over bytes in memory: no file system, no allocation per line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace review {

// The column titles the program writes for DATA1..DATA16 (the labels of the "Save DATAj to file"
// switches of the output file panel; a test holds the two together).
inline constexpr std::array<std::string_view, 16> kColumnTitles = {
    "CSX",   "CSY",    "CSI",    "Value 4", "Value 5", "Value 6", "delta E", "Int 8",
    "Int 9", "Int 10", "Int 11", "Int 12",  "Int 13",  "Int 14",  "Int 15",  "Int 16"};

// The values a review draws and counts, in this order: delta E (DATA7) and the three colour values
// (DATA1..DATA3).
inline constexpr int kSeries = 4;
inline constexpr std::array<int, kSeries> kSeriesData = {7, 1, 2, 3};

// Something wrong with a run's file: which file, which line (0: the file as a whole), what.
struct Problem {
    std::string file;
    std::uint64_t line = 0;
    std::string text;
};
// "<file>, line 12: <text>", or "<file>: <text>".
std::string ProblemText(const Problem& p);

// Where each DATA column stands among a line's fields (after the date and the time).
struct Layout {
    static constexpr int kMaxFields = 32; // more columns than the program can write
    int fields = 0;
    std::array<int, 16> fieldOfData{};         // DATAj (index j - 1) -> field, -1 when not in the file
    std::array<int, kMaxFields> dataOfField{}; // field -> DATAj, 0 for a column of unknown title
    std::array<int, kSeries> seriesField{};
    Layout() {
        fieldOfData.fill(-1);
        seriesField.fill(-1);
    }
    // Adds the next field: DATAj, or 0 for a column this program does not write. False when full.
    bool Add(int data);
    bool HasSeries(int s) const { return seriesField[std::size_t(s)] >= 0; }
    // The layout of a file that saved these DATA columns (ascending).
    static Layout Of(std::initializer_list<int> data);
};

struct Header {
    std::string sensorName;
    // "Parameter 1:<TAB>B17", "Parameter 6:<TAB>Shift = 2", as written (the run report prints the
    // same lines).
    std::vector<std::string> parameterLines;
    std::vector<std::string> titles;
    Layout layout;
    std::size_t dataOffset = 0;    // the first data line starts here
    std::uint64_t headerLines = 0; // the first data line is line headerLines + 1 of the file
};

enum class HeaderResult {
    Ok,
    Incomplete, // the bytes end inside the header (an empty file, or one just being made)
    NotOurs,    // no data file of this program
};

// Reads the header at the start of `bytes`. NotOurs and Incomplete give the reason in *problem
// (file left empty for the caller; line set). Titles this program does not write are problems too
// (their columns are not shown), appended to *notes, as is a file without any value a review shows.
HeaderResult ReadHeader(std::string_view bytes, Header* out, Problem* problem, std::vector<Problem>* notes);

// The values of one data line (without its line end) that a review draws: delta E and the colour
// values, NaN for a column the file does not have (and for a written "nan"). False when the line is
// damaged; *why (if given) then says how. Every field is checked: date, time, each value.
bool ParseLine(std::string_view line, const Layout& layout, double* series, std::string* why);

// The line that starts at `at` in `bytes`, parsed and checked as ParseLine does, in one pass over
// its bytes (each number read where it stands, the tab after it taken as its end): the scan's way.
// *next: where the next line starts. Returns 1 for a good line, 0 for a damaged one (*why, if given,
// says how), -1 when the bytes end inside the line (no line end yet: nothing is set but *next = at).
int ParseLineAt(std::string_view bytes, std::size_t at, const Layout& layout, double* series,
                std::size_t* next, std::string* why);

// The same without checking what is not drawn (the line was checked when the file was read): for
// parsing visible lines again while the view moves.
bool ParseSeries(std::string_view line, const Layout& layout, double* series);

// All of one line, for showing a reading and for exporting it.
struct Reading {
    std::string_view date, time;
    std::array<double, 16> value{}; // DATAj at j - 1; NaN when the file does not have it
};
bool ParseReading(std::string_view line, const Layout& layout, Reading* out);

// "MM-DD-YYYY" and "HH:MM:SS" as seconds since 1970-01-01 (civil, no time zone); false when either
// is not a date or a time. For ordering and distances only.
bool StampSeconds(std::string_view date, std::string_view time, long long* seconds);

// The bytes of the line starting at `at` without its line end (LF or CR LF), and where the next
// starts (bytes.size() when the line has no end: *complete false).
std::string_view LineAt(std::string_view bytes, std::size_t at, std::size_t* next, bool* complete);

} // namespace review
