/*
 * Checks reading, writing and lookup in config/Ini.h against literal bytes, fixture files and
 * round trips. NewIni and Parse give a test its own handle, and the value getters report 1 for
 * found, 0 for missing and a negative number for an error. GoldenObject and the fixture golden.cfg
 * are a pair: one test compares the object's bytes with the file, another reads the file back, and
 * a third writes the object to disk and compares again. Tests that touch the disk use the IniFiles
 * fixture and compare its directory listing exactly where a leftover temporary file would matter.
 */
#include "tests/common/DecimalComma.h"
#include "config/Ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h> // mkdtemp

#if defined(__linux__)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace config;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr own the handle, so a test that leaves early through a failed ASSERT still
// disposes of it. The unique_ptr does not call the deleter on null; disposing of null is tested
// directly in NullHandleIsAnError.
struct IniDeleter {
    void operator()(IniText ini) const { Ini_Dispose(ini); }
};
using Ini = std::unique_ptr<IniObject, IniDeleter>;

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A null object is therefore reported here but still handed to the
// caller.
Ini NewIni() {
    Ini ini(Ini_New(0));
    EXPECT_NE(ini, nullptr);
    return ini;
}

// Expects 0 for malformed text too: the reader skips lines it cannot use and does not report them,
// so a test notices them through the values that are missing afterwards.
Ini Parse(std::string_view bytes) {
    Ini ini = NewIni();
    EXPECT_EQ(Ini_ReadFromBytes(ini.get(), bytes), 0);
    return ini;
}

// Binary mode keeps CR and LF as they stand in the file. A file that cannot be opened gives an
// empty string, so a comparison of two files should first make sure that one of them is not empty.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode, so that the line ends chosen by the test reach the disk unchanged. The stream is
// flushed and closed when the function returns, and the file can be read straight afterwards.
void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path Fixture(const char* name) {
    return fs::path(KX_FIXTURES) / "ini" / name;
}

// The output starts as "sentinel" so that a getter which leaves it untouched is not mistaken for
// one that sets it to the empty text. The size of 100000 is above the longest value looked up
// here, 20001 characters, so nothing is cut by it.
std::string GetText(IniText ini, std::string_view section, std::string_view tag, int* result = nullptr) {
    std::string out = "sentinel";
    const int r = Ini_GetStringIntoBuffer(ini, section, tag, out, 100000);
    if (result != nullptr) *result = r;
    return out;
}

class IniFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A directory of its own: runs of the suite in parallel never share a file.
        std::string tmpl = (fs::temp_directory_path() / "kx-ini-XXXXXX").string();
        // mkdtemp replaces the six X's in place and creates the directory, which is why it gets
        // the string's own writable buffer and why dir_ is assigned after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
        dir_ = tmpl;
    }
    // Runs even when SetUp failed; dir_ is then empty and there is nothing to remove.
    void TearDown() override {
        // The overload with an error code does not throw, so a directory that cannot be deleted
        // does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Names of the entries directly in dir_, without their paths and without descending into
    // subdirectories.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives the entries in no specified order; sorting makes the result
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// Every escape, an empty text, a value that is split, one of exactly 80, a split inside an escape,
// a replaced item, and the integer and "%.16g" renderings.
Ini GoldenObject() {
    // Whatever is put here must match golden.cfg byte for byte, so a change to an item, its order
    // or its value also needs the fixture and the tables in ReadsEveryValueBack changed.
    Ini ini = NewIni();
    IniText h = ini.get();
    const std::string eighty =
        "01234567890123456789012345678901234567890123456789012345678901234567890123456789";
    EXPECT_EQ(Ini_PutString(h, "GENERAL INFO", "FILE TYPE:", "Panel Settings"), 0);
    // The sv suffix keeps the embedded NUL and what follows it; a plain literal would end at the
    // NUL. The letter after each hexadecimal escape is not a hex digit, so it ends the escape:
    // \x01g is byte 1 followed by g.
    EXPECT_EQ(Ini_PutString(h, "Texts", "Escapes", "a\tb\nc\rd\"e\\f\x01g\x7fh\x1fi\0j\xe9\xff"sv), 0);
    // Put early and overwritten below, so the file must show the new text at this place, between
    // Escapes and Empty, and not at the end of the section.
    EXPECT_EQ(Ini_PutString(h, "Texts", "Replaced", "old"), 0);
    EXPECT_EQ(Ini_PutString(h, "Texts", "Empty", ""), 0);
    // 81 characters, one more than fits in a piece, so the value is written as two pieces; the
    // next item, with exactly 80, stays whole.
    EXPECT_EQ(Ini_PutString(h, "Texts", "Long", eighty + "X"), 0);
    EXPECT_EQ(Ini_PutString(h, "Texts", "Exact", eighty), 0);
    // Escaped, the quote becomes a backslash and a quote. The 79 letters and the backslash fill
    // the first 80 characters, so the cut falls between the backslash and the quote it belongs to.
    EXPECT_EQ(Ini_PutString(h, "Texts", "Cut Escape", std::string(79, 'a') + "\""), 0);
    EXPECT_EQ(Ini_PutString(h, "Texts", "Spaces", "  padded  "), 0);
    // Names are compared without regard to case and outer blanks, so this hits the existing
    // section and item and does not create a second "Texts".
    EXPECT_EQ(Ini_PutString(h, " texts ", "REPLACED", "new"), 0);
    EXPECT_EQ(Ini_PutInt(h, "Numbers", "Positive", 42), 0);
    EXPECT_EQ(Ini_PutInt(h, "Numbers", "Negative", -5), 0);
    EXPECT_EQ(Ini_PutInt(h, "Numbers", "Min", std::numeric_limits<std::int32_t>::min()), 0);
    EXPECT_EQ(Ini_PutInt(h, "Numbers", "Max", std::numeric_limits<std::int32_t>::max()), 0);
    // The sum is 0.30000000000000004 with 17 digits; with 16 it is rounded to 0.3.
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Sum", 0.1 + 0.2), 0);
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "One", 1.0), 0);
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Tenth", 0.1), 0);
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Negative Half", -2.5), 0);
    // "%.16g" changes to exponent form when the decimal exponent reaches 16, so this is written as
    // 1e+16, while 1e15 below is still written out in full.
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Big", 1e16), 0);
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Fixed", 1e15), 0);
    // The other end of the fixed notation: an exponent below -4 gives the form 1e-05.
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Small", 0.00001), 0);
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Third", 1.0 / 3.0), 0);
    // The exponent is 17, and the digits 1.23456789012345678 are rounded to 16, giving
    // 1.234567890123457e+17. The read test therefore expects 123456789012345700.
    EXPECT_EQ(Ini_PutDouble(h, "Numbers", "Rounded", 123456789012345678.0), 0);
    return ini;
}

} // namespace

