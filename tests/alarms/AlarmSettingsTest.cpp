// AlarmSettings.cfg and the saved references: a wrong value is named with its section, key, value
// and what is expected, keeps its default, and costs no other key of the file.
#include "alarms/AlarmRecords.h"
#include "alarms/AlarmSettings.h"
#include "base/SettingsFiles.h"
#include "process/Spc.h"
#include "tests/common/CrLfLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A value-initialised WatchSettings carries the built-in defaults. The wrong-value test compares
// against it, so those checks follow a changed default by themselves.
const process::WatchSettings kDefaults{};

// An absent file is reported through `missing` alone and leaves `errors` empty, so a caller can
// tell "no file yet" from a file that is there but cannot be used.
TEST(AlarmSettings, NoFileTakesEveryDefault) {
    const alarms::SettingsResult r = alarms::ReadAlarmSettingsFile("/nonexistent-kx-dir/AlarmSettings.cfg");
    EXPECT_TRUE(r.missing);
    EXPECT_TRUE(r.errors.empty());
    for (const process::WatchSettings& s : r.settings) {
        // The expected values are mostly written out here instead of being taken from kDefaults,
        // because comparing defaults with themselves would let an accidental change of a default
        // pass.
        EXPECT_TRUE(s.toleranceAlarm);
        EXPECT_EQ(s.toleranceInARow, 3);
        EXPECT_TRUE(s.processAlarm);
        EXPECT_DOUBLE_EQ(s.subgroupSeconds, 1.0);
        EXPECT_EQ(s.subgroupReadings, 0);
        EXPECT_EQ(s.referencePoints, process::kDefaultReferencePoints);
        EXPECT_FALSE(s.savedReference);
        EXPECT_TRUE(s.linkAlarm);
        EXPECT_DOUBLE_EQ(s.linkSeconds, 10.0);
    }
}

// Each wrong value: the message it must give (in part), and the file's other key still taken.
TEST(AlarmSettings, WrongValuesAreNamedAndKeepTheirDefault) {
    struct Case {
        // The line is put into the file text after the good key, so the good key has already been
        // read when the wrong one is met.
        const char* line;    // in [Sensor 2], beside "Link seconds = 25"
        const char* message; // what the error says after "[Sensor 2] "
    };
    // The cases cover a number below its range, a word in place of a number, a switch that is
    // neither 0 nor 1, a word outside a fixed choice, a probability above its upper bound and a
    // negative limit. Some messages are given only up to "is expected", since the comparison looks
    // for a part of the error and not the whole of it.
    const Case cases[] = {
        {"Tolerance readings in a row = 0",
         "Tolerance readings in a row = \"0\": a whole number 1..1000 is expected; the default 3 is kept"},
        {"Tolerance readings in a row = three", "Tolerance readings in a row = \"three\": a whole number "
                                                "1..1000 is expected; the default 3 is kept"},
        {"Process alarm = yes",
         "Process alarm = \"yes\": 0 (off) or 1 (on) is expected; the default 1 is kept"},
        {"Subgroup seconds = 0", "Subgroup seconds = \"0\": a number of seconds 0.1..3600 is expected; the "
                                 "default 1 is kept"},
        {"Reference points = 10", "Reference points = \"10\": a whole number 30..3600 is expected"},
        {"Reference = yesterday", "Reference = \"yesterday\": \"run\" (learnt from the start of each run) or "
                                  "\"saved\" (the reference saved for the sensor) is expected; the default "
                                  "\"run\" is kept"},
        {"T2 false alarm probability = 0.5", "T2 false alarm probability = \"0.5\": a probability 1e-12..0.1 "
                                             "is expected"},
        {"MEWMA limit = -4", "MEWMA limit = \"-4\": 0 (automatic) or a limit 1..1000 is expected"},
        {"Link alarm = 2", "Link alarm = \"2\": 0 (off) or 1 (on) is expected; the default 1 is kept"},
    };
    for (const Case& c : cases) {
        // Names the tried line in every failure of this pass; without it a failed check would not
        // tell which case it came from.
        SCOPED_TRACE(c.line);
        const std::string file = std::string("[Sensor 2]\r\nLink seconds = 25\r\n") + c.line + "\r\n";
        const alarms::SettingsResult r = alarms::ParseAlarmSettings(file);
        // Settings are indexed from 0 while the sections count from 1, so [Sensor 2] is
        // settings[1].
        const process::WatchSettings& s2 = r.settings[1];
        EXPECT_DOUBLE_EQ(s2.linkSeconds, 25.0) << "the good key of the section is lost";
        // Exactly one error per wrong value. This has to be an ASSERT, because the next line
        // indexes errors[0], which does not exist when the list is empty.
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_NE(r.errors[0].find(std::string("[Sensor 2] ") + c.message), std::string::npos) << r.errors[0];
        // The wrong key keeps its default; the other sensors are untouched.
        EXPECT_EQ(s2.toleranceInARow, kDefaults.toleranceInARow);
        EXPECT_EQ(s2.processAlarm, kDefaults.processAlarm);
        EXPECT_DOUBLE_EQ(s2.subgroupSeconds, kDefaults.subgroupSeconds);
        EXPECT_EQ(s2.referencePoints, kDefaults.referencePoints);
        EXPECT_EQ(s2.savedReference, kDefaults.savedReference);
        EXPECT_DOUBLE_EQ(s2.tSquaredAlpha, kDefaults.tSquaredAlpha);
        EXPECT_DOUBLE_EQ(s2.mewmaLimit, kDefaults.mewmaLimit);
        // Sensor 1 has no section here, so it must still have the default and not the 25 given to
        // Sensor 2.
        EXPECT_DOUBLE_EQ(r.settings[0].linkSeconds, kDefaults.linkSeconds);
    }
}

