// Reading data files back: the header and a table of good and damaged lines, through both the
// line parser and the scan's one-pass parser (which must agree line for line); the three-decimal
// shortcut against std::from_chars; the files as the program itself writes them.
#include "recording/OutputFormat.h"
#include "review/DataFile.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using review::Layout;

// Two parameter lines, an empty line and then the titles, each title closed by a tab. The five
// value titles after DATE and TIME are the columns that Demo() lays out.
const std::string kHeader =
    "\tData Monitoring Results \r\n\r\nSensor:\tLine 1\r\nParameter 1:\tB17\r\nParameter 6:\tShift "
    "= 2\r\n\r\nDATE\tTIME\tCSX\tCSY\tCSI\tdelta E\tInt 8\t\r\n";

// One row of the table. A good row must give all four series, since the test indexes them without
// a size check; a damaged row leaves them empty and gives a piece of the reason instead, searched
// for inside the full text.
struct LineCase {
    const char* name;
    std::string line; // without its line end
    bool good;
    std::vector<double> series; // delta E, CSX, CSY, CSI (NaN: none) for a good line
    const char* why;            // part of the reason for a damaged one
};

// NaN equals nothing, itself included, so the tests below look at std::isnan before they compare
// such a value.
double NaN() {
    return std::nan("");
}

// The layout of kHeader: DATA1, 2, 3, 7 and 8.
Layout Demo() {
    // The position in the list is the position in the line: DATA7 is the fourth value and DATA8
    // the fifth, hence "value 5 (Int 8)" in the reasons below.
    return Layout::Of({1, 2, 3, 7, 8});
}

