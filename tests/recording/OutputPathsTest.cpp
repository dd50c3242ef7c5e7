// The names of the output files: forbidden characters, base names and sensor paths.
#include "recording/OutputFormatPaths.h"

#include <gtest/gtest.h>

namespace {

using namespace recording;

TEST(OutputPaths, EachForbiddenCharacterAnywhereIsFound) {
    // Each character is tried alone, in the middle ("a", it, "b") and at the end, so a search that
    // skips the first or last position is caught.
    for (char c : kForbiddenChars) {
        std::string inside = "ab";
        inside.insert(1, 1, c);
        EXPECT_TRUE(HasForbiddenChar(std::string(1, c))) << c;
        EXPECT_TRUE(HasForbiddenChar(inside)) << c;
        EXPECT_TRUE(HasForbiddenChar(std::string("xyz") + c)) << c;
    }
    // The loop runs over the list itself and would not notice an entry taken out of it; the fixed
    // count does.
    EXPECT_EQ(kForbiddenChars.size(), 10u);
    for (std::string_view ok : {"", "Line 1", "B17_x-y", "Schicht (2)", "a,b;c", "~#+"})
        EXPECT_FALSE(HasForbiddenChar(ok)) << ok;
}

// The search for a dot starts after the last separator. A name that begins with a dot therefore
// leaves the directory alone as the base.
TEST(OutputPaths, ManualNameIsCutBeforeTheFirstDotOfTheFileNameOnly) {
    struct Case {
        const char* chosen;
        const char* base;
    } cases[] = {
        {"/runs/batch.txt", "/runs/batch"},
        {"/runs/batch_", "/runs/batch_"},
        {"/runs/batch", "/runs/batch"},
        {"/data.old/run.txt", "/data.old/run"},    // a dot in the directory stays
        {"/data.old/run.tar.gz", "/data.old/run"}, // cut at the first dot of the name
        {"/data.old/.hidden", "/data.old/"},       // nothing before the dot
        {"run.txt", "run"},                        // no directory at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManualBaseName(c.chosen, '/'), c.base) << c.chosen;
    // The separator is an argument, so Windows paths can be checked on any platform.
    EXPECT_EQ(ManualBaseName("C:\\runs\\batch.txt", '\\'), "C:\\runs\\batch");
}

TEST(OutputPaths, AutomaticNameTakesDirectoryAndSelectedNonEmptyRunTexts) {
    std::array<bool, 10> inName{};
    std::array<std::string_view, 10> texts{};
    // With no text selected the name is just the directory, ended by one separator: added when
    // missing, not doubled when present, and standing alone for an empty directory.
    EXPECT_EQ(AutomaticBaseName("/out", inName, texts, '/'), "/out/");
    EXPECT_EQ(AutomaticBaseName("/out/", inName, texts, '/'), "/out/");
    EXPECT_EQ(AutomaticBaseName("", inName, texts, '/'), "/");

    texts = {"A", "B", "", "D", "E", "F", "G", "H", "I", "J"};
    inName[0] = inName[1] = true;
    // Each text used is followed by an underscore, so the sensor name can be joined on directly.
    EXPECT_EQ(AutomaticBaseName("D:", inName, texts, '\\'), "D:\\A_B_");
    // An empty run text (a disabled parameter, or an empty value) leaves no doubled '_'.
    inName[2] = true;
    // The first two flags are still set. The third text is empty and adds nothing, the tenth adds
    // "J_", which gives "A_B_J_".
    inName[9] = true;
    EXPECT_EQ(AutomaticBaseName("/out", inName, texts, '/'), "/out/A_B_J_");
}

TEST(OutputPaths, SensorPathAddsUnderscoreOnlyWhenMissing) {
    EXPECT_EQ(SensorFilePath("D:\\A_B_", "Sensor 1", "dat"), "D:\\A_B_Sensor 1.dat");
    // Only an underscore at the end counts as present; after a path separator one is still added.
    EXPECT_EQ(SensorFilePath("D:\\", "Sensor 1", "dat"), "D:\\_Sensor 1.dat");
    EXPECT_EQ(SensorFilePath("/runs/batch", "Sensor 1", "dat"), "/runs/batch_Sensor 1.dat");
    EXPECT_EQ(SensorFilePath("/runs/batch_", "Sensor 1", "dat"), "/runs/batch_Sensor 1.dat");
    // An empty base gets the underscore too, and the dot is written even without an extension.
    EXPECT_EQ(SensorFilePath("", "S", ""), "_S.");
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so a minus
// sign gives 0, as does empty text. Leading zeros do not mean octal: "0010" is 10. A number too
// large stops at 2147483647 instead of overflowing, so the result can lie above the highest valid
// port, 65535.
TEST(OutputPaths, PortNumberTakesTheLeadingDigits) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {{"10001", 10001}, {"", 0},   {"abc", 0},   {"80x", 80},
                 {" 443", 443},    {"-5", 0}, {"0010", 10}, {"99999999999999", 0x7FFFFFFF}};
    for (const Case& c : cases)
        EXPECT_EQ(PortNumberFromText(c.text), c.port) << c.text;
}

} // namespace