TEST(IniGolden, WritesTheExpectedBytes) {
    const Ini ini = GoldenObject();
    const std::string expected = FileBytes(Fixture("golden.cfg"));
    // A missing fixture reads as an empty string; stopping here reports that, instead of a
    // confusing difference between the bytes.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), expected);
}

TEST(IniGolden, ReadsEveryValueBack) {
    const Ini ini = NewIni();
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), Fixture("golden.cfg").string()), 0);
    IniText h = ini.get();
    const std::string eighty =
        "01234567890123456789012345678901234567890123456789012345678901234567890123456789";
    const struct {
        const char* section;
        const char* tag;
        // A std::string and not a char pointer, because the text of "Escapes" holds a NUL and
        // would otherwise be compared only up to it.
        std::string text;
    } texts[] = {
        {"GENERAL INFO", "FILE TYPE:", "Panel Settings"},
        {"Texts", "Escapes", std::string("a\tb\nc\rd\"e\\f\x01g\x7fh\x1fi\0j\xe9\xff"sv)},
        {"Texts", "Replaced", "new"},
        {"Texts", "Empty", ""},
        {"Texts", "Long", eighty + "X"},
        {"Texts", "Exact", eighty},
        {"Texts", "Cut Escape", std::string(79, 'a') + "\""},
        {"Texts", "Spaces", "  padded  "},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.tag);
        int result = 0;
        EXPECT_EQ(GetText(h, t.section, t.tag, &result), t.text);
        EXPECT_EQ(result, 1);
    }
    const struct {
        const char* tag;
        std::int32_t value;
    } ints[] = {{"Positive", 42}, {"Negative", -5}, {"Min", INT32_MIN}, {"Max", INT32_MAX}};
    for (const auto& t : ints) {
        std::int32_t value = 0;
        EXPECT_EQ(Ini_GetInt(h, "Numbers", t.tag, value), 1) << t.tag;
        EXPECT_EQ(value, t.value) << t.tag;
    }
    const struct {
        const char* tag;
        double value;
    } doubles[] = {{"Sum", 0.3},
                   {"One", 1.0},
                   {"Tenth", 0.1},
                   {"Negative Half", -2.5},
                   {"Big", 1e16},
                   {"Fixed", 1e15},
                   {"Small", 0.00001},
                   {"Third", 1.0 / 3.0},
                   {"Rounded", 123456789012345700.0}};
    // The comparison is exact, without a tolerance. It holds for a third as well:
    // 0.3333333333333333, with its 16 digits, is nearest to the same double as 1.0 / 3.0.
    for (const auto& t : doubles) {
        double value = 0;
        EXPECT_EQ(Ini_GetDouble(h, "Numbers", t.tag, value), 1) << t.tag;
        EXPECT_EQ(value, t.value) << t.tag;
    }
    // 0.1 + 0.2 needs 17 digits; the file holds 16, so it comes back as 0.3, not as what was put.
    double sum = 0;
    Ini_GetDouble(h, "Numbers", "Sum", sum);
    EXPECT_NE(sum, 0.1 + 0.2);
    // The pieces of split values are not items of their own.
    EXPECT_EQ(GetText(h, "Texts", "Long Line0001"), "");
}

TEST_F(IniFiles, WritingTwiceGivesIdenticalBytesEndingInAnEmptyLine) {
    const Ini ini = GoldenObject();
    const fs::path target = dir_ / "Settings.cfg";
    ASSERT_EQ(Ini_WriteToFile(ini.get(), target.string()), 0);
    const std::string first = FileBytes(target);
    // The first write created the file; this one meets an existing target, so replacing a file is
    // covered too.
    ASSERT_EQ(Ini_WriteToFile(ini.get(), target.string()), 0);
    EXPECT_EQ(FileBytes(target), first);
    EXPECT_EQ(first, FileBytes(Fixture("golden.cfg")));
    EXPECT_TRUE(first.ends_with("\r\n\r\n"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"Settings.cfg"}); // no temporary file left behind
}

TEST(IniWrite, LayoutOfSectionsAndEmptyObject) {
    // The temporary object lives until the end of the whole expression, so the handle is still
    // valid while the bytes are made.
    EXPECT_EQ(Ini_WriteToBytes(NewIni().get()), "");
    const Ini ini = NewIni();
    Ini_PutInt(ini.get(), "A", "x", 1);
    Ini_PutInt(ini.get(), "B", "y", 2);
    Ini_PutInt(ini.get(), "a", "z", 3); // goes into the existing section, whatever the case
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), "[A]\r\nx = 1\r\nz = 3\r\n\r\n[B]\r\ny = 2\r\n\r\n");
}