// Each row goes through ParseLine first; its verdict, values and reason then serve as the
// reference for ParseLineAt, which gets the same text with each line end and finally with none.
TEST(ReviewDataFile, LinesGoodAndDamagedByTheTable) {
    // The series put delta E first, whatever its column. In the first row the values 20.100,
    // -9.990, 49.900, 0.132, -12 come out as {0.132, 20.1, -9.99, 49.9}. The Int 8 value has no
    // series: it is checked for its form and range, and a bad one still condemns the whole line.
    const std::vector<LineCase> cases = {
        {"a line as written",
         "03-25-2014\t14:07:09\t20.100\t-9.990\t49.900\t0.132\t-12\t",
         true,
         {0.132, 20.1, -9.99, 49.9},
         ""},
        {"nan where delta E was none",
         "03-25-2014\t14:07:09\t20.100\t9.990\t49.900\tnan\t7\t",
         true,
         {NaN(), 20.1, 9.99, 49.9},
         ""},
        {"negative zero",
         "12-31-1999\t23:59:60\t-0.000\t0.000\t100.000\t0.000\t-32768\t",
         true,
         {0.0, -0.0, 0.0, 100.0},
         ""},
        {"other decimals are numbers too",
         "03-25-2014\t14:07:09\t20.1\t9\t49.9001\t1e-3\t32767\t",
         true,
         {0.001, 20.1, 9.0, 49.9001},
         ""},
        // At the edges of the forms the program writes, where the scan's quick readers hand over to
        // the general ones.
        {"leading zeros and twelve-digit reals",
         "03-25-2014\t14:07:09\t000000000020.100\t123456789012.500\t-0000000000001.250\t099.999\t000007\t",
         true,
         {99.999, 20.1, 123456789012.5, -1.25},
         ""},
        {"16-bit integers at their ends",
         "03-25-2014\t14:07:09\t1.000\t2.000\t3.000\t4.000\t-32768\t",
         true,
         {4, 1, 2, 3},
         ""},
        {"an integer one beyond",
         "03-25-2014\t14:07:09\t1.000\t2.000\t3.000\t4.000\t-32769\t",
         false,
         {},
         "value 5 (Int 8)"},
        {"a minus sign alone",
         "03-25-2014\t14:07:09\t-\t2.000\t3.000\t4.000\t5\t",
         false,
         {},
         "value 1 (CSX)"},
        {"a point without decimals",
         "03-25-2014\t14:07:09\t1.\t2.000\t3.000\t4.000\t5\t",
         true,
         {4, 1, 2, 3},
         ""},
        {"empty", "", false, {}, "empty line"},
        {"no date", "garbage\t14:07:09\t20.100\t9.990\t49.900\t0.132\t-12\t", false, {}, "no date and time"},
        {"month 13",
         "13-25-2014\t14:07:09\t20.100\t9.990\t49.900\t0.132\t-12\t",
         false,
         {},
         "no date and time"},
        {"hour 24",
         "03-25-2014\t24:07:09\t20.100\t9.990\t49.900\t0.132\t-12\t",
         false,
         {},
         "no date and time"},
        {"a letter in a value",
         "03-25-2014\t14:07:09\t20.1x0\t9.990\t49.900\t0.132\t-12\t",
         false,
         {},
         "value 1 (CSX)"},
        {"a comma as decimal sign",
         "03-25-2014\t14:07:09\t20.100\t9,990\t49.900\t0.132\t-12\t",
         false,
         {},
         "value 2 (CSY)"},
        {"an empty value",
         "03-25-2014\t14:07:09\t20.100\t\t49.900\t0.132\t-12\t",
         false,
         {},
         "value 2 (CSY)"},
        {"a real where an integer belongs",
         "03-25-2014\t14:07:09\t20.100\t9.990\t49.900\t0.132\t-1.5\t",
         false,
         {},
         "value 5 (Int 8)"},
        {"an integer beyond 16 bits",
         "03-25-2014\t14:07:09\t20.100\t9.990\t49.900\t0.132\t32768\t",
         false,
         {},
         "from -32768 to 32767"},
        {"cut short", "03-25-2014\t14:07:09\t20.100\t9.99", false, {}, "cut short"},
        // The damage is said before the line's early end.
        {"a word where the line stops",
         "03-25-2014\t14:07:09\t20.100\tbroken",
         false,
         {},
         "value 2 (CSY), \"broken\""},
        {"no trailing tab",
         "03-25-2014\t14:07:09\t20.100\t9.990\t49.900\t0.132\t-12",
         false,
         {},
         "cut short"},
        {"one value too many",
         "03-25-2014\t14:07:09\t20.100\t9.990\t49.900\t0.132\t-12\t5\t",
         false,
         {},
         "more values"},
        {"a blank before a value",
         "03-25-2014\t14:07:09\t 20.100\t9.990\t49.900\t0.132\t-12\t",
         false,
         {},
         "value 1"},
        {"a plus sign", "03-25-2014\t14:07:09\t+20.100\t9.990\t49.900\t0.132\t-12\t", false, {}, "value 1"},
        {"two points", "03-25-2014\t14:07:09\t20.1.0\t9.990\t49.900\t0.132\t-12\t", false, {}, "value 1"},
        {"a control character",
         "03-25-2014\t14:07:09\t20.100\x1b\t9.990\t49.900\t0.132\t-12\t",
         false,
         {},
         "\\x1B"},
    };
    const Layout layout = Demo();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Left uninitialised, because the parser has to set every element itself, for a damaged
        // line too; the checks below read them all.
        double v[review::kSeries];
        std::string why;
        const bool ok = review::ParseLine(c.line, layout, v, &why);
        EXPECT_EQ(ok, c.good) << why;
        // The scan's parser: the same verdict, the same values, the next line found, with either line end.
        for (const char* end : {"\r\n", "\n"}) {
            // The text behind the line end shows that the parser stops at this line and does not
            // run on to the end of the buffer.
            const std::string bytes = c.line + end + "next";
            double w[review::kSeries];
            std::size_t next = 0;
            std::string why2;
            // ParseLineAt has three answers: 1 for a good line, 0 for a complete but damaged one,
            // -1 when no line end has been found yet.
            EXPECT_EQ(review::ParseLineAt(bytes, 0, layout, w, &next, &why2), c.good ? 1 : 0);
            // The position moves past a damaged line as well, or a scan would stay stuck on it.
            // For the empty line with "\r\n" it is 0 + 2 = 2.
            EXPECT_EQ(next, c.line.size() + std::strlen(end));
            // The reasons must match word for word, so that a line is described alike whichever
            // parser met it.
            EXPECT_EQ(why2, why);
            // The isnan half is needed because two NaNs never compare equal, and a column without
            // a value is NaN in both.
            for (int s = 0; s < review::kSeries; ++s)
                EXPECT_TRUE(v[s] == w[s] || (std::isnan(v[s]) && std::isnan(w[s]))) << s;
        }
        if (c.good) {
            for (int s = 0; s < review::kSeries; ++s) {
                const double want = c.series[std::size_t(s)];
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(v[s])) << s;
                else
                    EXPECT_EQ(v[s], want) << s;
            }
            // The comparison above takes 0.0 and -0.0 as equal, so the sign needs its own check.
            // Series 1 is CSX, which the "negative zero" row writes as -0.000.
            EXPECT_TRUE(std::signbit(v[1]) == std::signbit(c.series[1]));
        } else {
            // A part of the text is enough here, so the table does not depend on the full wording
            // of each reason.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            // A damaged line gives no value, not even those before the damage.
            for (int s = 0; s < review::kSeries; ++s)
                EXPECT_TRUE(std::isnan(v[s])) << s;
        }
        // Without its line end the line is not complete yet.
        std::size_t next = 99;
        double w[review::kSeries];
        // The line end decides, not the content: even a row with all its values gives -1, and the
        // empty row, damaged when "\r\n" follows, is merely unfinished here. The position must
        // come back as the start offset 0 in place of the 99 set before, so that the same line can
        // be read again once more bytes are there.
        EXPECT_EQ(review::ParseLineAt(c.line, 0, layout, w, &next, nullptr), -1);
        EXPECT_EQ(next, 0u);
    }
}

