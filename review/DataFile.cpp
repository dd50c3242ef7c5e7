/*
 * Reads the tab-separated data files of a run back into numbers, strictly enough to tell a damaged
 * line from a good one and to say what is wrong with it. ReadHeader comes first: it checks the
 * header and builds the Layout that ties each field of a line to a data column and a charted
 * series, which all the line readers need. ParseLineAt goes through a file quickly and hands
 * whatever it cannot take to ParseLine, which is slower and words the problem. The quick and the
 * general number readers must agree on every value.
 */
#include "review/DataFile.h"

#include "base/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace review {

namespace {

// Stands for "no value" in the series and readings.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kFirstLine = "\tData Monitoring Results ";
constexpr std::string_view kTitlesStart = "DATE\tTIME\t";
constexpr std::size_t kStampLength = 20; // "MM-DD-YYYY<TAB>HH:MM:SS<TAB>"
constexpr int kMaxFields = Layout::kMaxFields;

// A text from a file as a message shows it: control characters visible, cut after `max` bytes.
std::string Shown(std::string_view text, std::size_t max = 60) {
    // The cut is made on the bytes of the file, before control characters are made visible, so the
    // shown text can be longer than `max`.
    std::string out = "\"";
    AppendVisible(out, text.substr(0, max));
    if (text.size() > max) out += "...";
    out += '"';
    return out;
}

// Does not check the length: the caller makes sure that `s` has at least `at + n` characters.
bool Digits(std::string_view s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// For text that has passed Digits. Four digits at most are read here, so the int cannot overflow.
int Number(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// The length is tested first, because the tests after it index into the text. The day is held to 1
// to 31 whatever the month.
bool DateOk(std::string_view d) {
    if (d.size() != 10 || d[2] != '-' || d[5] != '-' || !Digits(d, 0, 2) || !Digits(d, 3, 2) ||
        !Digits(d, 6, 4))
        return false;
    const int month = Number(d, 0, 2), day = Number(d, 3, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Built like DateOk. A second of 60 is let through, as a leap second is written.
bool TimeOk(std::string_view t) {
    if (t.size() != 8 || t[2] != ':' || t[5] != ':' || !Digits(t, 0, 2) || !Digits(t, 3, 2) ||
        !Digits(t, 6, 2))
        return false;
    return Number(t, 0, 2) <= 23 && Number(t, 3, 2) <= 59 && Number(t, 6, 2) <= 60;
}

// A real value as the program writes it (three decimals), or "nan"/"inf" for a value that was
// none: the whole field, nothing else.
bool Real(std::string_view f, double* v);

// Read as an int, so that 40000 is seen to be out of range. The number has to fill the field:
// "12a" and "12 " fail.
bool Int16(std::string_view f, double* v) {
    int n = 0;
    if (f.empty()) return false;
    const auto r = std::from_chars(f.data(), f.data() + f.size(), n);
    if (r.ec != std::errc() || r.ptr != f.data() + f.size() || n < -32768 || n > 32767) return false;
    *v = double(n);
    return true;
}

// A real number at p: the program's three decimals read as two integers and divided, which gives
// the same double as reading the whole text (both are the double nearest to the number), only
// faster; any other form (more or fewer decimals, "nan", an exponent) is read as a whole.
std::from_chars_result ReadReal(const char* p, const char* end, double* v) {
    // The sign is taken off first and put back at the end; read with the whole part it would be
    // lost in "-0.500", where that part is 0.
    const bool negative = p < end && *p == '-';
    const char* q = p + (negative ? 1 : 0);
    std::uint64_t whole = 0, fraction = 0;
    const std::from_chars_result a = std::from_chars(q, end, whole);
    // Below 2^40 the number of thousandths stays under 2^53, so it is exact as a double and the
    // one division rounds to the nearest double. Larger numbers go to the general reader.
    if (a.ec == std::errc() && a.ptr != q && a.ptr < end && *a.ptr == '.' &&
        whole < (std::uint64_t(1) << 40)) {
        const std::from_chars_result b = std::from_chars(a.ptr + 1, end, fraction);
        // The point and three digits make 4 characters: "12.345" gives 12 and 345, then 12345 /
        // 1000. "12.34" gives 3 and is read as a whole below.
        if (b.ec == std::errc() && b.ptr - a.ptr == 4) {
            const double x = double(whole * 1000 + fraction) / 1000.0;
            *v = negative ? -x : x;
            return b;
        }
    }
    return std::from_chars(p, end, *v);
}

// The forms the program writes, and nothing else, ended by their tab: "-12.345<TAB>" and
// "-123<TAB>". `p` moves past the tab. False (p unmoved) for anything else, which the general readers
// above then take; where both read a field they give the same value.
inline bool IsDigit(char c) {
    // Characters below '0' wrap round to large values, so one comparison covers both ends of the
    // range.
    return static_cast<unsigned char>(c - '0') < 10;
}

// Takes sign, digits, point, three decimals and the tab in one pass. `*v` and `p` are set just
// before success, so after false the caller can start again from the same place.
bool WrittenReal(const char*& p, const char* end, double* v) {
    const char* q = p;
    const bool negative = q < end && *q == '-';
    q += negative ? 1 : 0;
    const char* const digits = q;
    std::uint64_t n = 0;
    while (q < end && IsDigit(*q) && q - digits < 12)
        n = n * 10 + std::uint64_t(*q++ - '0');
    // The test for 5 remaining characters stands before those that read q[0] to q[4]. The loop
    // stops after 12 digits, so a longer number meets a digit where the point should be and is
    // refused.
    if (q == digits || n >= (std::uint64_t(1) << 40) || end - q < 5 || q[0] != '.' || !IsDigit(q[1]) ||
        !IsDigit(q[2]) || !IsDigit(q[3]) || q[4] != '\t')
        return false;
    // "12.345" arrives here with n = 12 and becomes 12000 + 300 + 40 + 5 = 12345 thousandths.
    n = n * 1000 + std::uint64_t(q[1] - '0') * 100 + std::uint64_t(q[2] - '0') * 10 +
        std::uint64_t(q[3] - '0');
    const double x = double(n) / 1000.0;
    *v = negative ? -x : x;
    p = q + 5;
    return true;
}

// The whole-number counterpart of WrittenReal, with the same promise about `p` and `*v`.
bool WrittenInt16(const char*& p, const char* end, double* v) {
    const char* q = p;
    const bool negative = q < end && *q == '-';
    q += negative ? 1 : 0;
    const char* const digits = q;
    int n = 0;
    while (q < end && IsDigit(*q) && q - digits < 5)
        n = n * 10 + (*q++ - '0');
    // The limit applies to the digits without their sign: "-32768" passes and "32768" does not.
    // Five digits at most were read, so `n` has not overflowed.
    if (q == digits || q >= end || *q != '\t' || n > (negative ? 32768 : 32767)) return false;
    *v = double(negative ? -n : n);
    p = q + 1;
    return true;
}

// True for "nan" and "inf" as well; callers that need a finite number test for it themselves.
bool Real(std::string_view f, double* v) {
    if (f.empty()) return false;
    const auto r = ReadReal(f.data(), f.data() + f.size(), v);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// Field `k` (0-based, after date and time) of a line: the DATA column it holds (1..16), 0 for one
// this program does not write.
int DataOfField(const Layout& layout, int k) {
    return layout.dataOfField[std::size_t(k)];
}

} // namespace

// Gives the next field of a line its data column. A column this program does not know still takes
// up a field, so that those after it keep their places. False, with nothing changed, when the
// layout is full.
bool Layout::Add(int data) {
    if (fields == kMaxFields) return false;
    const int field = fields++;
    dataOfField[std::size_t(field)] = data;
    // Unknown columns are not entered in the reverse tables, so no lookup by data column or series
    // leads to them.
    if (data < 1 || data > 16) return true;
    fieldOfData[std::size_t(data - 1)] = field;
    for (int s = 0; s < kSeries; ++s)
        if (kSeriesData[std::size_t(s)] == data) seriesField[std::size_t(s)] = field;
    return true;
}

Layout Layout::Of(std::initializer_list<int> data) {
    Layout l;
    for (int j : data)
        l.Add(j);
    return l;
}

std::string ProblemText(const Problem& p) {
    std::string s = p.file;
    if (p.line > 0) s += (s.empty() ? "line " : ", line ") + std::to_string(p.line);
    if (!s.empty()) s += ": ";
    return s + p.text;
}

// The line at `at` without its line end. In "ab\r\ncd" the line at 0 is "ab" with `*next` 4; the
// one at 4 is "cd" with `*complete` false, because its line feed has not come yet.
std::string_view LineAt(std::string_view bytes, std::size_t at, std::size_t* next, bool* complete) {
    if (at >= bytes.size()) {
        *next = bytes.size();
        *complete = false;
        return {};
    }
    const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
    *complete = nl != nullptr;
    *next = nl ? end + 1 : bytes.size();
    // A CR is dropped just before a line feed. The test against `at` keeps an empty line from
    // looking back into the line before it.
    if (nl && end > at && bytes[end - 1] == '\r') --end;
    return bytes.substr(at, end - at);
}

// Expects the title, an empty line, the sensor, any parameters, an empty line and the column
// titles. Incomplete means the bytes end too early and more of them may help; NotOurs means they
// cannot. `*out` is fully filled on Ok alone, and `notes` gains remarks that do not stop the
// reading.
HeaderResult ReadHeader(std::string_view bytes, Header* out, Problem* problem, std::vector<Problem>* notes) {
    *out = Header();
    std::size_t at = 0;
    std::uint64_t lineNo = 0;
    // Accepts complete lines alone. On false neither `at` nor `lineNo` has moved, so `lineNo`
    // remains the number of the last line read.
    auto next = [&](std::string_view* line) {
        bool complete = false;
        std::size_t after = 0;
        *line = LineAt(bytes, at, &after, &complete);
        if (!complete) return false;
        at = after;
        ++lineNo;
        return true;
    };
    auto incomplete = [&](std::string_view what) {
        problem->line = bytes.empty() ? 0 : lineNo + 1;
        problem->text = bytes.empty() ? std::string("the file is empty (0 bytes)")
                                      : "the file ends inside its header, before " + std::string(what);
        return HeaderResult::Incomplete;
    };
    auto notOurs = [&](std::string_view line, std::string_view expected) {
        problem->line = lineNo;
        problem->text = "no data file of KALORIX Monitoring: line " + std::to_string(lineNo) + " is " +
                        Shown(line) + " where " + std::string(expected) + " belongs";
        return HeaderResult::NotOurs;
    };

    std::string_view line;
    if (!next(&line)) {
        // A file just being made has its first line in a moment; anything else is no data file.
        if (bytes.empty() || kFirstLine.substr(0, bytes.size()) == bytes) return incomplete("its first line");
        // The line was not complete, so `next` did not count it.
        ++lineNo;
        return notOurs(bytes.substr(0, 60), "the title \"<TAB>Data Monitoring Results\"");
    }
    // The title's trailing blank may have been lost to an editor: the rest is the mark.
    if (line != kFirstLine && line != kFirstLine.substr(0, kFirstLine.size() - 1))
        return notOurs(line, "the title \"<TAB>Data Monitoring Results\"");
    if (!next(&line)) return incomplete("the sensor's name");
    if (!line.empty()) return notOurs(line, "an empty line");
    if (!next(&line)) return incomplete("the sensor's name");
    if (line.substr(0, 8) != "Sensor:\t") return notOurs(line, "\"Sensor:<TAB>\" and the sensor's name");
    out->sensorName = std::string(line.substr(8));
    // Reads parameter lines up to the empty line that ends them; there may be none at all.
    for (;;) {
        if (!next(&line)) return incomplete("the column titles");
        if (line.empty()) break;
        if (line.substr(0, 10) != "Parameter " || line.find(":\t") == std::string_view::npos)
            return notOurs(line, "a product parameter or an empty line");
        out->parameterLines.emplace_back(line);
    }
    if (!next(&line)) return incomplete("the column titles");
    if (line.substr(0, kTitlesStart.size()) != kTitlesStart)
        return notOurs(line, "the column titles \"DATE<TAB>TIME<TAB>...\"");
    std::string_view titles = line.substr(kTitlesStart.size());
    Layout& layout = out->layout;
    int nextData = 0; // the program writes the columns in ascending order
    // One title per turn. A tab after the last title leaves nothing behind it and makes no extra
    // field.
    while (!titles.empty()) {
        const std::size_t tab = titles.find('\t');
        const std::string_view title = titles.substr(0, tab);
        titles = tab == std::string_view::npos ? std::string_view() : titles.substr(tab + 1);
        // Tested before Add, which therefore always has room here.
        if (layout.fields == kMaxFields) {
            problem->line = lineNo;
            problem->text = "more than " + std::to_string(kMaxFields) +
                            " column titles: no data file of KALORIX Monitoring";
            return HeaderResult::NotOurs;
        }
        const int field = layout.fields;
        out->titles.emplace_back(title);
        int data = 0;
        // The search goes on from the last column found: after column 3 it starts at column 4. A
        // repeated title or one out of order is thus not found and is treated like an unknown one.
        for (int j = nextData; j < 16; ++j)
            if (kColumnTitles[std::size_t(j)] == title) {
                data = j + 1;
                break;
            }
        // Added even when unknown, since its values still stand in every line and have to be
        // stepped over.
        layout.Add(data);
        if (data == 0) {
            notes->push_back({{},
                              lineNo,
                              "column " + std::to_string(field + 1) + ", " + Shown(title) +
                                  ", is no column KALORIX Monitoring writes (or not in its place); it is not "
                                  "shown"});
            continue;
        }
        nextData = data;
    }
    // Series 0 is delta E and 1 to 3 are the colour values. A file without them is still read,
    // with a note on what cannot be shown.
    if (!layout.HasSeries(0) && !layout.HasSeries(1) && !layout.HasSeries(2) && !layout.HasSeries(3))
        notes->push_back(
            {{},
             lineNo,
             "the file has neither delta E nor the colour values (\"delta E\", \"CSX\", \"CSY\", "
             "\"CSI\"): there is nothing to chart"});
    else if (!layout.HasSeries(0))
        notes->push_back({{},
                          lineNo,
                          "the file has no delta E column (\"delta E\" was not saved): delta E and its "
                          "statistics cannot be shown"});
    // The first reading starts at this byte, on line `headerLines` + 1.
    out->dataOffset = at;
    out->headerLines = lineNo;
    return HeaderResult::Ok;
}

// Checks the whole line, the columns that are not charted included, and on false puts the reason
// in `*why` unless that is null. `series` then holds NaN throughout.
bool ParseLine(std::string_view line, const Layout& layout, double* series, std::string* why) {
    for (int s = 0; s < kSeries; ++s)
        series[s] = kNaN;
    // A damaged line gives no value at all, not those read before the damage.
    auto damaged = [&](std::string text) {
        for (int s = 0; s < kSeries; ++s)
            series[s] = kNaN;
        if (why) *why = std::move(text);
        return false;
    };
    // The length comes first because of the indexing: the stamp takes up 20 characters with its
    // tabs at 10 and 19.
    if (line.size() < kStampLength || line[10] != '\t' || line[19] != '\t' || !DateOk(line.substr(0, 10)) ||
        !TimeOk(line.substr(11, 8))) {
        if (line.empty()) return damaged("an empty line among the readings");
        return damaged("no date and time (MM-DD-YYYY<TAB>HH:MM:SS) at its start: " + Shown(line));
    }
    std::size_t at = kStampLength;
    for (int k = 0; k < layout.fields; ++k) {
        const void* tab = std::memchr(line.data() + at, '\t', line.size() - at);
        // Without a tab the rest of the line is the last value there is: what is wrong with it is
        // said first, a line that merely stops early after.
        const std::size_t end = tab ? std::size_t(static_cast<const char*>(tab) - line.data()) : line.size();
        const std::string_view f = line.substr(at, end - at);
        const int data = DataOfField(layout, k);
        double v = 0;
        // Columns 1 to 7 hold real numbers and 8 to 16 whole ones of 16 bits. An unknown column
        // may hold either.
        const bool ok = data == 0 ? (Real(f, &v) || Int16(f, &v)) : data <= 7 ? Real(f, &v) : Int16(f, &v);
        // A line of five values that stops right after its third one is said to hold 3 of 5. If it
        // stops after the tab of the second, the field is empty and it holds 2.
        if (!tab && (ok || f.empty()))
            return damaged("it holds " + std::to_string(f.empty() ? k : k + 1) + " of the " +
                           std::to_string(layout.fields) +
                           " values the column titles name (cut short?): " + Shown(line));
        if (!ok)
            return damaged("value " + std::to_string(k + 1) + " (" +
                           (data == 0 ? std::string("column ") + std::to_string(k + 1)
                                      : std::string(kColumnTitles[std::size_t(data - 1)])) +
                           "), " + Shown(f, 20) + ", is no number" +
                           (data > 7 ? " from -32768 to 32767" : ""));
        for (int s = 0; s < kSeries; ++s)
            if (layout.seriesField[std::size_t(s)] == k) series[s] = std::isfinite(v) ? v : kNaN;
        // Both cases without a tab have returned above, so `end` is the place of a tab and `at` is
        // at most the length of the line.
        at = end + 1;
    }
    // The last value ends with a tab too, so a good line is used up exactly here.
    if (at != line.size())
        return damaged("it holds more values than the " + std::to_string(layout.fields) +
                       " the column titles name: " + Shown(line));
    return true;
}

// Returns 1 for a good line, 0 for a damaged one with `*why`, and -1 when the line has no line
// feed yet. It reads the fields straight from the bytes without looking for the end of the line
// first; at the first doubt it drops that work and has ParseLine judge the line from its start.
int ParseLineAt(std::string_view bytes, std::size_t at, const Layout& layout, double* series,
                std::size_t* next, std::string* why) {
    const char* const begin = bytes.data() + at;
    const char* const end = bytes.data() + bytes.size();
    const char* p = begin;
    bool fast = end - p >= std::ptrdiff_t(kStampLength) && p[10] == '\t' && p[19] == '\t' &&
                DateOk(std::string_view(p, 10)) && TimeOk(std::string_view(p + 11, 8));
    if (fast) {
        p += kStampLength;
        double v = 0;
        for (int k = 0; k < layout.fields && fast; ++k) {
            const int data = layout.dataOfField[std::size_t(k)];
            // The place of this field in `series`, or -1 if it is not charted. A series without a
            // column has a negative field number and never matches.
            const int slot = k == layout.seriesField[0]   ? 0
                             : k == layout.seriesField[1] ? 1
                             : k == layout.seriesField[2] ? 2
                             : k == layout.seriesField[3] ? 3
                                                          : -1;
            // The forms the program writes first; the general readers for anything else.
            if (data >= 1 && data <= 7 ? WrittenReal(p, end, &v) : data > 7 && WrittenInt16(p, end, &v)) {
                // WrittenReal and WrittenInt16 deliver finite numbers alone, so the test made
                // further down is not needed here.
                if (slot >= 0) series[slot] = v;
                continue;
            }
            std::from_chars_result r{};
            if (data >= 1 && data <= 7) {
                r = ReadReal(p, end, &v);
            } else {
                // For an unknown column "12.5" is read as 12 first; as the number does not stop at
                // a tab, it is read again as a real one.
                int n = 0;
                r = std::from_chars(p, end, n);
                // A column of unknown title may hold a real number too.
                if (data == 0 && r.ec == std::errc() && r.ptr < end && *r.ptr != '\t')
                    r = std::from_chars(p, end, v);
                else
                    v = double(n);
                if (data > 7 && (n < -32768 || n > 32767)) fast = false;
            }
            // The number ends at its tab: anything else there is damage (or the line's end).
            if (r.ec != std::errc() || r.ptr == p || r.ptr >= end || *r.ptr != '\t') {
                // Not yet a verdict: a form that is merely unusual can still pass ParseLine below.
                fast = false;
                break;
            }
            if (slot >= 0) series[slot] = std::isfinite(v) ? v : kNaN;
            p = r.ptr + 1;
        }
        // Right after the last tab there must be a line feed, alone or after a CR. More values, or
        // a line still being written, end the quick way.
        if (fast && p < end && *p == '\n') {
            *next = std::size_t(p + 1 - bytes.data());
        } else if (fast && end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            *next = std::size_t(p + 2 - bytes.data());
        } else {
            fast = false;
        }
    }
    if (fast) {
        // Unlike ParseLine, the loop did not clear `series` beforehand, so series without a column
        // get their NaN here.
        for (int s = 0; s < kSeries; ++s)
            if (layout.seriesField[std::size_t(s)] < 0) series[s] = kNaN;
        return 1;
    }
    // Not a good line: its end, and what is wrong with it.
    bool complete = false;
    const std::string_view line = LineAt(bytes, at, next, &complete);
    if (!complete) {
        *next = at;
        // `*next` stays at the start of the line, so the caller can try again once more bytes are
        // there. `series` may hold some values by then and means nothing.
        return -1;
    }
    return ParseLine(line, layout, series, why) ? 1 : 0;
}

// Reads no further than the last charted field and does not look at the date, the time or the
// other values, so true does not mean that the whole line is good. After false `series` may hold
// the values read before the bad one.
bool ParseSeries(std::string_view line, const Layout& layout, double* series) {
    for (int s = 0; s < kSeries; ++s)
        series[s] = kNaN;
    // Stays -1 without any charted column; the loop below then does not run and the result is NaN
    // throughout.
    int last = -1;
    for (int f : layout.seriesField)
        last = std::max(last, f);
    if (line.size() < kStampLength) return false;
    std::size_t at = kStampLength;
    for (int k = 0; k <= last; ++k) {
        const void* tab = std::memchr(line.data() + at, '\t', line.size() - at);
        if (!tab) return false;
        const std::size_t end = std::size_t(static_cast<const char*>(tab) - line.data());
        for (int s = 0; s < kSeries; ++s) {
            if (layout.seriesField[std::size_t(s)] != k) continue;
            double v = kNaN;
            // Real reads whole numbers as well, so it serves whichever column the series comes
            // from.
            if (!Real(line.substr(at, end - at), &v)) return false;
            series[s] = std::isfinite(v) ? v : kNaN;
        }
        at = end + 1;
    }
    return true;
}

// Fills in all known columns, not just the charted ones. ParseLine goes first, and the second pass
// relies on its verdict.
bool ParseReading(std::string_view line, const Layout& layout, Reading* out) {
    double series[kSeries];
    if (!ParseLine(line, layout, series, nullptr)) return false;
    out->date = line.substr(0, 10);
    out->time = line.substr(11, 8);
    out->value.fill(kNaN);
    std::size_t at = kStampLength;
    for (int k = 0; k < layout.fields; ++k) {
        // Finds a tab each time, as ParseLine has seen one after every field.
        const std::size_t end = line.find('\t', at);
        const int data = DataOfField(layout, k);
        if (data > 0) {
            double v = kNaN;
            const std::string_view f = line.substr(at, end - at);
            if (data <= 7 ? !Real(f, &v) : !Int16(f, &v)) v = kNaN;
            // Column 16 goes to value[15]; columns the file does not have keep their NaN. An "inf"
            // stays as it is here, while the series turn it into NaN.
            out->value[std::size_t(data - 1)] = v;
        }
        at = end + 1;
    }
    return true;
}

// Seconds since 01-01-1970 00:00:00, taking the stamp as it stands without any time zone:
// 01-02-1970 00:00:01 gives 86401. False when the date or time is malformed, with `*seconds`
// untouched.
bool StampSeconds(std::string_view date, std::string_view time, long long* seconds) {
    if (!DateOk(date) || !TimeOk(time)) return false;
    const long long month = Number(date, 0, 2), day = Number(date, 3, 2), year = Number(date, 6, 4);
    // Days from the civil date (proleptic Gregorian), then the time of day.
    const long long y = year - (month <= 2 ? 1 : 0);
    // The year is taken to begin in March, which puts the leap day at its end. January of year 0
    // gives y = -1, and the shift by 399 makes the division round down to era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Days since March 1st: that day gives 0, and February 29th gives 337 + 28 = 365.
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days; the subtraction moves day 0 to January 1st, 1970.
    const long long days = era * 146097 + doe - 719468;
    *seconds = ((days * 24 + Number(time, 0, 2)) * 60 + Number(time, 3, 2)) * 60 + Number(time, 6, 2);
    return true;
}

} // namespace review