TEST(IniWrite, DoublesMatchPrintfAndIgnoreTheLocale) {
    // Rendering must not follow a locale with a decimal comma, which the GUI toolkit may switch on.
    kxtest::DecimalComma comma;
    // Without a locale that has a decimal comma the test would prove nothing, so it stops here and
    // does not pass by accident.
    ASSERT_TRUE(comma.Set());
    // Chosen for the edges: both sides of the switch to exponent form, the smallest and largest
    // doubles, negative zero, and 2^53 + 1, which a double cannot hold and which is already
    // rounded to 9007199254740992 in this table.
    const double values[] = {0.1 + 0.2,
                             1e16,
                             1e15,
                             1e-5,
                             1e-4,
                             5e-324,
                             1.7976931348623157e308,
                             -0.0,
                             123.456,
                             1e100,
                             0.5,
                             -1.0,
                             9007199254740993.0,
                             2.5e-310};
    for (double v : values) {
        // snprintf and strtod follow the process-wide locale, so the reference text and its value
        // are made under "C". The comma locale is set again before the code under test runs; in
        // the other order the reference itself would hold a comma.
        std::setlocale(LC_ALL, "C");
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.16g", v);
        const double expectedBack = std::strtod(expected, nullptr);
        ASSERT_TRUE(comma.Set());
        const Ini ini = NewIni();
        ASSERT_EQ(Ini_PutDouble(ini.get(), "S", "v", v), 0);
        EXPECT_EQ(GetText(ini.get(), "S", "v"), expected);
        double back = 0;
        const int result = Ini_GetDouble(ini.get(), "S", "v", back);
        // Happens for 1.7976931348623157e308, which 16 digits turn into 1.797693134862316e+308.
        // That lies above the largest double, so strtod gives infinity and the getter must report
        // an error.
        if (std::isinf(expectedBack)) {
            // 16 digits round the largest doubles up past the range: they do not read back.
            EXPECT_LT(result, 0) << expected;
        } else {
            EXPECT_EQ(result, 1) << expected;
            // Negative and positive zero compare equal, so the sign of -0.0 is checked by the text
            // comparison above and not here.
            EXPECT_EQ(back, expectedBack) << expected;
        }
    }
}

// Goes through the written bytes, so writer and reader must agree on the spelling of infinity; the
// reader takes "Inf" in either case and with a sign, but refuses "infinity".
TEST(IniWrite, InfinityIsWrittenSoThatItReadsBack) {
    const Ini ini = NewIni();
    Ini_PutDouble(ini.get(), "S", "plus", std::numeric_limits<double>::infinity());
    Ini_PutDouble(ini.get(), "S", "minus", -std::numeric_limits<double>::infinity());
    Ini_PutDouble(ini.get(), "S", "nan", std::numeric_limits<double>::quiet_NaN());
    const Ini back = Parse(Ini_WriteToBytes(ini.get()));
    double value = 0;
    EXPECT_EQ(Ini_GetDouble(back.get(), "S", "plus", value), 1);
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Ini_GetDouble(back.get(), "S", "minus", value), 1);
    EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
    // A negative result, not 0: the item was written and is found, but its text is refused as a
    // number.
    EXPECT_LT(Ini_GetDouble(back.get(), "S", "nan", value), 0);
}

TEST(IniPut, ReplacesEveryItemOfTheTagInPlaceOfTheFirst) {
    // Three items count as "A": the values 1, 3 and 5, as case and blanks do not matter. The put
    // below changes the first and removes the other two, so no old duplicate can show up later.
    const Ini ini = Parse("[S]\r\nA = 1\r\nb = 2\r\na = 3\r\nC = 4\r\n A = 5\r\n");
    ASSERT_EQ(Ini_PutInt(ini.get(), "s", " A ", 9), 0);
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), "[S]\r\nA = 9\r\nb = 2\r\nC = 4\r\n\r\n");
    ASSERT_EQ(Ini_PutString(ini.get(), "S", "d", "new"), 0);
    // The item stays in second place but takes the spelling of the put, so "b" becomes "B"; the
    // new tag "d" was added at the end of the section.
    ASSERT_EQ(Ini_PutInt(ini.get(), "S", "B", 7), 0);
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), "[S]\r\nA = 9\r\nB = 7\r\nC = 4\r\nd = \"new\"\r\n\r\n");
}

TEST(IniPut, PutsIntoTheFirstOfTwoSectionsOfTheSameName) {
    const Ini ini = Parse("[S]\r\nA = 1\r\n[s]\r\nA = 2\r\n");
    // A lookup stops at the first section of a name. An item put into the second "[s]" could not
    // be read back.
    ASSERT_EQ(Ini_PutInt(ini.get(), "S", "B", 3), 0);
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), "[S]\r\nA = 1\r\nB = 3\r\n\r\n[s]\r\nA = 2\r\n\r\n");
}

TEST(IniPut, RefusesNamesTheReaderWouldNotGiveBack) {
    // One character over the 80 of a piece, so this value would have to be split. Splitting adds "
    // Line0001" and so on to the tag, and the reader takes the part before the first " Line" as
    // the name: "My Line" would turn into "My".
    const std::string longText(81, 'x');
    // The reader cuts lines at 1024 characters. The opening bracket and 1023 letters use them up,
    // so the closing bracket would be lost and the section not recognised; with 1022 letters,
    // tried below, both brackets fit.
    const std::string tooLongName(1023, 's');
    // Each row would be misread if it were written: "=" splits tag from value at its first
    // occurrence, "[" starts a section line, ";" a comment, CR, LF and NUL end the line, and a tag
    // ending in " Line" and digits is taken for a piece of a split value.
    const struct {
        std::string_view section;
        std::string_view tag;
        std::string_view text;
    } refused[] = {
        {"", "t", "v"},           {"   ", "t", "v"},          {"S", "", "v"},     {"S", " \t ", "v"},
        {"S", "a=b", "v"},        {"S", "[t]", "v"},          {"S", ";t", "v"},   {"S", "a\nb", "v"},
        {"S", "a\rb", "v"},       {"S", "a\0b"sv, "v"},       {"S\nT", "t", "v"}, {"S", "Name Line0001", "v"},
        {"S", "Name Line7", "v"}, {"S", "My Line", longText}, // would come back under the tag "My"
        {tooLongName, "t", "v"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.section.substr(0, 10)) + "/" + std::string(r.tag));
        // A fresh object for each row, so the empty output below shows that a refused put leaves
        // nothing behind, not even the header of a new section.
        const Ini ini = NewIni();
        EXPECT_LT(Ini_PutString(ini.get(), r.section, r.tag, r.text), 0);
        EXPECT_EQ(Ini_WriteToBytes(ini.get()), "");
    }
    // Near misses that are fine.
    const Ini ini = NewIni();
    // Both names look risky but are not: a section name runs to the last bracket of its line, and
    // " Line" in a tag does harm only when the value is long enough to be split.
    EXPECT_EQ(Ini_PutString(ini.get(), "a]b", "My Line", "short"), 0);
    // No blank stands before "Line", so the reader does not see a numbered piece here.
    EXPECT_EQ(Ini_PutString(ini.get(), "a]b", "Line0001", "v"), 0);
    EXPECT_EQ(Ini_PutString(ini.get(), std::string(1022, 's'), "t", "v"), 0);
    const Ini back = Parse(Ini_WriteToBytes(ini.get()));
    EXPECT_EQ(GetText(back.get(), "a]b", "My Line"), "short");
    EXPECT_EQ(GetText(back.get(), "a]b", "Line0001"), "v");
    EXPECT_EQ(GetText(back.get(), std::string(1022, 's'), "t"), "v");
}

