// The plant integration's text work: command-line options, the MQTT settings file, the JSON of a
// measurement, the MQTT packets the publisher makes and reads, and the queue that holds measurements
// while the broker is away.
#include "plant/CommandLine.h"
#include "plant/MqttMessage.h"
#include "plant/MqttPackets.h"
#include "plant/MqttSettings.h"
#include "plant/PublishQueue.h"

#include "tests/common/DecimalComma.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Table-driven: each row is one command line with the expected verdict. The refused rows also
// cover what lies outside the text itself: a number outside 6..10, a missing '=', the same number
// twice, 100 characters where 99 fit, and --param without --record.
TEST(PlantCommandLine, ParamAnswersAreCheckedAsTypedAnswers) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        // Only a fragment of the message, searched for with find, so the rest of the wording may
        // change. Rows with ok = true leave it empty and it is not looked at.
        std::string errorHas;
    } cases[] = {
        {{"--record", "--param", "6=B17", "--param=10=Night shift"}, true, ""},
        {{"--record", "--param", "7="}, true, ""},
        {{"--record", "--param", "6=M\xc3\xbcller"}, true, ""}, // ü fits 8-bit text
        {{"--record", "--param", "6=a.b"}, false, "don't use the signs"},
        {{"--record", "--param", "6=tab\there"}, false, "control characters"},
        {{"--record", "--param", "6=\xe2\x82\xac"}, false, "cannot store"}, // €
        {{"--record", "--param", "5=x"}, false, "only product parameters 6..10"},
        {{"--record", "--param", "11=x"}, false, "only product parameters 6..10"},
        {{"--record", "--param", "6"}, false, "K=TEXT"},
        {{"--record", "--param", "6=a", "--param", "6=b"}, false, "given twice"},
        {{"--record", "--param", "6=" + std::string(100, 'x')}, false, "at most 99"},
        {{"--param", "6=x"}, false, "--record"},
        {{"--settings-dir"}, false, "needs a value"},
        {{"-x"}, false, "unknown option"},
    };
    for (const Case& c : cases) {
        const plant::ParseResult r = plant::ParseCommandLine(c.args);
        // args.back() labels a failure with the row's last argument, so a row must hold at least
        // one argument.
        EXPECT_EQ(r.error.empty(), c.ok) << c.args.back() << ": " << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
        }
    }
    // The table only checks that this input is accepted; here the stored result is checked.
    // Parameter 6 lands in param[0], and the two UTF-8 bytes C3 BC become the single byte FC.
    const plant::ParseResult r = plant::ParseCommandLine({"--record", "--param", "6=M\xc3\xbcller"});
    EXPECT_EQ(r.options.param[0].value(), "M\xfcller") << "stored as 8-bit text, as the data files hold it";
    // An answer that was not given stays without a value. That differs from the empty answer "7=",
    // which the table above accepts as input.
    EXPECT_FALSE(r.options.param[1].has_value());
}