// Values are layered: built-in default, then [All sensors], then the sensor's own section. Sensor
// 1 has no section and gets 5; Sensor 4 replaces the 5 with its own 2.
TEST(AlarmSettings, AllSensorsSectionAppliesWhereASensorSaysNothing) {
    const alarms::SettingsResult r = alarms::ParseAlarmSettings("[All sensors]\r\n"
                                                                "Tolerance readings in a row = 5\r\n"
                                                                "Link seconds = 30\r\n"
                                                                "[Sensor 4]\r\n"
                                                                "Tolerance readings in a row = 2\r\n"
                                                                "Link seconds = 0\r\n");
    EXPECT_EQ(r.settings[0].toleranceInARow, 5);
    EXPECT_EQ(r.settings[3].toleranceInARow, 2);
    // The wrong value of Sensor 4 keeps what [All sensors] gave, and says so.
    EXPECT_DOUBLE_EQ(r.settings[3].linkSeconds, 30.0);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("[Sensor 4] Link seconds = \"0\""), std::string::npos);
    // The error must name where the kept value came from: here it is the 30 of [All sensors], not
    // the built-in default of 10.
    EXPECT_NE(r.errors[0].find("30 from [All sensors] is kept"), std::string::npos) << r.errors[0];
}

TEST(AlarmSettings, UnknownKeysAndSectionsAreNotedNotFatal) {
    const alarms::SettingsResult r =
        alarms::ParseAlarmSettings("[Sensor 9]\nLink seconds = 3\n"
                                   "[Sensor 1]\nLink secs = 3\nLink alarm = 0\n");
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_NE(r.notes[0].find("line 1: [Sensor 9] is not a section of this file"), std::string::npos);
    EXPECT_NE(r.notes[1].find("line 4: [Sensor 1] \"Link secs\" is not a key of this file"),
              std::string::npos);
    // The key after the unknown one is still taken: 0 turns off an alarm that is on by default.
    EXPECT_FALSE(r.settings[0].linkAlarm);
}

TEST(AlarmSettings, FileThatIsNotTextTakesEveryDefault) {
    const std::string bytes("[Sensor 1]\r\nLink alarm = 0\r\n\x01\x02", 30);
    const alarms::SettingsResult r = alarms::ParseAlarmSettings(bytes);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("not text: it holds the byte 0x01 at offset 28"), std::string::npos)
        << r.errors[0];
    // The valid "Link alarm = 0" stands before the bad byte and is still not applied: a file that
    // is not text is refused as a whole, unlike one with a single wrong value.
    EXPECT_TRUE(r.settings[0].linkAlarm);
}

TEST(AlarmSettings, DirectoryInPlaceOfTheFileIsSaid) {
    // mkdtemp writes the name it made over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/kx-alarmset-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const alarms::SettingsResult r = alarms::ReadAlarmSettingsFile(dir);
    // Something does exist at the path, so it does not count as missing; it is reported as an
    // error that says the defaults are in use.
    EXPECT_FALSE(r.missing);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "the file cannot be read: it is a directory, not a file; every default is taken");
    ::rmdir(dir);
}