TEST(IniPut, NullHandleIsAnError) {
    std::string out = "x";
    std::int32_t i = 0;
    double d = 0;
    EXPECT_LT(Ini_PutString(nullptr, "S", "t", "v"), 0);
    EXPECT_LT(Ini_PutInt(nullptr, "S", "t", 1), 0);
    EXPECT_LT(Ini_PutDouble(nullptr, "S", "t", 1), 0);
    EXPECT_LT(Ini_GetStringIntoBuffer(nullptr, "S", "t", out, 10), 0);
    // The output is cleared before the error is returned, so a caller that ignores the result does
    // not go on with its old text.
    EXPECT_EQ(out, "");
    EXPECT_LT(Ini_GetInt(nullptr, "S", "t", i), 0);
    EXPECT_LT(Ini_GetDouble(nullptr, "S", "t", d), 0);
    EXPECT_LT(Ini_ReadFromBytes(nullptr, "[S]"), 0);
    EXPECT_LT(Ini_WriteToFile(nullptr, "x.cfg"), 0);
    // This function has no result code: a null handle gives the same empty string as an object
    // without sections.
    EXPECT_EQ(Ini_WriteToBytes(nullptr), "");
    Ini_Dispose(nullptr);
}

TEST(IniRead, FileSyntaxCases) {
    // "A = " takes 4 of the 1024 characters kept from a line, which leaves 1020 of these 2000. The
    // rest is dropped up to the line end and not read as a line of its own, as the row after it
    // checks.
    const std::string longValue(2000, 'v');
    // Two distinctions run through the table. A quoted empty value is an item and gives 1 with an
    // empty text, while an unquoted empty one is skipped and gives 0. A line that is not a valid
    // section header does not end the current section, so items after "[T] x" still belong to "S".
    const struct {
        const char* what;
        std::string file;
        const char* section;
        const char* tag;
        int result;
        std::string text;
    } cases[] = {
        {"case-insensitive names", "[sensor 1]\r\nsensorname = \"abc\"\r\n", "Sensor 1", "Sensorname", 1,
         "abc"},
        {"query white space ignored", "[S]\r\nName = \"abc\"\r\n", " \tS ", "  NAME\t", 1, "abc"},
        {"stored names trimmed", "  [  S  ]  \r\n\t Name \t=\t \"abc\" \t\r\n", "S", "Name", 1, "abc"},
        {"first section wins", "[S]\r\nA = 1\r\n[s]\r\nA = 2\r\nB = 3\r\n", "S", "A", 1, "1"},
        {"second section unreachable", "[S]\r\nA = 1\r\n[s]\r\nA = 2\r\nB = 3\r\n", "S", "B", 0, ""},
        {"first duplicate tag wins", "[S]\r\nA = 1\r\na = 2\r\n", "S", "A", 1, "1"},
        {"junk after bracket ignored", "[S]\r\n[T] x\r\nB = 2\r\n", "S", "B", 1, "2"},
        {"junk-line section not made", "[S]\r\n[T] x\r\nB = 2\r\n", "T", "B", 0, ""},
        {"white space after bracket", "[T] \t\r\nB = 2\r\n", "T", "B", 1, "2"},
        {"name up to last bracket", "[a]b]\r\nB = 2\r\n", "a]b", "B", 1, "2"},
        {"no closing bracket", "[S]\r\n[T\r\nB = 2\r\n", "S", "B", 1, "2"},
        {"empty name ignored", "[S]\r\n[ ]\r\nB = 2\r\n", "S", "B", 1, "2"},
        {"items before any section", "A = 1\r\n[S]\r\n", "S", "A", 0, ""},
        {"comment", "[S]\r\n ; A = 1\r\n;B = 2\r\n", "S", "A", 0, ""},
        {"no inline comments", "[S]\r\nA = x ; y\r\n", "S", "A", 1, "x ; y"},
        {"CR only", "[S]\rA = 1\rB = 2\r", "S", "B", 1, "2"},
        {"LF only", "[S]\nA = 1\nB = 2\n", "S", "B", 1, "2"},
        {"LF CR", "[S]\n\rA = 1\n\rB = 2\n\r", "S", "B", 1, "2"},
        {"NUL ends a line", std::string("[S]\0A = 1\0B = 2"sv), "S", "B", 1, "2"},
        {"no final line end", "[S]\r\nA = 1", "S", "A", 1, "1"},
        {"empty value ignored", "[S]\r\nA =\r\nA = 2\r\n", "S", "A", 1, "2"},
        {"blank value ignored", "[S]\r\nA =   \r\n", "S", "A", 0, ""},
        {"quoted empty found", "[S]\r\nA = \"\"\r\n", "S", "A", 1, ""},
        {"empty tag ignored", "[S]\r\n = 1\r\n", "S", "", 0, ""},
        {"no equals sign", "[S]\r\nA 1\r\n", "S", "A 1", 0, ""},
        {"first equals sign splits", "[S]\r\nA = B = C\r\n", "S", "A", 1, "B = C"},
        {"lone quote is unquoted", "[S]\r\nA = \"\r\n", "S", "A", 1, "\""},
        {"unbalanced quote kept", "[S]\r\nA = \"abc\r\n", "S", "A", 1, "\"abc"},
        {"only outer quotes removed", "[S]\r\nA = \"a\"b\"\r\n", "S", "A", 1, "a\"b"},
        {"8-bit text untouched", "[S\xe4]\r\nA = \"\xe9\xff\x80\"\r\n", "S\xe4", "A", 1, "\xe9\xff\x80"},
        {"missing section", "[S]\r\nA = 1\r\n", "T", "A", 0, ""},
        {"empty file", "", "S", "A", 0, ""},
        {"line cut at 1024", "[S]\r\nA = " + longValue + "\r\nB = 2\r\n", "S", "A", 1,
         std::string(1020, 'v')},
        {"line after long line", "[S]\r\nA = " + longValue + "\r\nB = 2\r\n", "S", "B", 1, "2"},
        {"section line cut loses bracket", "[" + std::string(1023, 's') + "]\r\nA = 1\r\n", "S", "A", 0, ""},
        {"binary junk skipped", std::string("\x01\xff[\x00]]\x7f=\x1b\r\n[S]\r\nA = 1\r\n"sv), "S", "A", 1,
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ini ini = Parse(c.file);
        int result = -99;
        EXPECT_EQ(GetText(ini.get(), c.section, c.tag, &result), c.text);
        EXPECT_EQ(result, c.result);
    }
}

TEST(IniRead, HandMadeFileWithMixedLineEnds) {
    const Ini ini = NewIni();
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), Fixture("edge-cases.cfg").string()), 0);
    // In the row "Long", the tag, the equals sign, the blanks and the opening quote take 8
    // characters, leaving 1016 of the 1024 for the value. With the closing quote cut off, the
    // opening one is unbalanced and stays part of the text.
    const struct {
        const char* section;
        const char* tag;
        int result;
        std::string text;
    } cases[] = {
        {"Sensor 1", "Sensorname", 1, "First"},
        {"Sensor 1", "Sensor Enable", 1, "1"},
        {"Sensor 1", "Port Number", 1, "10001"}, // after the ignored section line, before a NUL
        {"Broken", "Port Number", 0, ""},
        {"Sensor 1", "Empty", 0, ""},
        {"Sensor 1", "Quoted Empty", 1, ""},
        {"Sensor 1", "IP ADDR 1", 1, std::string(80, 'a') + "bA"},
        {"Sensor 1", "Long", 1, "\"" + std::string(1016, 'c')}, // cut at 1024: the closing quote is lost
        {"Sensor 1", "Other", 0, ""},                           // only in the second "Sensor 1"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.tag);
        int result = -99;
        EXPECT_EQ(GetText(ini.get(), c.section, c.tag, &result), c.text);
        EXPECT_EQ(result, c.result);
    }
    std::int32_t count = 0;
    EXPECT_EQ(Ini_GetInt(ini.get(), "SENSOR 1", "count", count), 1);
    EXPECT_EQ(count, 7);
}