TEST(PlantSettings, FileIsReadAndWrongValuesKeepPublishingOff) {
    // The file names neither a port, a station, a client id nor a queue limit, so the checks below
    // show what fills the gaps. The second argument, "host1", serves as the station name.
    const auto good = plant::ParseMqttSettings("[MQTT]\nEnabled = 1\nHost = \"broker.plant\"\nTLS = 1\n"
                                               "User name = \"line7\"\nPassword file = \"/etc/kx/pass\"\n",
                                               "host1");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_TRUE(good.settings.enabled);
    EXPECT_EQ(good.settings.effectivePort(), 8883) << "TLS without a port: the TLS port";
    EXPECT_EQ(good.settings.station, "host1");
    EXPECT_EQ(good.settings.clientId, "kalorix-host1");
    EXPECT_EQ(good.settings.queueLimit, plant::kDefaultQueueLimit);
    // 8 sensors * 10 readings * 3600 seconds = 288000 measurements, the least the default may
    // hold. Lowering the default below that shortens the broker outage that can be bridged without
    // loss.
    EXPECT_GE(plant::kDefaultQueueLimit, 8 * 10 * 3600) << "an hour of eight sensors at 10 readings/s";

    // Here it is enough that each text gives some error; the exact wording is compared in the next
    // test.
    for (const char* bad : {"[MQTT]\nEnabled = 1\nPort = 70000\n", "[MQTT]\nEnabled = 1\nStation = \"a/b\"\n",
                            "[MQTT]\nEnabled = 1\nTopic prefix = \"plant/#\"\n",
                            "[MQTT]\nEnabled = 1\nTopic prefix = \"plant//x\"\n",
                            "[MQTT]\nEnabled = 1\nQueue limit = 5\n", "[MQTT]\nEnabled = 1\nPort = x\n"})
        EXPECT_FALSE(plant::ParseMqttSettings(bad, "h").errors.empty()) << bad;
    // Keys count only inside [MQTT]: the same "Enabled = 1" under another section does not switch
    // publishing on.
    EXPECT_FALSE(plant::ParseMqttSettings("[Other]\nEnabled = 1\n", "h").settings.enabled);
    // Only the first line is the password, without its CR LF. A line end left in would become part
    // of the password sent.
    EXPECT_EQ(plant::PasswordFromFileText("s3cret\r\nsecond line"), "s3cret");

    // The path is built from the KX_FIXTURES directory, two levels up and then into
    // tools/packaging, so moving either directory breaks this part.
    std::ifstream example(std::string(KX_FIXTURES) + "/../../tools/packaging/MqttSettings.cfg.example");
    std::stringstream text;
    text << example.rdbuf();
    // A file that failed to open leaves the text empty. Stopping here reports that directly,
    // instead of as a missing [MQTT] section further down.
    ASSERT_FALSE(text.str().empty());
    const auto shipped = plant::ParseMqttSettings(text.str(), "h");
    EXPECT_TRUE(shipped.errors.empty()) << "the shipped example reads cleanly";
    EXPECT_TRUE(shipped.notes.empty()) << "with the keys the file has";
    EXPECT_EQ(shipped.settings.keepAliveSeconds, 15);
    EXPECT_EQ(shipped.settings.batchMs, 0) << "one message per measurement unless asked";
    // The value is taken as milliseconds unchanged, so 0 in the example and 100 here are the two
    // sides of the same setting.
    EXPECT_EQ(plant::ParseMqttSettings("[MQTT]\nEnabled = 1\nBatch = 100\n", "h").settings.batchMs, 100);
    EXPECT_FALSE(shipped.settings.enabled) << "and publishes nothing until switched on";
}