// Lambda and limit are judged as a pair. Sensor 3 changes lambda and leaves the limit automatic,
// so its lambda goes back to the default with an error. Sensor 5 gives its own limit of 14 and
// keeps 0.2. Its limit comes after its lambda, so the pair cannot be judged while the lambda line
// is being read.
TEST(AlarmSettings, LambdaWithoutItsOwnLimitFallsBackToTheDefault) {
    const alarms::SettingsResult r = alarms::ParseAlarmSettings("[Sensor 3]\r\nMEWMA lambda = 0.2\r\n"
                                                                "[Sensor 5]\r\nMEWMA lambda = 0.2\r\n"
                                                                "MEWMA limit = 14\r\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("[Sensor 3] the automatic MEWMA limit holds for MEWMA lambda = 0.1 only"),
              std::string::npos)
        << r.errors[0];
    EXPECT_DOUBLE_EQ(r.settings[2].mewmaLambda, process::kDefaultLambda);
    EXPECT_DOUBLE_EQ(r.settings[4].mewmaLambda, 0.2);
    EXPECT_DOUBLE_EQ(r.settings[4].mewmaLimit, 14.0);
}

TEST(AlarmSettings, WrittenFileReadsBackTheSameAndIsCrLf) {
    // Each sensor gets a different change, so a value written to the wrong section or lost on the
    // way shows up at its own index.
    PerSensor<process::WatchSettings> in{};
    in[0].toleranceInARow = 7;
    in[1].processAlarm = false;
    in[2].subgroupReadings = 25;
    in[3].savedReference = true;
    in[4].tSquaredAlpha = 1e-5;
    in[5].mewmaLambda = 0.2;
    // Needed beside the lambda of 0.2: with an automatic limit the reader would refuse that lambda
    // and the check for no errors would fail.
    in[5].mewmaLimit = 13.75;
    in[6].linkSeconds = 2.5;
    in[7].referencePoints = 60;
    const std::string text = alarms::AlarmSettingsText(in);
    // An empty text would pass the line-end loop below without a single check.
    ASSERT_FALSE(text.empty());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            // The test of i > 0 comes first so that an LF at the very start fails the check
            // instead of reading before the text.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line without CR at " << i;
        }
    const alarms::SettingsResult r = alarms::ParseAlarmSettings(text);
    EXPECT_TRUE(r.errors.empty());
    // A note here would mean that the writer uses a section or key name the reader does not know.
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.settings[0].toleranceInARow, 7);
    EXPECT_FALSE(r.settings[1].processAlarm);
    EXPECT_EQ(r.settings[2].subgroupReadings, 25);
    EXPECT_TRUE(r.settings[3].savedReference);
    // A small value such as 1e-5 is lost if the writer uses a fixed number of decimals; it must
    // come back unchanged.
    EXPECT_DOUBLE_EQ(r.settings[4].tSquaredAlpha, 1e-5);
    EXPECT_DOUBLE_EQ(r.settings[5].mewmaLimit, 13.75);
    EXPECT_DOUBLE_EQ(r.settings[6].linkSeconds, 2.5);
    EXPECT_EQ(r.settings[7].referencePoints, 60);
}

TEST(AlarmReference, SavedReferenceReadsBackAndRefusesAnotherSensorsOrAShortOne) {
    process::Reference ref;
    ref.mean = {1.25, -3.5, 52.0};
    // Six values are enough because a 3 by 3 covariance matrix is symmetric; the last one is zz,
    // read back below as 0.16.
    ref.covariance = {0.04, 0.001, -0.002, 0.09, 0.003, 0.16};
    ref.points = 600;
    ref.readingsPerPoint = 10;
    ref.colourSpace = 2;
    ref.saved = "12-01-2026 10:00:00, from the run of 12-01-2026 09:00:00";
    const std::string text = alarms::ReferenceText(ref, 3);
    const alarms::ReferenceResult back = alarms::ParseReference(text, 3);
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.reference.points, 600u);
    EXPECT_DOUBLE_EQ(back.reference.mean[1], -3.5);
    EXPECT_DOUBLE_EQ(back.reference.covariance.zz, 0.16);
    EXPECT_EQ(back.reference.colourSpace, 2);
    EXPECT_EQ(back.reference.saved, ref.saved);

    // The text carries its sensor number, and the reader compares it with the sensor asked for.
    // The message names the sensor asked for, 4, not the 3 in the text.
    EXPECT_EQ(alarms::ParseReference(text, 4).error, "it is not the reference of Sensor 4");
    // The writer does not check the number of points; the refusal of 12 comes from the reader,
    // which quotes the value.
    ref.points = 12;
    EXPECT_NE(alarms::ParseReference(alarms::ReferenceText(ref, 3), 3).error.find("Points = 12"),
              std::string::npos);
    EXPECT_EQ(alarms::ParseReference("[Reference]\r\nSensor = 3\r\nColour space = 2\r\n", 3).error,
              "Points is missing");
}