TEST(IniRead, ContinuationJoining) {
    const struct {
        const char* what;
        std::string file;
        const char* tag;
        int result;
        std::string text;
    } cases[] = {
        {"two pieces", "A Line0001 = \"abc\"\r\nA Line0002 = \"def\"\r\n", "A", 1, "abcdef"},
        {"pieces not items", "A Line0001 = \"abc\"\r\nA Line0002 = \"def\"\r\n", "A Line0002", 0, ""},
        {"piece ends mid-escape",
         "A Line0001 = \"ab\\\"\r\nA Line0002 = \"x41\\\"\r\nA Line0003 = \"\"\"\r\n", "A", 1, "abA\""},
        {"escape split after backslash", "A Line0001 = \"\\\"\r\nA Line0002 = \"\\\"\r\n", "A", 1, "\\"},
        {"run of one", "A Line0001 = \"abc\"\r\n", "A", 1, "abc"},
        {"other item breaks the run", "A Line0001 = \"a\"\r\nB = \"x\"\r\nA Line0002 = \"b\"\r\n", "A", 1,
         "a"},
        {"broken-off piece stays", "A Line0001 = \"a\"\r\nB = \"x\"\r\nA Line0002 = \"b\"\r\n", "A Line0002",
         1, "b"},
        {"item after run intact", "A Line0001 = \"a\"\r\nB = \"x\"\r\nA Line0002 = \"b\"\r\n", "B", 1, "x"},
        {"number 1 starts a new run", "A Line0001 = \"x\"\r\nA Line0002 = \"y\"\r\nB Line0001 = \"z\"\r\n",
         "A", 1, "xy"},
        {"second run", "A Line0001 = \"x\"\r\nA Line0002 = \"y\"\r\nB Line0001 = \"z\"\r\n", "B", 1, "z"},
        {"repeated 1 starts another run", "A Line0001 = \"x\"\r\nA Line0001 = \"y\"\r\n", "A", 1, "x"},
        {"other base tag joins", "A Line0001 = \"x\"\r\nB Line0002 = \"y\"\r\n", "A", 1, "xy"},
        {"other base tag consumed", "A Line0001 = \"x\"\r\nB Line0002 = \"y\"\r\n", "B Line0002", 0, ""},
        {"any digit count", "A Line1 = \"x\"\r\nA Line00002 = \"y\"\r\nA Line9 = \"z\"\r\n", "A", 1, "xyz"},
        {"number 0 joins", "A Line0001 = \"x\"\r\nA Line0000 = \"y\"\r\n", "A", 1, "xy"},
        {"huge number joins", "A Line0001 = \"x\"\r\nA Line99999999999999999999999 = \"y\"\r\n", "A", 1,
         "xy"},
        {"text after digits", "A Line0001x = \"x\"\r\n", "A Line0001x", 1, "x"},
        {"no digits", "A Line = \"x\"\r\n", "A Line", 1, "x"},
        {"case counts", "A LINE0001 = \"x\"\r\n", "A LINE0001", 1, "x"},
        {"no blank before Line", "ALine0001 = \"x\"\r\n", "ALine0001", 1, "x"},
        {"base before first Line", "A Line B Line0001 = \"x\"\r\n", "A", 1, "x"},
        {"ignored lines inside run", "A Line0001 = \"x\"\r\n; note\r\nA Line0002 =\r\nA Line0003 = \"y\"\r\n",
         "A", 1, "xy"},
        {"earlier plain item wins", "A = \"first\"\r\nA Line0001 = \"x\"\r\nA Line0002 = \"y\"\r\n", "A", 1,
         "first"},
        {"unquoted pieces", "A Line0001 = 12\r\nA Line0002 = 34\r\n", "A", 1, "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ini ini = Parse("[S]\r\n" + c.file);
        int result = -99;
        EXPECT_EQ(GetText(ini.get(), "S", c.tag, &result), c.text);
        EXPECT_EQ(result, c.result);
    }
    // Runs do not cross sections.
    const Ini ini = Parse("[S]\r\nA Line0001 = \"x\"\r\n[T]\r\nA Line0002 = \"y\"\r\n");
    EXPECT_EQ(GetText(ini.get(), "S", "A"), "x");
    EXPECT_EQ(GetText(ini.get(), "T", "A Line0002"), "y");
}

TEST(IniRead, LongValuesRoundTrip) {
    // Lengths around the 80-character pieces, with escapes landing on every cut position.
    for (std::size_t length : {79u, 80u, 81u, 159u, 160u, 161u, 255u, 1023u, 5000u}) {
        // Escaping makes the fillers grow by different amounts, which moves the cuts. The last
        // one, a backslash and an x, must come back as these two characters and not as the start
        // of a hexadecimal escape.
        for (const char* filler : {"a", "\"", "\x01", "\\x"}) {
            std::string text;
            while (text.size() < length)
                text += filler;
            // The two-character filler can overshoot an odd length; cutting it back leaves a
            // single backslash at the end of the text, the hardest place for one.
            text.resize(length);
            const Ini ini = NewIni();
            ASSERT_EQ(Ini_PutString(ini.get(), "S", "IP ADDR 1", text), 0);
            // Stands directly after the pieces in the file, so it would be lost if joining took in
            // one item too many.
            ASSERT_EQ(Ini_PutInt(ini.get(), "S", "After", 5), 0);
            const Ini back = Parse(Ini_WriteToBytes(ini.get()));
            EXPECT_EQ(GetText(back.get(), "S", "IP ADDR 1"), text) << length << " " << filler;
            std::int32_t after = 0;
            EXPECT_EQ(Ini_GetInt(back.get(), "S", "After", after), 1);
        }
    }
}

TEST(IniGet, UndoingEscapes) {
    // A hexadecimal escape needs a lower-case x and two digits; otherwise the backslash is dropped
    // and the character after it kept, so \xG1 gives xG1. A backslash at the very end stays. The
    // text is worked through from the left, so the two backslashes in \\n make one and the n is an
    // ordinary letter.
    const struct {
        std::string_view raw;
        std::string_view text;
    } cases[] = {
        {R"(a\nb\rc\td)", "a\nb\rc\td"},
        {R"(\x41\x4a\x4A\xfF)", "AJJ\xff"},
        {R"(\x00z)", "\0z"sv},
        {R"(\X41)", "X41"},
        {R"(\xG1)", "xG1"},
        {R"(\x4)", "x4"},
        {R"(\x)", "x"},
        {R"(\\\"\q\ )", "\\\"q "},
        {R"(end\)", "end\\"},
        {R"(\\n)", "\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        const Ini ini = Parse("[S]\r\nA = \"" + std::string(c.raw) + "\"\r\n");
        EXPECT_EQ(GetText(ini.get(), "S", "A"), c.text);
    }
}

TEST(IniGet, StringIsCutToTheBufferSize) {
    const Ini ini = Parse("[S]\r\nA = \"a\\tbcdef\"\r\n");
    std::string out = "old";
    // The size counts room for an end mark, so 4 leaves three characters. The cut is made after
    // undoing escapes: the tab counts as one character, not as the two in the file. The result is
    // still 1, so the caller is not told that text was lost.
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "A", out, 4), 1);
    EXPECT_EQ(out, "a\tb");
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "A", out, 1), 1);
    EXPECT_EQ(out, "");
    out = "old";
    // A size of 0 has no room even for the empty text and is an error, unlike size 1 above, which
    // succeeds with nothing.
    EXPECT_LT(Ini_GetStringIntoBuffer(ini.get(), "S", "A", out, 0), 0);
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "B", out, 10), 0);
    EXPECT_EQ(out, ""); // set to the empty text first, also when missing
}