// A damaged file turned publishing off without a word: each fault now names the key, the value as
// written and what is expected (Plant puts the file's path in front).
TEST(PlantSettings, DamagedFileSaysWhichKeyIsWrongInsteadOfTurningPublishingOffSilently) {
    // Long enough to push its single line over the 1024 character limit by the value alone.
    const std::string longValue(1100, 'a');
    struct Case {
        // Rows with a zero byte pass an explicit length, since building the string from a plain
        // literal would stop at the first zero. In the Host row, 7 bytes of section line, 12 of
        // Enabled line and 9 up to the letter a put the zero at offset 28 of 32.
        std::string bytes;
        std::string says; // "" = no error
    } cases[] = {
        {"[MQTT]\nEnabled = \"abc\"\n", "Enabled = \"abc\": 0 (off) or 1 (on) is expected"},
        {"[MQTT]\nEnabled = 2\n", "Enabled = \"2\": 0 (off) or 1 (on) is expected"},
        {"[MQTT]\nEnabled = 1\nTLS = yes\n", "TLS = \"yes\": 0 (off) or 1 (on) is expected"},
        {"[MQTT]\nEnabled = 1\nPort = 70000\n", "Port = \"70000\": a port number 1..65535 is expected"},
        {"[MQTT]\nEnabled = 1\nPort = x\n", "Port = \"x\": a port number 1..65535 is expected"},
        {"[MQTT]\nEnabled = 1\nQueue limit = 5\n",
         "Queue limit = \"5\": a whole number of at least 100 is expected"},
        {"[MQTT]\nEnabled = 1\nKeep alive = 1\n",
         "Keep alive = \"1\": a number of seconds 5..3600 is expected"},
        {"[MQTT]\nEnabled = 1\nBatch = -5\n",
         "Batch = \"-5\": 0 (one message per measurement) or milliseconds 1..60000 is expected"},
        {"[MQTT]\nEnabled = 1\nBatch = 100 ms\n",
         "Batch = \"100 ms\": 0 (one message per measurement) or milliseconds 1..60000 is expected"},
        {"[MQTT]\nEnabled = 1\nHost = \"\"\n", "Host = \"\": the broker's host name or address is expected"},
        {"[MQTT]\nEnabled = 1\nStation = \"a/b\"\n",
         "Station = \"a/b\": one topic level of printable ASCII without '/', '+' and '#' is expected"},
        {"[MQTT]\nEnabled = 1\nTopic prefix = \"plant/#\"\n",
         "Topic prefix = \"plant/#\": one or more topic levels"},
        {"[MQTT]\nEnabled = 1\nTopic prefix = \"plant//x\"\n",
         "Topic prefix = \"plant//x\": one or more topic"},
        // Bytes that are not text: an executable, say, copied over the file.
        {std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "the file is not text: it holds the byte 0x7F at offset 0"},
        {std::string("[MQTT]\nEnabled = 1\nHost = \"a\0b\"\n", 32), "it holds the byte 0x00 at offset 28"},
        {"", "there is no [MQTT] section"},
        {"[Other]\nEnabled = 1\n", "there is no [MQTT] section"},
        // Quote signs the reader would keep in the value (and so in every topic).
        {"[MQTT]\nEnabled = 1\nTopic prefix = \"plant\n",
         "line 3: Topic prefix = \"plant: the closing quote sign is missing"},
        {"[MQTT]\r\nEnabled = 1\r\nStation = line7\"\r\n",
         "line 3: Station = line7\": the opening quote sign is missing"},
        {"[MQTT]\nEnabled = 1\nTopic prefix = \"" + longValue + "\"\n",
         "line 3: Topic prefix = \"" + longValue.substr(0, 59) +
             "...: the line is longer than 1024 characters and would be cut; split a long value over lines "
             "\"Topic prefix Line0001 = ...\", \"Topic prefix Line0002 = ...\""},
        {"[MQTT]\nEnabled = 1\nCA file Line0001 = \"" + std::string(80, 'c') + "\"\nCA file Line0002 = \"" +
             std::string(80, 'c') + "\"\n" + "CA file Line0003 = \"" + std::string(80 * 11, 'c') + "\"\n",
         "CA file = \"" + std::string(60, 'c') + "...\": at most 1023 characters are expected"},
        {"[MQTT]\nEnabled = 1\nHost = \"broker\"\n", ""},
    };
    for (const Case& c : cases) {
        // Cut to 80 bytes so that the rows with very long values do not flood the failure output.
        SCOPED_TRACE(c.bytes.substr(0, 80));
        const auto r = plant::ParseMqttSettings(c.bytes, "h");
        if (c.says.empty()) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(r.errors.empty()) << r.errors.front();
            continue;
        }
        // Each damaged row holds one fault and must give exactly one message, with no follow-up
        // errors. ASSERT is needed because errors[0] is read next; it ends the whole test, so
        // later rows are then not run.
        ASSERT_EQ(r.errors.size(), 1u);
        // The expected text may stand anywhere in the message. For long values it also fixes the
        // shortening: 60 characters are shown, which is 59 letters when the opening quote sign
        // counts as part of the raw line. The CA file row joins 80 + 80 + 880 = 1040 characters,
        // over the 1023 allowed, although each of its lines is short enough.
        EXPECT_NE(r.errors[0].find(c.says), std::string::npos) << r.errors[0];
    }
}