// The program's three decimals read as two integers give exactly std::from_chars' double.
TEST(ReviewDataFile, ThreeDecimalsReadAsFromCharsReadsThem) {
    // The fixed seed repeats the same numbers on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937_64 rng(3);
    // Counted in thousandths, this spans -10000.000 to 10000.000.
    std::uniform_int_distribution<long long> whole(-10000000, 10000000);
    // A single column, DATA1, whose value arrives in v[1]; v[0] is kept for delta E.
    const Layout layout = Layout::Of({1});
    for (int i = 0; i < 100000; ++i) {
        // The first 2000 rounds walk through every thousandth from -1.000 to 0.999, the rest are
        // drawn at random. The small negative values matter because in -0.005 the whole part is 0
        // and cannot carry the sign.
        const long long milli = i < 2000 ? i - 1000 : whole(rng);
        std::string text;
        recording::AppendFixed3(text, double(milli) / 1000.0);
        double want = 0;
        // The reference is read from the written text, not taken from the division, so both
        // readers start from the same characters and must agree to the last bit.
        std::from_chars(text.data(), text.data() + text.size(), want);
        double v[review::kSeries];
        ASSERT_TRUE(review::ParseLine("01-01-2020\t00:00:00\t" + text + "\t", layout, v, nullptr)) << text;
        ASSERT_EQ(v[1], want) << text;
        ASSERT_EQ(std::signbit(v[1]), std::signbit(want)) << text;
    }
}