TEST(IniGet, IntegerConversion) {
    // The range is checked by value and not by the number of digits, so 42 with many leading zeros
    // is accepted, and "007" is decimal. A blank value counts as missing and gives 0, although the
    // string getter would find the same item.
    const struct {
        std::string_view raw; // as written between quotes, so blanks survive reading
        int result;
        std::int32_t value;
    } cases[] = {
        {"7", 1, 7},
        {"+7", 1, 7},
        {"007", 1, 7},
        {" 7 ", 1, 7},
        {"\t-5\t", 1, -5},
        {"-0", 1, 0},
        {"-2147483648", 1, INT32_MIN},
        {"2147483647", 1, INT32_MAX},
        {"00000000000000000000042", 1, 42},
        {"2147483648", -1, 0},
        {"-2147483649", -1, 0},
        {"99999999999999999999999", -1, 0},
        {"7.0", -1, 0},
        {"0x10", -1, 0},
        {"1e3", -1, 0},
        {"12a", -1, 0},
        {"+", -1, 0},
        {"-", -1, 0},
        {"+-7", -1, 0},
        {"- 7", -1, 0},
        {"7 7", -1, 0},
        {"abc", -1, 0},
        {"\\x37", -1, 0}, // numbers are read from the raw value: escapes are not undone
        {"  ", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("raw value \"" + std::string(c.raw) + "\"");
        const Ini ini = Parse("[S]\r\nA = \"" + std::string(c.raw) + "\"\r\n");
        // No row expects 12345, so it shows whether the getter wrote to the variable. A caller can
        // therefore set its default first and keep it when the item is missing or unusable.
        std::int32_t value = 12345;
        const int result = Ini_GetInt(ini.get(), "S", "A", value);
        if (c.result < 0) {
            EXPECT_LT(result, 0);
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(value, c.result == 1 ? c.value : 12345); // written only when converted
    }
    // Unquoted in the file, as the writer puts integers.
    const Ini ini = Parse("[S]\r\nA = -5\r\n");
    std::int32_t value = 0;
    EXPECT_EQ(Ini_GetInt(ini.get(), "S", "A", value), 1);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(Ini_GetInt(ini.get(), "S", "B", value), 0);
}

TEST(IniGet, DoubleConversion) {
    const double inf = std::numeric_limits<double>::infinity();
    // Overflow and underflow are treated differently: 1e999 is an error, but 1e-400 becomes zero
    // with result 1, and "0e999999" is zero whatever its exponent. Infinity is accepted only when
    // spelled "Inf", in either case and with an optional sign.
    const struct {
        std::string_view raw;
        int result;
        double value;
    } cases[] = {
        {"1", 1, 1.0},
        {"0.1", 1, 0.1},
        {"-2.5", 1, -2.5},
        {" 1.5 ", 1, 1.5},
        {".5", 1, 0.5},
        {"5.", 1, 5.0},
        {"+3", 1, 3.0},
        {"1e5", 1, 1e5},
        {"1E-5", 1, 1e-5},
        {"1e+300", 1, 1e300},
        {"1.7976931348623157e308", 1, 1.7976931348623157e308},
        {"4.9e-324", 1, 4.9e-324},
        {"1e-400", 1, 0.0}, // too small to represent: zero, not an error
        {"0e999999", 1, 0.0},
        {"Inf", 1, inf},
        {"+Inf", 1, inf},
        {"-inf", 1, -inf},
        {"INF", 1, inf},
        {" -Inf ", 1, -inf},
        {"1e999", -1, 0},
        {"-1e999", -1, 0},
        {"1e99999999999999999999", -1, 0},
        {"1.8e308", -1, 0},
        {"abc", -1, 0},
        {"1.5x", -1, 0},
        {"1,5", -1, 0},
        {"0x10", -1, 0},
        {"nan", -1, 0},
        {"infinity", -1, 0},
        {"1e", -1, 0},
        {"1e+", -1, 0},
        {".", -1, 0},
        {"-", -1, 0},
        {"1 2", -1, 0},
        {"1.5e+\\6", -1, 0}, // escapes are not undone in numbers
        {"  ", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("raw value \"" + std::string(c.raw) + "\"");
        const Ini ini = Parse("[S]\r\nA = \"" + std::string(c.raw) + "\"\r\n");
        // As with integers, an untouched 12345 after a result of 0 or below proves that the output
        // is written on success alone.
        double value = 12345;
        const int result = Ini_GetDouble(ini.get(), "S", "A", value);
        if (c.result < 0) {
            EXPECT_LT(result, 0);
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(value, c.result == 1 ? c.value : 12345);
    }
}

TEST_F(IniFiles, ReadFailureLeavesTheObjectAsItWas) {
    const Ini ini = Parse("[S]\r\nA = 1\r\n");
    EXPECT_LT(Ini_ReadFromFile(ini.get(), (dir_ / "missing.cfg").string()), 0);
    // Another kind of failure than the missing file: on Linux a directory can be opened for
    // reading, and the error comes with the first read.
    EXPECT_LT(Ini_ReadFromFile(ini.get(), dir_.string()), 0); // a directory cannot be read
    EXPECT_EQ(Ini_WriteToBytes(ini.get()), "[S]\r\nA = 1\r\n\r\n");
}

TEST_F(IniFiles, ReadingAppendsSections) {
    WriteBytes(dir_ / "a.cfg", "[S]\r\nA = 2\r\nB = 3\r\n[T]\r\nC = 4\r\n");
    const Ini ini = Parse("[S]\r\nA = 1\r\n");
    // Sections from the file are added behind those already there and are not merged by name, so
    // the object now holds two sections "S" and one "T".
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), (dir_ / "a.cfg").string()), 0);
    EXPECT_EQ(GetText(ini.get(), "S", "A"), "1");
    EXPECT_EQ(GetText(ini.get(), "S", "B"), ""); // the first "S" is the one found
    EXPECT_EQ(GetText(ini.get(), "T", "C"), "4");
}

TEST_F(IniFiles, LinesAcrossReadChunksAreWhole) {
    // Files are read in pieces; a line may start in one piece and end in the next.
    std::string bytes = "[S]\r\n;";
    // The comment ends at byte 65530 and its line end takes two more, so "Key" starts at 65532 and
    // the 64 KiB border at 65536 falls between "Key " and its equals sign.
    bytes.append(65530 - bytes.size(), 'c');
    bytes += "\r\nKey = \"value\"\r\n";
    // A comment longer than three times 64 KiB, followed by a last line without a line end, which
    // must still be read.
    bytes += ";" + std::string(200000, 'c') + "\nLast = \"end\"";
    WriteBytes(dir_ / "big.cfg", bytes);
    const Ini ini = NewIni();
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), (dir_ / "big.cfg").string()), 0);
    EXPECT_EQ(GetText(ini.get(), "S", "Key"), "value");
    EXPECT_EQ(GetText(ini.get(), "S", "Last"), "end");
    const Ini fromBytes = Parse(bytes);
    // Reading from memory and from the file must give the same object, whatever the way the file
    // is divided.
    EXPECT_EQ(Ini_WriteToBytes(fromBytes.get()), Ini_WriteToBytes(ini.get()));
}