// What a user may well write by mistake but changes nothing is noted.
TEST(PlantSettings, UnknownAndRepeatedKeysAreNoted) {
    // "Enable" is a misspelling, and "host" repeats "Host" because case does not matter in key
    // names. Neither is an error, so both must show up as notes.
    const auto r = plant::ParseMqttSettings("[MQTT]\nEnable = 1\nHost = \"a\"\nhost = \"b\"\n", "h");
    EXPECT_TRUE(r.errors.empty());
    // The misspelt key must not switch publishing on; the setting keeps its default.
    EXPECT_FALSE(r.settings.enabled);
    ASSERT_EQ(r.notes.size(), 2u);
    // rfind with position 0 finds a match only at the very start, so this checks that the note
    // begins with this text.
    EXPECT_EQ(r.notes[0].rfind("line 2: \"Enable\" is not a key of this file and is ignored", 0), 0u)
        << r.notes[0];
    EXPECT_NE(r.notes[0].find("Enabled, Host, Port"), std::string::npos) << r.notes[0];
    EXPECT_EQ(r.notes[1], "line 4: host is given again; the one on line 3 is taken");
    EXPECT_EQ(r.settings.host, "a");
}

// A value too long for one line is split as the program writes long values; its pieces are joined
// and lose their quote signs.
TEST(PlantSettings, LongValueSplitOverLinesIsJoinedWithoutQuoteSigns) {
    // 6 + 74 = 80 characters for the first piece and 7 for the second, so the joined prefix has
    // 87. A quote sign left at the seam would end up in the topics.
    const std::string first = "plant/" + std::string(74, 'p');
    const std::string second = "/hall-2";
    const auto r = plant::ParseMqttSettings("[MQTT]\r\nEnabled = 1\r\nTopic prefix Line0001 = \"" + first +
                                                "\"\r\nTopic prefix Line0002 = \"" + second + "\"\r\n",
                                            "h");
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    EXPECT_EQ(r.settings.topicPrefix, first + second);
    EXPECT_EQ(plant::StatusTopic(r.settings.topicPrefix, "h"), first + second + "/h/status");
}

// A file that is there but cannot be read says why; no file at all is no error.
TEST(PlantSettings, FileThatCannotBeReadSaysWhy) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("kx-mqtt-settings-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a directory");
    // The relative target "loop" is resolved in the link's own directory, so the link points to
    // itself and opening it fails with the loop error.
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    // The length of 4 keeps the leading zero byte. The temporary stream closes at the end of the
    // statement, so the bytes are on disk before the file is read.
    std::ofstream(dir / "binary", std::ios::binary) << std::string("\0\x01\x02\xff", 4);
    std::ofstream(dir / "good", std::ios::binary) << "[MQTT]\nEnabled = 1\n";
    struct Case {
        std::string name, says;
    } cases[] = {
        {"a directory", "the file cannot be read: it is a directory, not a file"},
        {"loop", "the file cannot be read: Too many levels of symbolic links"},
        {"dangling", "the file cannot be read: No such file or directory"},
        {"binary", "the file is not text: it holds the byte 0x00 at offset 0"},
    };
    for (const Case& c : cases) {
        const auto r = plant::ReadMqttSettingsFile((dir / c.name).string(), "h");
        // Something with that name exists, so it does not count as missing. That holds for the
        // dangling link too: the link is there, only its target is not, and the user should hear
        // of it.
        EXPECT_FALSE(r.missing) << c.name;
        ASSERT_EQ(r.errors.size(), 1u) << c.name;
        // Only the start is compared, so a message may go on after the expected text.
        EXPECT_EQ(r.errors[0].substr(0, c.says.size()), c.says);
    }
    // With no entry of that name at all, missing is set and the error list stays empty; callers
    // must look at both to tell this case from a file that was read.
    const auto none = plant::ReadMqttSettingsFile((dir / "none").string(), "h");
    EXPECT_TRUE(none.missing);
    EXPECT_TRUE(none.errors.empty());
    const auto good = plant::ReadMqttSettingsFile((dir / "good").string(), "h");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_TRUE(good.settings.enabled);
    fs::remove_all(dir);
}

