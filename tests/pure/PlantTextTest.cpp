// The plant integration's text work: command-line options, the MQTT settings file, the JSON of a
// measurement and the queue that holds measurements while the broker is away.
#include "plant/CommandLine.h"
#include "plant/MqttMessage.h"
#include "plant/MqttSettings.h"
#include "plant/PublishQueue.h"

#include "DecimalComma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Each row gives an argument list, whether it parses, and a piece of the error text. Only that
// piece is looked for, so messages may be reworded around it. The limits sit at their edges: 100
// characters is one over the 99 allowed, and 5 and 11 lie just outside 6..10. An empty answer
// ("7=") is accepted, while "6" without an equals sign is not.
TEST(PlantCommandLine, ParamAnswersAreCheckedAsTypedAnswers) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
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
        // The failure message below prints the list's last argument, so a new row must hold at
        // least one.
        const plant::ParseResult r = plant::ParseCommandLine(c.args);
        EXPECT_EQ(r.error.empty(), c.ok) << c.args.back() << ": " << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
        }
    }
    // The two UTF-8 bytes C3 BC become the single byte FC. Index 0 stands for parameter 6, so
    // index 1 is parameter 7, which was not given and therefore holds no value at all.
    const plant::ParseResult r = plant::ParseCommandLine({"--record", "--param", "6=M\xc3\xbcller"});
    EXPECT_EQ(r.options.param[0].value(), "M\xfcller") << "stored as 8-bit text, as the data files hold it";
    EXPECT_FALSE(r.options.param[1].has_value());
}

TEST(PlantSettings, FileIsReadAndWrongValuesKeepPublishingOff) {
    // The text leaves out port, station and queue limit on purpose, so that the checks below see
    // what is filled in for them.
    const auto good = plant::ParseMqttSettings("[MQTT]\nEnabled = 1\nHost = \"broker.plant\"\nTLS = 1\n"
                                               "User name = \"line7\"\nPassword file = \"/etc/kx/pass\"\n",
                                               "host1");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_TRUE(good.settings.enabled);
    EXPECT_EQ(good.settings.effectivePort(), 8883) << "TLS without a port: the TLS port";
    // No station is set in the text, so the second argument supplies it, and the client id is
    // completed with the same name.
    EXPECT_EQ(good.settings.station, "host1");
    EXPECT_EQ(good.settings.clientId, "kalorix-host1");
    EXPECT_EQ(good.settings.queueLimit, plant::kDefaultQueueLimit);
    // 8 sensors * 10 readings/s * 3600 s = 288000 measurements is the least the default may be.
    EXPECT_GE(plant::kDefaultQueueLimit, 8 * 10 * 3600) << "an hour of eight sensors at 10 readings/s";

    // Each text has one wrong value beside a valid Enabled, so an error can only come from that
    // value: a port above 65535 or not a number, a slash that would split the station into two
    // topic levels, an MQTT wildcard or an empty level in the prefix, and a queue limit that is
    // too small.
    for (const char* bad : {"[MQTT]\nEnabled = 1\nPort = 70000\n", "[MQTT]\nEnabled = 1\nStation = \"a/b\"\n",
                            "[MQTT]\nEnabled = 1\nTopic prefix = \"plant/#\"\n",
                            "[MQTT]\nEnabled = 1\nTopic prefix = \"plant//x\"\n",
                            "[MQTT]\nEnabled = 1\nQueue limit = 5\n", "[MQTT]\nEnabled = 1\nPort = x\n"})
        EXPECT_FALSE(plant::ParseMqttSettings(bad, "h").errors.empty()) << bad;
    // Enabled counts only inside the MQTT section.
    EXPECT_FALSE(plant::ParseMqttSettings("[Other]\nEnabled = 1\n", "h").settings.enabled);
    // The password ends before the first line end, carriage return included, so a file saved with
    // Windows line ends gives the same password.
    EXPECT_EQ(plant::PasswordFromFileText("s3cret\r\nsecond line"), "s3cret");

    std::ifstream example(std::string(KX_FIXTURES) + "/../../tools/packaging/MqttSettings.cfg.example");
    std::stringstream text;
    text << example.rdbuf();
    // A file that could not be opened leaves the text empty. Without this stop, empty settings
    // could meet both checks below though nothing had been read.
    ASSERT_FALSE(text.str().empty());
    const auto shipped = plant::ParseMqttSettings(text.str(), "h");
    EXPECT_TRUE(shipped.errors.empty()) << "the shipped example reads cleanly";
    EXPECT_FALSE(shipped.settings.enabled) << "and publishes nothing until switched on";
}

TEST(PlantMessage, MeasurementJsonHoldsEveryFieldWhateverTheLocale) {
    kxtest::DecimalComma comma;
    // If no decimal-comma locale could be set, the rest would pass without showing that numbers
    // keep their point.
    ASSERT_TRUE(comma.Set());
    auto run = std::make_shared<plant::RunInfo>();
    run->station = "line7";
    run->runId = "2014-03-25T14:07:09.000Z";
    // The arrays count from 0 and the measurement's sensor number from 1: index 1 here belongs to
    // sensor 2 below.
    run->sensorNames[1] = "K\xfchler \"2\""; // 8-bit text with a quote
    run->colourSpace[1] = 3;
    plant::Measurement m;
    m.run = run;
    m.sensor = 2;
    m.sequence = 42;
    // The last three digits are the milliseconds: 1395756429 s is 14:07:09 on 2014-03-25, and 123
    // gives the ".123" in the JSON.
    m.utcMs = 1395756429123;
    // The values follow the order of "coordinates", not of the colour space's name: C* 12.5, h*
    // -0.25, L* missing. JSON has no NaN, so that one must come out as null.
    m.values = {12.5, -0.25, NAN};
    m.deltaE = 1.5;
    m.inTolerance = false;
    std::string json;
    plant::AppendMeasurementJson(json, m);
    // The comparison covers the whole text, so the order of the fields is fixed too. The name's FC
    // byte turns into UTF-8 and its quotes are escaped.
    EXPECT_EQ(json, "{\"station\":\"line7\",\"sensor\":2,\"name\":\"K\xc3\xbchler \\\"2\\\"\","
                    "\"time\":\"2014-03-25T14:07:09.123Z\",\"colourSpace\":\"L*C*h*\","
                    "\"coordinates\":[\"C*\",\"h*\",\"L*\"],\"values\":[12.5,-0.25,null],\"deltaE\":1.5,"
                    "\"inTolerance\":false,\"run\":\"2014-03-25T14:07:09.000Z\",\"seq\":42}");
    // A prefix may have several levels of its own; the sensor number goes in as passed, counted
    // from 1.
    EXPECT_EQ(plant::MeasurementTopic("kalorix/hall2", "line7", 8),
              "kalorix/hall2/line7/sensor/8/measurement");
    EXPECT_EQ(plant::StatusTopic("kalorix", "line7"), "kalorix/line7/status");
}

// The rows take the epoch itself, the leap day of a century year divisible by 400, the last
// millisecond of a leap day, and a time whose seconds (4102444800) no longer fit a signed 32-bit
// integer.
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
    plant::BoundedQueue<int> q(3);
    // With room for three, pushing 4 drops 1 and pushing 5 drops 2, which leaves 3, 4, 5 and a
    // count of two.
    for (int i = 1; i <= 5; ++i)
        q.push(i);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.dropped(), 2u);
    std::vector<int> left;
    while (!q.empty()) {
        left.push_back(q.front());
        q.pop();
    }
    EXPECT_EQ(left, (std::vector<int>{3, 4, 5})) << "the newest kept, in order";
}

} // namespace