TEST(AlarmSettings, OwnFileNames) {
    const std::vector<std::string> names = alarms::OwnSettingsFileNames();
    // The settings file takes index 0, so the reference of sensor n is at index n.
    ASSERT_EQ(names.size(), 1u + kSensorCount);
    EXPECT_EQ(names[0], "AlarmSettings.cfg");
    EXPECT_EQ(names[1], "AlarmReference1.cfg");
    EXPECT_EQ(names[8], "AlarmReference8.cfg");
    // Each is in the list of the program's own files, which the configuration file dialogs refuse.
    for (const std::string& name : names)
        EXPECT_NE(std::find(ui::kOwnSettingsFiles.begin(), ui::kOwnSettingsFiles.end(), name),
                  ui::kOwnSettingsFiles.end())
            << name;
}

// One line of <base>_alarms.csv per change: CR LF, RFC 4180 quoting, "." as decimal sign.
TEST(AlarmRecords, CsvLineQuotesTextFieldsAndEndsInCrLf) {
    process::AlarmOccurrence o;
    o.id = 17;
    o.sensor = 2;
    o.kind = process::AlarmKind::Process;
    o.state = process::AlarmState::ActiveUnacknowledged;
    process::AlarmEvent e;
    // The event only points to the occurrence, so later changes to `o` are seen through `e`, and
    // `o` must outlive it.
    e.occurrence = &o;
    e.change = process::AlarmChange::Raised;
    e.cause = process::AlarmCause::Mewma;
    e.value = 31.204;
    e.limit = 27.9;
    e.reading = 1234;
    std::snprintf(e.stamp.date.data(), e.stamp.date.size(), "%s", "12-16-2026");
    std::snprintf(e.stamp.time.data(), e.stamp.time.size(), "%s", "07:08:09");
    alarms::SensorContext s;
    // The name holds both a comma and quotes: the field has to be quoted as a whole and each inner
    // quote doubled.
    s.name = "Line \"A\", top";
    std::string line;
    alarms::AppendAlarmsCsvLine(line, e, s);
    // Numbers stand without quotes and text fields within them, even the empty user at the end.
    // Value and limit get two decimals: 31.204 becomes 31.20 and 27.9 becomes 27.90.
    EXPECT_EQ(line, "12-16-2026,07:08:09,2,\"Line \"\"A\"\", top\",\"Process\",\"Raised\","
                    "\"Active, unacknowledged\",31.20,27.90,\"MEWMA above its limit\",1234,17,\"\"\r\n");
    EXPECT_EQ(kxtest::SplitLines(std::string(alarms::kAlarmsCsvHeader)).size(), 1u);
    // An acknowledgement names who, and a value that is none stays empty.
    std::snprintf(o.user.data(), o.user.size(), "%s", "operator");
    // The state is set on the occurrence, while the change and its cause belong to the event; the
    // line draws on both.
    o.state = process::AlarmState::ActiveAcknowledged;
    e.change = process::AlarmChange::Acknowledged;
    e.cause = process::AlarmCause::Acknowledged;
    e.value = std::nan("");
    e.limit = std::nan("");
    // The call appends to the string, so without this the first line would still stand before the
    // second.
    line.clear();
    alarms::AppendAlarmsCsvLine(line, e, s);
    // NaN gives an empty field without quotes, so the columns after it keep their places.
    EXPECT_EQ(line, "12-16-2026,07:08:09,2,\"Line \"\"A\"\", top\",\"Process\",\"Acknowledged\","
                    "\"Active, acknowledged\",,,\"acknowledged\",1234,17,\"operator\"\r\n");
}

} // namespace