TEST(PlantMessage, MeasurementJsonHoldsEveryFieldWhateverTheLocale) {
    // With a decimal comma in force, a number conversion that follows the locale would write 12,5,
    // which JSON reads as two array elements.
    kxtest::DecimalComma comma;
    ASSERT_TRUE(comma.Set());
    auto run = std::make_shared<plant::RunInfo>();
    run->station = "line7";
    run->runId = "2014-03-25T14:07:09.000Z";
    // Index 1 belongs to sensor 2: the arrays in RunInfo count from 0, the sensor numbers from 1.
    // In the JSON the byte FC becomes the UTF-8 pair C3 BC and the quotes are escaped.
    run->sensorNames[1] = "K\xfchler \"2\""; // 8-bit text with a quote
    run->colourSpace[1] = 3;
    plant::Measurement m;
    m.run = run;
    m.sensor = 2;
    m.sequence = 42;
    m.utcMs = 1395756429123;
    // The values stand in the order of "coordinates", with L* last. JSON has no NaN, so the third
    // one must come out as null.
    m.values = {12.5, -0.25, NAN};
    m.deltaE = 1.5;
    m.inTolerance = false;
    std::string json;
    plant::AppendMeasurementJson(json, m);
    EXPECT_EQ(json, "{\"station\":\"line7\",\"sensor\":2,\"name\":\"K\xc3\xbchler \\\"2\\\"\","
                    "\"time\":\"2014-03-25T14:07:09.123Z\",\"colourSpace\":\"L*C*h*\","
                    "\"coordinates\":[\"C*\",\"h*\",\"L*\"],\"values\":[12.5,-0.25,null],\"deltaE\":1.5,"
                    "\"inTolerance\":false,\"run\":\"2014-03-25T14:07:09.000Z\",\"seq\":42}");
    // The prefix may itself hold several levels; station and sensor number follow it as levels of
    // their own.
    EXPECT_EQ(plant::MeasurementTopic("kalorix/hall2", "line7", 8),
              "kalorix/hall2/line7/sensor/8/measurement");
    EXPECT_EQ(plant::StatusTopic("kalorix", "line7"), "kalorix/line7/status");
}