// A round trip: the recording side writes a header and one data line, and the review side must
// find in them the texts, the column layout and the place where the data begins.
TEST(ReviewDataFile, HeaderAsTheProgramWritesIt) {
    recording::HeaderInfo info;
    info.sensorName = "Line 7";
    // Parameters 1 and 6 are on; the four between them must leave no line in the header.
    info.parameterEnabled = {true, false, false, false, false, true};
    info.runTexts = {"B17", "", "", "", "", "2"};
    // The first name belongs to parameter 6, whose line then reads "Shift = 2", while parameter 1
    // shows its text alone.
    info.parameterNames = {"Shift"};
    const std::array<std::string_view, 16> titles = {
        "CSX",   "CSY",    "CSI",    "Value 4", "Value 5", "Value 6", "delta E", "Int 8",
        "Int 9", "Int 10", "Int 11", "Int 12",  "Int 13",  "Int 14",  "Int 15",  "Int 16"};
    info.columnTitles = titles;
    // A usual choice, delta E alone, a choice with gaps and without delta E, and all sixteen
    // columns.
    for (const std::vector<int>& saved : std::vector<std::vector<int>>{
             {1, 2, 3, 7}, {7}, {1, 10, 14}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}) {
        // The same info serves every choice, so the columns of the previous one have to be cleared
        // first.
        info.saveColumn = {};
        for (int j : saved)
            info.saveColumn[std::size_t(j - 1)] = true;
        std::string bytes;
        recording::AppendHeader(bytes, info);
        // Taken before the data line is appended; this is the offset that ReadHeader has to
        // report.
        const std::size_t headerSize = bytes.size();
        // The reals fill DATA1 to DATA7 and the integers DATA8 to DATA16. The last real, 0.75, is
        // delta E; three decimals hold it exactly, so it can be compared for equality after the
        // round trip.
        const double reals[7] = {1.5, 2.25, 3, 4, 5, 6, 0.75};
        const std::int16_t ints[9] = {-1, 2, 3, 4, 5, 6, 7, 8, 9};
        recording::AppendDataLine(bytes, "03-25-2014", "14:07:09", info.saveColumn, reals, ints);
        review::Header h;
        review::Problem p;
        std::vector<review::Problem> notes;
        ASSERT_EQ(review::ReadHeader(bytes, &h, &p, &notes), review::HeaderResult::Ok) << p.text;
        EXPECT_EQ(h.sensorName, "Line 7");
        EXPECT_EQ(h.parameterLines,
                  (std::vector<std::string>{"Parameter 1:\tB17", "Parameter 6:\tShift = 2"}));
        EXPECT_EQ(h.dataOffset, headerSize);
        // The heading, an empty line, the sensor, two parameters, an empty line and the titles
        // make seven.
        EXPECT_EQ(h.headerLines, 7u);
        EXPECT_EQ(h.layout.fields, int(saved.size()));
        // Columns that were not saved must map to -1. For the choice {1, 10, 14}, DATA1 maps to
        // field 0, DATA10 to 1 and DATA14 to 2.
        for (int j = 1; j <= 16; ++j) {
            const auto at = std::find(saved.begin(), saved.end(), j);
            EXPECT_EQ(h.layout.fieldOfData[std::size_t(j - 1)],
                      at == saved.end() ? -1 : int(at - saved.begin()));
        }
        // Without delta E, a note says what cannot be shown.
        const bool deltaE = std::find(saved.begin(), saved.end(), 7) != saved.end();
        EXPECT_EQ(notes.empty(), deltaE);
        double v[review::kSeries];
        std::size_t next = 0;
        ASSERT_EQ(review::ParseLineAt(bytes, h.dataOffset, h.layout, v, &next, nullptr), 1);
        EXPECT_EQ(next, bytes.size());
        if (deltaE) {
            EXPECT_EQ(v[0], 0.75);
        }
    }
}