TEST_F(IniFiles, FailedWriteReturnsErrorAndKeepsTheTarget) {
    const Ini ini = GoldenObject();
    // Directory missing: nothing can be created.
    EXPECT_LT(Ini_WriteToFile(ini.get(), (dir_ / "no such dir" / "x.cfg").string()), 0);
    // The writer does not create missing parent directories.
    EXPECT_FALSE(fs::exists(dir_ / "no such dir"));
    // The target is a directory: the temporary file is written but cannot replace it.
    fs::create_directory(dir_ / "target.cfg");
    // A directory with something in it cannot be replaced by renaming a file onto it, so the last
    // step of the write has to fail.
    WriteBytes(dir_ / "target.cfg" / "inside", "keep");
    EXPECT_LT(Ini_WriteToFile(ini.get(), (dir_ / "target.cfg").string()), 0);
    EXPECT_EQ(FileBytes(dir_ / "target.cfg" / "inside"), "keep");
    // The listing would also show a temporary file left behind by the failed write.
    EXPECT_EQ(Listing(), std::vector<std::string>{"target.cfg"});
}

#if defined(__linux__)
TEST_F(IniFiles, WriteErrorPartWayKeepsTheOldFile) {
    // A file size limit makes write() fail part-way, as a full disk would; this works as root too.
    const fs::path target = dir_ / "Settings.cfg";
    WriteBytes(target, "old contents");
    // Built, like the old file, before the limit is set, because the limit holds for the whole
    // process and would affect other writes too.
    const Ini ini = GoldenObject();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // write() return an error that the code can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The soft limit alone is lowered; the hard one stays, so the old value can be restored
    // without privileges. 64 bytes are certainly too few, as the object holds a text of 80
    // characters.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Ini_WriteToFile(ini.get(), target.string());
    // Restored before the first check of the result, so that whatever the test framework writes
    // about a failure is not cut off as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_LT(result, 0);
    EXPECT_EQ(FileBytes(target), "old contents");
    EXPECT_EQ(Listing(), std::vector<std::string>{"Settings.cfg"});
}