// A batch has the shape of a single measurement: the fields the measurements share once, their own
// (time, values, deltaE, inTolerance, seq) as arrays in their order.
TEST(PlantMessage, BatchJsonHasTheMeasurementShapeWithArrays) {
    auto run = std::make_shared<plant::RunInfo>();
    run->station = "line7";
    run->runId = "2014-03-25T14:07:09.000Z";
    run->sensorNames[0] = "Line 1";
    run->colourSpace[0] = 1; // L*a*b*
    plant::Measurement a, b;
    // Both measurements share one run and one sensor, which is what lets the batch write station,
    // name, colour space and run a single time.
    a.run = b.run = run;
    a.sensor = b.sensor = 1;
    a.sequence = 17;
    b.sequence = 18;
    a.utcMs = 1395756429123;
    // 7 ms after the first, so the stamps end in .123 and .130; the trailing zero must be kept.
    b.utcMs = 1395756429130;
    a.values = {20.1, 9.99, 49.9};
    b.values = {20.25, -1, NAN};
    a.deltaE = 0.13;
    b.deltaE = 2.5;
    // Only b is changed; a keeps the default, which the expected [true,false] shows to be true.
    b.inTolerance = false;
    // The batch is handed over as pointers, so a and b must outlive the call. Their order here is
    // the order in every array of the JSON.
    const plant::Measurement* both[] = {&a, &b};
    std::string json;
    plant::AppendBatchJson(json, both);
    EXPECT_EQ(json, "{\"station\":\"line7\",\"sensor\":1,\"name\":\"Line 1\","
                    "\"time\":[\"2014-03-25T14:07:09.123Z\",\"2014-03-25T14:07:09.130Z\"],"
                    "\"colourSpace\":\"L*a*b*\",\"coordinates\":[\"a*\",\"b*\",\"L*\"],"
                    "\"values\":[[20.1,9.99,49.9],[20.25,-1,null]],\"deltaE\":[0.13,2.5],"
                    "\"inTolerance\":[true,false],\"run\":\"2014-03-25T14:07:09.000Z\",\"seq\":[17,18]}");
    // The topic ends in "measurements", the single one in "measurement", so a subscriber can tell
    // arrays from single values by topic.
    EXPECT_EQ(plant::BatchTopic("kalorix/hall2", "line7", 8), "kalorix/hall2/line7/sensor/8/measurements");
}

// 2000 is a leap year although divisible by 100. The 2100 row needs 4102444800 seconds, more than
// a signed 32-bit count can hold, and its 1 ms must be padded to .001.
TEST(PlantMessage, UtcStampsAcrossDateBoundaries) {
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400000LL, "2000-02-29T00:00:00.000Z"},
        {1709251199999LL, "2024-02-29T23:59:59.999Z"},
        {4102444800001LL, "2100-01-01T00:00:00.001Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plant::IsoUtc(c.ms), c.text);
}

TEST(PlantQueue, FullQueueDropsTheOldestAndCountsThem) {
    // With room for 3, pushing 4 drops 1 and pushing 5 drops 2, leaving 3, 4 and 5.
    plant::BoundedQueue<int> q(3);
    for (int i = 1; i <= 5; ++i)
        q.push(i);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.dropped(), 2u);
    std::vector<int> left;
    while (!q.empty()) {
        left.push_back(q.front());
        q.pop();
    }
    // The extra parentheses are needed: braces do not shield the commas from the macro, which
    // would see too many arguments.
    EXPECT_EQ(left, (std::vector<int>{3, 4, 5})) << "the newest kept, in order";
}