// Incomplete means that the bytes so far fit a header that may still be growing; NotOurs means
// that a line already contradicts the format, and the problem names that line.
TEST(ReviewDataFile, HeadersThatAreIncompleteOrNotOurs) {
    struct Case {
        const char* name;
        std::string bytes;
        review::HeaderResult result;
        std::uint64_t line;
        const char* why;
    };
    // The first 60 bytes of kHeader end within the parameter 1 line, after "B1". The binary row
    // passes its length of 10 because the text would otherwise end at its first zero byte, and its
    // literal is split so that the E is not read as another hex digit of \x7f.
    const std::vector<Case> cases = {
        {"0 bytes", "", review::HeaderResult::Incomplete, 0, "empty (0 bytes)"},
        {"first line being written", "\tData Monit", review::HeaderResult::Incomplete, 1,
         "inside its header"},
        {"cut before the titles", kHeader.substr(0, 60), review::HeaderResult::Incomplete, 0,
         "inside its header"},
        {"a spreadsheet's CSV", "Date,Time,L,a,b\r\n1,2,3,4,5\r\n", review::HeaderResult::NotOurs, 1,
         "line 1 is \"Date,Time"},
        {"a binary file",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         review::HeaderResult::NotOurs, 1, "no data file of KALORIX Monitoring"},
        {"no sensor line", "\tData Monitoring Results \r\n\r\nSensors\tA\r\n", review::HeaderResult::NotOurs,
         3, "\"Sensor:<TAB>\""},
        {"no title line", "\tData Monitoring Results \r\n\r\nSensor:\tA\r\n\r\nDAY\tTIME\t\r\n",
         review::HeaderResult::NotOurs, 5, "column titles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        review::Header h;
        review::Problem p;
        std::vector<review::Problem> notes;
        EXPECT_EQ(review::ReadHeader(c.bytes, &h, &p, &notes), c.result);
        // A 0 in the table means that the line number is not compared, except for the empty file,
        // where 0 is the expected number.
        if (c.line > 0 || c.bytes.empty()) {
            EXPECT_EQ(p.line, c.line);
        }
        EXPECT_NE(p.text.find(c.why), std::string::npos) << p.text;
    }
}

// Titles the program does not write: their columns are skipped (and said), the rest is read.
TEST(ReviewDataFile, UnknownColumnLayoutIsSaidAndTheKnownColumnsAreRead) {
    // The unknown title stands between two known ones, so delta E is read correctly only if the
    // skipped column still counts as a field of the line.
    const std::string bytes =
        "\tData Monitoring Results \r\n\r\nSensor:\tA\r\n\r\nDATE\tTIME\tCSX\tHue\tdelta E\t\r\n"
        "03-25-2014\t14:07:09\t20.100\t7.5\t0.250\t\r\n";
    review::Header h;
    review::Problem p;
    std::vector<review::Problem> notes;
    ASSERT_EQ(review::ReadHeader(bytes, &h, &p, &notes), review::HeaderResult::Ok);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, 5u);
    EXPECT_NE(notes[0].text.find("column 2, \"Hue\", is no column KALORIX Monitoring writes"),
              std::string::npos)
        << notes[0].text;
    double v[review::kSeries];
    std::size_t next = 0;
    ASSERT_EQ(review::ParseLineAt(bytes, h.dataOffset, h.layout, v, &next, nullptr), 1);
    // Taken from the third field, behind the skipped 7.5.
    EXPECT_EQ(v[0], 0.25);
    EXPECT_EQ(v[1], 20.1);
    // Series 2 is CSY, which this file has no column for.
    EXPECT_TRUE(std::isnan(v[2]));
}

TEST(ReviewDataFile, StampsAsSecondsAndTheWholeReading) {
    long long a = 0, b = 0;
    // The count starts at 1 January 1970, so the first second of that day is 0.
    ASSERT_TRUE(review::StampSeconds("01-01-1970", "00:00:00", &a));
    EXPECT_EQ(a, 0);
    ASSERT_TRUE(review::StampSeconds("03-01-2024", "00:00:00", &a));
    ASSERT_TRUE(review::StampSeconds("02-28-2024", "23:59:59", &b));
    EXPECT_EQ(a - b, 86400 + 1); // 2024 is a leap year: the 29th lies between
    EXPECT_FALSE(review::StampSeconds("02-30-20x4", "00:00:00", &a));

    review::Reading r;
    const Layout layout = Demo();
    // Unlike the series, a whole reading is indexed by DATA number less one: delta E is at 6 and
    // Int 8 at 7, and DATA4, absent from this layout, leaves NaN at 3.
    ASSERT_TRUE(
        review::ParseReading("03-25-2014\t14:07:09\t20.100\t-9.990\t49.900\t0.132\t-12\t", layout, &r));
    EXPECT_EQ(r.date, "03-25-2014");
    EXPECT_EQ(r.time, "14:07:09");
    EXPECT_EQ(r.value[0], 20.1);
    EXPECT_EQ(r.value[6], 0.132);
    EXPECT_EQ(r.value[7], -12.0);
    EXPECT_TRUE(std::isnan(r.value[3]));
}

} // namespace