TEST_F(IniFiles, WritingThroughALinkReplacesTheLinkedFile) {
    const fs::path real = dir_ / "real.cfg";
    WriteBytes(real, "old");
    fs::create_symlink(real, dir_ / "link.cfg");
    const Ini ini = Parse("[S]\r\nA = 1\r\n");
    ASSERT_EQ(Ini_WriteToFile(ini.get(), (dir_ / "link.cfg").string()), 0);
    // Renaming a new file onto the path of the link would replace the link itself and leave
    // real.cfg as it was, so the writer has to follow the link first.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.cfg"));
    EXPECT_EQ(FileBytes(real), "[S]\r\nA = 1\r\n\r\n");
}
#endif

TEST(IniRobustness, HostileInputIsReadWithoutHarm) {
    std::string binary;
    // 7919 is odd, so the low byte takes all 256 values in each 256 steps, line ends, brackets and
    // NUL among them. The largest product, 69999 * 7919, still fits in a 32-bit int.
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7919) & 0xff);
    // The tag alone is longer than the 1024 characters kept, so the equals sign is cut off and the
    // whole line is ignored; "B" after it must still be found.
    const std::string hugeLine =
        "[S]\r\n" + std::string(100000, 'x') + "=" + std::string(100000, 'y') + "\r\nB = 1\r\n";
    // The pieces before the first number 1 stay separate items, and the 20000 after it join into
    // one value. Both long stretches have to be read in reasonable time and memory.
    std::string manyLines = "[S]\n";
    for (int i = 0; i < 20000; ++i)
        manyLines += "A Line0002 = \"z\"\n"; // a run that never started
    manyLines += "A Line0001 = \"x\"\n";
    for (int i = 0; i < 20000; ++i)
        manyLines += "A Line0002 = \"y\"\n";
    const std::string inputs[] = {binary, hugeLine, manyLines, std::string(5000, '\0'), "[",
                                  "]",    "=",      "\"",      "[S]\r\nA = \"\\x",      "[S]\r\nA=\"\\"};
    for (const std::string& input : inputs) {
        const Ini ini = Parse(input);
        // What the writer makes of such an object must be readable again. The lookups below have
        // no expected values: the loop requires just that the calls return.
        const Ini again = Parse(Ini_WriteToBytes(ini.get()));
        std::int32_t i = 0;
        double d = 0;
        std::string s;
        Ini_GetInt(again.get(), "S", "A", i);
        Ini_GetDouble(again.get(), "S", "A", d);
        Ini_GetStringIntoBuffer(again.get(), "S", "A", s, 1024);
    }
    const Ini huge = Parse(hugeLine);
    EXPECT_EQ(GetText(huge.get(), "S", "B"), "1");
    const Ini many = Parse(manyLines);
    // The leading "A Line0002" items do not count as "A", so the text is the x that began the run
    // followed by the 20000 joined pieces.
    EXPECT_EQ(GetText(many.get(), "S", "A"), "x" + std::string(20000, 'y'));
}

TEST_F(IniFiles, OnlyTheFirstSixteenMegabytesOfAHugeFileAreRead) {
    // A file far beyond any configuration: what stands at its start is read, the rest is not,
    // so reading it takes bounded memory.
    std::string bytes = "[S]\r\nA = 1\r\n";
    // 1008 bytes with its tag, quotes and line end, just under the 1024 at which a line would be
    // cut.
    const std::string filler = "F = \"" + std::string(1000, 'f') + "\"\r\n";
    while (bytes.size() < (std::size_t(17) << 20)) bytes += filler;
    // Stands behind at least 17 MiB, or 17825792 bytes, and so well past the limit of 16 MiB,
    // which is 16777216.
    bytes += "[Late]\r\nB = 2\r\n";
    const fs::path file = dir_ / "huge.cfg";
    WriteBytes(file, bytes);
    const Ini ini = NewIni();
    // Stopping at the limit is not an error: the call returns 0, and the caller is not told that
    // the end of the file was left out.
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), file.string()), 0);
    EXPECT_EQ(GetText(ini.get(), "S", "A"), "1");
    std::int32_t b = 0;
    EXPECT_EQ(Ini_GetInt(ini.get(), "Late", "B", b), 0);
}