// A PUBLISH packet's length field takes one more byte at each power of 128; the reader must take
// the packet whole whichever way the bytes arrive, and only then.
TEST(PlantPackets, PublishIsReadBackWholeAcrossLengthBoundariesAndSplitReads) {
    const std::string topic = "plant/line7/sensor/3/measurement";
    // 2 + 32 + 2 = 36 bytes that every packet here carries before its payload, so the first row
    // has an empty payload and the 127 row one of 91 bytes.
    const std::size_t fixed = 2 + topic.size() + 2; // topic length, topic, packet identifier
    struct Case {
        // Each length byte carries 7 bits: 127 fits in one, 128 needs two, 16384 = 128 * 128 three
        // and 2097152 = 128 * 128 * 128 four.
        std::size_t remaining, lengthBytes;
    } cases[] = {{fixed, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {2097152, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining);
        std::string packet;
        ASSERT_TRUE(plant::mqtt::AppendPublish(packet, topic, std::string(c.remaining - fixed, 'x'), 0x1234,
                                               /*retain=*/true));
        // One type byte, the length bytes, then the remaining part; the length field counts
        // neither itself nor the type byte.
        EXPECT_EQ(packet.size(), 1 + c.lengthBytes + c.remaining);
        // 0x30 for PUBLISH, plus 0x02 for QoS 1, plus 0x01 for retain.
        EXPECT_EQ(std::uint8_t(packet[0]), 0x33) << "PUBLISH, QoS 1, retained";
        EXPECT_EQ(packet.substr(1 + c.lengthBytes, 2), std::string("\0\x20", 2)) << "topic length";
        EXPECT_EQ(packet.substr(1 + c.lengthBytes + 2 + topic.size(), 2), "\x12\x34") << "identifier";
        // Then a PUBACK: both come out of one stream, each only once it is whole.
        const std::string stream = packet + std::string("\x40\x02\x12\x34", 4);
        // The cuts fall after the type byte, after two bytes, right after the length field, one
        // byte short of the end, exactly at the end, and inside the PUBACK that follows with one
        // of its four bytes missing.
        for (const std::size_t cut : {std::size_t(1), std::size_t(2), 1 + c.lengthBytes, packet.size() - 1,
                                      packet.size(), packet.size() + 3}) {
            std::vector<plant::mqtt::Incoming> got;
            const long long used = plant::mqtt::ParsePackets(std::string_view(stream).substr(0, cut), got);
            // The result is the number of bytes used up by whole packets. 0 means wait for more;
            // at packet.size() + 3 the three PUBACK bytes stay unused for the next read.
            EXPECT_EQ(used, cut < packet.size() ? 0 : (long long)packet.size()) << "cut at " << cut;
            EXPECT_EQ(got.size(), cut < packet.size() ? 0u : 1u) << "cut at " << cut;
        }
        std::vector<plant::mqtt::Incoming> got;
        EXPECT_EQ(plant::mqtt::ParsePackets(stream, got), (long long)stream.size());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, plant::mqtt::PacketType::Publish);
        EXPECT_EQ(got[1].type, plant::mqtt::PacketType::Puback);
        EXPECT_EQ(got[1].id, 0x1234);
    }
}

TEST(PlantPackets, SentAgainIsMarkedAndWhatCannotBeMqttIsRefused) {
    std::string packet;
    ASSERT_TRUE(plant::mqtt::AppendPublish(packet, "t", "{}", 7, /*retain=*/false));
    plant::mqtt::MarkDuplicate(packet);
    // MarkDuplicate changes the finished packet in place: 0x32 gains the DUP bit 0x08 and becomes
    // 0x3A.
    EXPECT_EQ(std::uint8_t(packet[0]), 0x3A) << "PUBLISH, DUP, QoS 1";

    std::string out = "kept";
    // The topic length is a two-byte field, so 65535 is the most it can state and 65536 is one too
    // many. The text already in out must survive, as the buffer may hold earlier packets.
    EXPECT_FALSE(plant::mqtt::AppendPublish(out, std::string(65536, 't'), "{}", 1, false));
    EXPECT_EQ(out, "kept") << "a topic too long for its length field adds nothing";

    struct Case {
        std::string bytes;
        const char* what;
    } bad[] = {
        {std::string("\x40\x03\x00\x01\x00", 5), "a PUBACK of three bytes"},
        {std::string("\xD0\x80\x80\x80\x80\x01", 6), "a length of five bytes"},
    };
    for (const Case& c : bad) {
        std::vector<plant::mqtt::Incoming> got;
        // -1 stands for bytes that no further reading can mend, unlike 0. A PUBACK here has
        // exactly two bytes after its length, and a length field may not go on after its fourth
        // byte, yet the fourth 0x80 still announces another.
        EXPECT_EQ(plant::mqtt::ParsePackets(c.bytes, got), -1) << c.what;
    }
    std::vector<plant::mqtt::Incoming> got;
    // The PINGRESP takes 2 bytes; the PUBACK announces 2 more bytes but only one has come, so its
    // 3 bytes are left over. An unfinished packet at the end must not hold back the whole one
    // before it.
    EXPECT_EQ(plant::mqtt::ParsePackets(std::string("\xD0\x00\x40\x02\x00", 5), got), 2)
        << "a PINGRESP, then a PUBACK not yet whole";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, plant::mqtt::PacketType::Pingresp);
}

} // namespace
