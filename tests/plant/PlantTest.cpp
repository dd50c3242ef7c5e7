// The program recording unattended against the sensor simulator (separate processes), with a real
// Mosquitto broker on a free loopback port and a subscriber: what the data files hold must reach
// the broker, once and in order; a broker that goes away and comes back loses nothing; a refused
// login, a certificate that fails verification and a damaged settings file are said clearly and
// change nothing in the recording; stop signals end runs cleanly. The publisher on its own (in this
// process, on a clock of the test's) sends its status every 10 s of that clock.
#include "PlantProcess.h"
#include "plant/MqttPublisher.h"
#include "tests/common/CrLfLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace plantest;

constexpr const char* kMosquitto = KX_MOSQUITTO;

std::vector<std::string> Lines(const std::string& text) {
    return kxtest::SplitLines(text);
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return f;
        at = tab + 1;
    }
}

// A time in UTC with milliseconds, as the messages give it. Compiled once: the test checks thousands.
const std::regex kUtcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// The value of "key" in a flat JSON object: a string without its quotes (\" and \\ undone), a
// number, true/false, or an array with its brackets.
std::string Json(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    std::size_t at = json.find(k);
    if (at == std::string::npos) return "<missing>";
    at += k.size();
    if (json[at] == '"') {
        std::string text;
        for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i)
            text += json[i] == '\\' && i + 1 < json.size() ? json[++i] : json[i];
        return text;
    }
    if (json[at] == '[') return json.substr(at, json.find(']', at) - at + 1);
    return json.substr(at, json.find_first_of(",}", at) - at);
}

std::vector<double> Numbers(const std::string& array) {
    std::vector<double> v;
    std::string inner = array.substr(1, array.size() - 2);
    std::size_t at = 0;
    while (at < inner.size()) {
        std::size_t comma = inner.find(',', at);
        v.push_back(std::stod(inner.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return v;
}

// The array under "key" in a JSON object, whole (with the arrays in it).
std::string JsonArray(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":[";
    const std::size_t from = json.find(k);
    if (from == std::string::npos) return "<missing>";
    const std::size_t at = from + k.size() - 1;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = at; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return json.substr(at, i - at + 1);
        }
    }
    return "<unclosed>";
}

// The items of a JSON array, as written.
std::vector<std::string> Items(const std::string& array) {
    std::vector<std::string> items;
    if (array.size() < 2 || array.front() != '[') return items;
    int depth = 0;
    bool inString = false;
    std::size_t start = 1;
    for (std::size_t i = 1; i + 1 < array.size(); ++i) {
        const char c = array[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(array.substr(start, i - start));
            start = i + 1;
        }
    }
    if (array.size() > 2) items.push_back(array.substr(start, array.size() - 1 - start));
    return items;
}

// What a publisher in the test's own process logs, from whichever of its threads.
class PublisherLog {
  public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(m_);
            text_ += line + "\n";
        };
    }
    std::string text() const {
        std::lock_guard lock(m_);
        return text_;
    }

  private:
    mutable std::mutex m_;
    std::string text_;
};

class PlantTest : public ::testing::Test {
  protected:
    fs::path dir;
    Child sim, broker, program;
    std::vector<int> simPorts;
    int brokerPort = 0;

    // The settings of a publisher in the test's own process, to the test's broker.
    plant::MqttSettings PublisherSettings(const std::string& clientId) const {
        plant::MqttSettings settings;
        settings.enabled = true;
        settings.host = "127.0.0.1";
        settings.port = brokerPort;
        settings.topicPrefix = "plant";
        settings.station = "line7";
        settings.clientId = clientId;
        return settings;
    }

    void SetUp() override {
        dir = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "data");
    }
    void TearDown() override {
        program.signal(SIGKILL);
        fs::remove_all(dir);
    }

    int serialSensors = 0;

    // Four simulated sensors over TCP at `rate` frames per second each, and `serial` more on
    // pseudo-terminals (COM1.. in SerialPorts.cfg of the settings directory), as sensors 5...
    void StartSimulator(double rate = 20.0, int serial = 0, const std::vector<std::string>& extra = {}) {
        serialSensors = serial;
        std::vector<std::string> argv = {KX_SIM_PROGRAM,      "--tcp", "4", "--tcp-base-port", "0", "--rate",
                                         std::to_string(rate)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (serial > 0)
            argv.insert(argv.end(), {"--serial", std::to_string(serial), "--serial-cfg", dir.string()});
        ASSERT_TRUE(sim.start(argv, dir / "sim.out", dir / "sim.err"));
        ASSERT_TRUE(WaitFor([&] { return sim.out().find("running") != std::string::npos; })) << sim.err();
        std::regex port(R"(sensor (\d): tcp 127\.0\.0\.1:(\d+))");
        const std::string out = sim.out();
        for (std::sregex_iterator it(out.begin(), out.end(), port), end; it != end; ++it)
            simPorts.push_back(std::stoi((*it)[2]));
        ASSERT_EQ(simPorts.size(), 4u) << out;
    }

    // The sensors of the run: 1-4 over TCP, and the serial ones after them.
    int SensorCount() const { return 4 + serialSensors; }

    // The demo configuration with sensors 1-4 on the simulator's TCP ports, the serial sensors on
    // COM1.. (the demo's sensors 5-8; the TCP sensors keep COM port 1 in their unused serial
    // settings, as the demo has it), the others off, parameter 6 asked.
    void WriteStartupFile() {
        std::string cfg = ReadFile(fs::path(KX_SOURCE_DIR) / "tools/demo/StartupFile.cfg");
        for (int n = 1; n <= 4; ++n)
            cfg = std::regex_replace(cfg, std::regex("\"1000" + std::to_string(n) + "\""),
                                     "\"" + std::to_string(simPorts[std::size_t(n - 1)]) + "\"");
        for (int n = 5 + serialSensors; n <= 8; ++n)
            cfg = std::regex_replace(
                cfg, std::regex("(\\[Sensor " + std::to_string(n) + "\\][^\\[]*?Sensor Enable = )1"), "$010");
        cfg = std::regex_replace(cfg, std::regex("Output Directory = \"data\""),
                                 "Output Directory = \"" + (dir / "data").string() + "\"");
        cfg = std::regex_replace(cfg, std::regex("Enable Parameter 6 = 0"), "Enable Parameter 6 = 1");
        cfg = std::regex_replace(cfg, std::regex("Parameter 6 = \"\""), "Parameter 6 = \"Shift\"");
        WriteFile(dir / "StartupFile.cfg", cfg);
    }

    // A broker that takes anyone, unless `extra` sets its own allow_anonymous.
    void StartBroker(const std::string& extra = "allow_anonymous true\n") {
        if (brokerPort == 0) brokerPort = FreePort();
        WriteFile(dir / "mosquitto.conf",
                  "listener " + std::to_string(brokerPort) +
                      " 127.0.0.1\nuser root\npersistence true\npersistence_location " + dir.string() +
                      "/\n" + extra);
        ASSERT_TRUE(broker.start({kMosquitto, "-c", (dir / "mosquitto.conf").string()}, dir / "broker.out",
                                 dir / "broker.err"));
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(dir / "broker.err").find("running") != std::string::npos;
        })) << ReadFile(dir / "broker.err");
    }

    void WriteMqttSettings(const std::string& extra = "") {
        WriteFile(dir / "MqttSettings.cfg",
                  "[MQTT]\r\nEnabled = 1\r\nHost = \"127.0.0.1\"\r\nPort = " + std::to_string(brokerPort) +
                      "\r\nTopic prefix = \"plant\"\r\nStation = \"line7\"\r\n" + extra);
    }

    void StartProgram(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {KX_PROGRAM,   "--record", "--headless", "--settings-dir",
                                         dir.string(), "--param",  "6=Night"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(program.start(argv, dir / "program.out", dir / "program.err"));
        ASSERT_TRUE(WaitFor([&] { return program.err().find("recording to:") != std::string::npos; }))
            << program.err();
    }

    // Ends the program with SIGTERM: exit status 0.
    void StopProgram() {
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), 0) << program.err();
    }

    // The data lines of sensor n's file, each checked to be whole.
    std::vector<std::vector<std::string>> DataLines(int n, const std::string& suffix = "") {
        const fs::path file = dir / "data" / ("Batch A_Demo sensor " + std::to_string(n) + suffix + ".dat");
        const std::string text = ReadFile(file);
        EXPECT_GE(text.size(), 2u) << file;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last record is whole: " << file;
        std::vector<std::vector<std::string>> rows;
        const auto lines = Lines(text);
        EXPECT_EQ(lines.at(4), "Parameter 6:\tShift = Night");
        for (std::size_t i = 7; i < lines.size(); ++i) {
            rows.push_back(Fields(lines[i]));
            EXPECT_EQ(rows.back().size(), 11u) << lines[i];
        }
        return rows;
    }

    // The lines in sensor n's data file so far (the run may be writing it).
    std::size_t FileLines(int n) {
        return Lines(ReadFile(dir / "data" / ("Batch A_Demo sensor " + std::to_string(n) + ".dat"))).size();
    }

    // The measurements of sensor n as the subscriber got them.
    static std::vector<std::string> Measurements(const std::vector<Subscriber::Message>& all, int n) {
        std::vector<std::string> v;
        const std::string topic = "plant/line7/sensor/" + std::to_string(n) + "/measurement";
        for (const auto& m : all)
            if (m.topic == topic) v.push_back(m.payload);
        return v;
    }
};

// How often `needle` stands in `text`.
int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// "mm:ss" as seconds into the hour.
int SecondsOfHour(const std::string& mmss) {
    return std::stoi(mmss.substr(0, 2)) * 60 + std::stoi(mmss.substr(3, 2));
}

TEST_F(PlantTest, EveryRecordedMeasurementArrivesOnceInOrderWithItsFields) {
    StartSimulator(20.0, 4);
    WriteStartupFile();
    StartBroker();
    Subscriber sub(brokerPort, "plant/#", "kx-test-sub");
    ASSERT_TRUE(sub.waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Measurements(sub.messages(), 4).size() >= 20; })) << program.err();
    StopProgram();

    std::string runId;
    std::size_t recorded = 0;
    for (int n = 1; n <= SensorCount(); ++n) {
        const auto rows = DataLines(n);
        recorded += rows.size();
        ASSERT_TRUE(WaitFor([&] { return Measurements(sub.messages(), n).size() >= rows.size(); }))
            << "sensor " << n << ": " << rows.size() << " in the file";
        const auto got = Measurements(sub.messages(), n);
        ASSERT_EQ(got.size(), rows.size()) << "sensor " << n << ": each once";
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string& j = got[i];
            SCOPED_TRACE(j);
            EXPECT_EQ(Json(j, "seq"), std::to_string(i + 1)) << "in order";
            EXPECT_EQ(Json(j, "sensor"), std::to_string(n));
            EXPECT_EQ(Json(j, "name"), "Demo sensor " + std::to_string(n));
            EXPECT_EQ(Json(j, "station"), "line7");
            EXPECT_TRUE(std::regex_match(Json(j, "time"), kUtcTime));
            // The file's time is local; the message's is UTC: the minutes and seconds agree, but for
            // a second when the reading came at the turn of a second.
            const int sent = SecondsOfHour(Json(j, "time").substr(14, 5));
            const int filed = SecondsOfHour(rows[i][1].substr(3, 5));
            EXPECT_TRUE(sent == filed || sent == (filed + 1) % 3600 || filed == (sent + 1) % 3600)
                << Json(j, "time") << " against " << rows[i][1];
            if (runId.empty()) runId = Json(j, "run");
            EXPECT_EQ(Json(j, "run"), runId) << "one run";
            const auto v = Numbers(Json(j, "values"));
            ASSERT_EQ(v.size(), 3u);
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(v[k], std::stod(rows[i][2 + k]), 0.0011) << "DATA" << k + 1;
            const double de = std::stod(Json(j, "deltaE"));
            EXPECT_NEAR(de, std::stod(rows[i][8]), 0.0011) << "delta E";
            // The demo's tolerance is 1.
            EXPECT_EQ(Json(j, "inTolerance"), de <= 1.0 ? "true" : "false");
            EXPECT_EQ(Json(j, "colourSpace"), "L*a*b*");
        }
    }
    // The retained status: recording with the eight sensors, then offline at the end.
    auto statuses = [&] {
        std::vector<std::string> v;
        for (const auto& m : sub.messages())
            if (m.topic == "plant/line7/status") v.push_back(m.payload);
        return v;
    };
    ASSERT_TRUE(
        WaitFor([&] { return !statuses().empty() && Json(statuses().back(), "state") == "offline"; }));
    bool recording = false;
    for (const std::string& j : statuses())
        recording =
            recording || (Json(j, "state") == "recording" &&
                          Json(j, "sensorsConnected") == "[1,2,3,4,5,6,7,8]" && Json(j, "run") == runId);
    EXPECT_TRUE(recording);
    // The final status keeps the counts: every record of the files acknowledged, nothing left.
    const std::string last = statuses().back();
    SCOPED_TRACE(last);
    EXPECT_EQ(Json(last, "published"), std::to_string(recorded));
    EXPECT_EQ(Json(last, "dropped"), "0");
    EXPECT_EQ(Json(last, "queued"), "0");
    EXPECT_EQ(Json(last, "run"), runId) << "the run it last recorded";
    EXPECT_EQ(Json(last, "error"), "");
    EXPECT_NE(Json(last, "time").substr(0, 4), "1970");
}

// An unattended run (nobody to acknowledge) raises, logs and publishes alarms as an attended one:
// sensor 2 jumps by 6 standard deviations after 400 frames; its process alarm is an event on
// .../alarm/event, stands in the retained .../alarms that a late subscriber gets, is a line of
// <base>_alarms.csv and of RunLog.txt, and stays unacknowledged.
TEST_F(PlantTest, UnattendedRunRaisesLogsAndPublishesItsAlarms) {
    StartSimulator(50.0, 1, {"--fault", "2:shift-after=400,shift=6"});
    WriteStartupFile();
    // Points of 5 readings, a reference of the first 30: charted after 150 readings (3 s).
    WriteFile(dir / "AlarmSettings.cfg",
              "[All sensors]\r\nSubgroup readings = 5\r\nReference points = 30\r\n");
    StartBroker();
    Subscriber sub(brokerPort, "plant/line7/alarm/event", "kx-test-events");
    ASSERT_TRUE(sub.waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    auto raised = [&](const std::vector<Subscriber::Message>& all) {
        for (const auto& m : all)
            if (Json(m.payload, "sensor") == "2" && Json(m.payload, "alarm") == "process" &&
                Json(m.payload, "event") == "raised")
                return m.payload;
        return std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !raised(sub.messages()).empty(); })) << program.err();
    const std::string event = raised(sub.messages());
    SCOPED_TRACE(event);
    EXPECT_EQ(Json(event, "station"), "line7");
    EXPECT_EQ(Json(event, "name"), "Demo sensor 2");
    EXPECT_EQ(Json(event, "state"), "active-unacknowledged");
    EXPECT_EQ(Json(event, "user"), "");
    EXPECT_GT(std::stod(Json(event, "value")), std::stod(Json(event, "limit")));
    // A subscriber that comes later gets the active alarms, retained (brought up to date at most a
    // quarter second after a change, when changes come fast).
    Subscriber late(brokerPort, "plant/line7/alarms", "kx-test-late");
    ASSERT_TRUE(late.waitSubscribed());
    const std::string processAlarm = "\"sensor\":2,\"name\":\"Demo sensor 2\",\"alarm\":\"process\"";
    std::string active;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& m : late.messages())
            if (m.payload.find(processAlarm) != std::string::npos) active = m.payload;
        return !active.empty();
    }));
    EXPECT_GE(std::stoi(Json(active, "unacknowledged")), 1) << active;
    StopProgram();

    const std::string csv = ReadFile(dir / "data" / "Batch A_alarms.csv");
    EXPECT_EQ(
        csv.rfind("Date,Time,Sensor,Name,Alarm,Event,State,Value,Limit,Detail,Reading,Alarm id,User\r\n", 0),
        0u)
        << csv;
    EXPECT_NE(csv.find(",2,\"Demo sensor 2\",\"Process\",\"Raised\",\"Active, unacknowledged\","),
              std::string::npos)
        << csv;
    EXPECT_EQ(Count(csv, "\"Acknowledged\""), 0) << "nobody acknowledges an unattended run";
    const std::string log = ReadFile(dir / "RunLog.txt");
    EXPECT_NE(log.find("Alarm raised: Sensor 2 (Demo sensor 2), process alarm"), std::string::npos) << log;
}

// Sensors at line rate whose delta E hovers about a tight tolerance: tolerance alarms come and go
// hundreds of times a second. Each change is an event; the retained list of alarms (every alarm
// not normal, in one message) went out with every change too, hundreds of whole lists a second.
// Now it goes out at most about four times a second, and the events keep every change.
TEST_F(PlantTest, AlarmsThatComeAndGoAtLineRateSentTheRetainedListWithEveryChange) {
    StartSimulator(1650.0);
    WriteStartupFile();
    WriteFile(dir / "StartupFile.cfg",
              std::regex_replace(ReadFile(dir / "StartupFile.cfg"), std::regex("delta E Tolerance = 1"),
                                 "delta E Tolerance = 0.3"));
    StartBroker();
    Subscriber events(brokerPort, "plant/line7/alarm/event", "kx-test-events");
    Subscriber lists(brokerPort, "plant/line7/alarms", "kx-test-lists");
    ASSERT_TRUE(events.waitSubscribed() && lists.waitSubscribed());
    WriteMqttSettings();
    const auto start = std::chrono::steady_clock::now();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return events.messages().size() >= 300; })) << program.err();
    StopProgram();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Whatever the broker still had on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t changes = events.messages().size(), sent = lists.messages().size();
    EXPECT_GE(changes, 300u);
    EXPECT_GE(sent, 2u) << "at the start and at the end of the run at least";
    EXPECT_LE(double(sent), seconds * 4.0 + 4.0) << changes << " changes in " << seconds << " s";
}

// The last will was {"state":"offline","time":"1970-01-01T00:00:00.000Z",...}: a will is fixed when
// the connection is made, so it now carries no time, and says what happened.
TEST_F(PlantTest, KilledProgramLeavesAnOfflineWillWithoutA1970Time) {
    StartSimulator(20.0, 4);
    WriteStartupFile();
    StartBroker();
    Subscriber sub(brokerPort, "plant/line7/status", "kx-test-sub-will");
    ASSERT_TRUE(sub.waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    auto last = [&] {
        const auto all = sub.messages();
        return all.empty() ? std::string() : all.back().payload;
    };
    ASSERT_TRUE(WaitFor([&] { return Json(last(), "state") == "recording"; })) << program.err();
    program.signal(SIGKILL);
    EXPECT_EQ(program.wait(), -1000 - SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return Json(last(), "state") == "offline"; }));
    const std::string will = last();
    EXPECT_EQ(will.find("1970"), std::string::npos) << will;
    EXPECT_EQ(Json(will, "time"), "<missing>") << will;
    EXPECT_NE(Json(will, "error").find("without a goodbye"), std::string::npos) << will;
}

// Each restart leaves measurements in flight that the broker never acknowledged; the publisher
// sends them again, first, once the broker is back. Newer measurements handed over on the
// reconnection once went out before them (seq 78 after 202 at a subscriber).
TEST_F(PlantTest, BrokerRestartsLoseNothingAndNeverPutASensorsMessagesOutOfOrder) {
    // Fast enough that every restart catches measurements in flight.
    StartSimulator(200.0, 4);
    WriteStartupFile();
    // The subscriber's session keeps whatever comes while it is reconnecting.
    const std::string keepAll = "allow_anonymous true\nmax_queued_messages 0\n";
    StartBroker(keepAll);
    auto sub = std::make_unique<Subscriber>(brokerPort, "plant/+/sensor/#", "kx-test-sub-restart");
    ASSERT_TRUE(sub->waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    constexpr int kRestarts = 3;
    for (int restart = 1; restart <= kRestarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const std::size_t before = Measurements(sub->messages(), 5).size();
        ASSERT_TRUE(WaitFor([&] { return Measurements(sub->messages(), 5).size() >= before + 200; }))
            << program.err();
        broker.signal(SIGTERM);
        ASSERT_EQ(broker.wait(), 0) << ReadFile(dir / "broker.err");
        ASSERT_TRUE(WaitFor([&] { return Count(program.err(), "lost the connection") == restart; }))
            << program.err();
        // Recording goes on without the broker: measurements wait in the queue.
        const std::size_t filed = FileLines(1);
        ASSERT_TRUE(WaitFor([&] { return FileLines(1) >= filed + 100; })) << program.err();
        ASSERT_TRUE(program.running());
        StartBroker(keepAll);
        ASSERT_TRUE(WaitFor([&] { return Count(program.err(), "connected again") == restart; }))
            << program.err();
    }
    ASSERT_TRUE(WaitFor([&] { return Measurements(sub->messages(), 5).size() >= 200; }));
    StopProgram();
    for (int n = 1; n <= SensorCount(); ++n) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        const auto rows = DataLines(n);
        ASSERT_TRUE(WaitFor([&] {
            std::set<std::string> seqs;
            for (const auto& j : Measurements(sub->messages(), n))
                seqs.insert(Json(j, "seq"));
            return seqs.size() >= rows.size();
        })) << rows.size()
            << " in the file, " << Measurements(sub->messages(), n).size() << " received";
        // At least once: a message the broker took just before it went may come again (the
        // sequence numbers tell), but each new one is the next of its sensor.
        long newest = 0;
        std::set<long> seen;
        std::string outOfOrder;
        for (const auto& j : Measurements(sub->messages(), n)) {
            const long seq = std::stol(Json(j, "seq"));
            if (!seen.insert(seq).second) continue;
            if (seq != newest + 1 && outOfOrder.empty())
                outOfOrder = "seq " + std::to_string(seq) + " came after seq " + std::to_string(newest);
            newest = std::max(newest, seq);
        }
        EXPECT_EQ(outOfOrder, "");
        EXPECT_EQ(seen.size(), rows.size());
        EXPECT_EQ(newest, long(rows.size())) << "nothing missing";
    }
    EXPECT_EQ(Count(program.err(), "lost the connection"), kRestarts) << program.err();
}

// Batch = 100: each sensor's measurements of 100 ms go out as one message on ".../measurements", in
// the shape of a single measurement with the measurements' own fields as arrays. Across broker
// restarts every measurement of the files comes (at least once: a batch the broker took just
// before it went may come again), each sensor's in order, with the values of its file.
TEST_F(PlantTest, BatchesCarryEveryMeasurementInOrderAcrossBrokerRestarts) {
    StartSimulator(200.0, 4);
    WriteStartupFile();
    const std::string keepAll = "allow_anonymous true\nmax_queued_messages 0\n";
    StartBroker(keepAll);
    auto sub = std::make_unique<Subscriber>(brokerPort, "plant/+/sensor/#", "kx-test-sub-batch");
    ASSERT_TRUE(sub->waitSubscribed());
    WriteMqttSettings("Batch = 100\r\n");
    StartProgram();
    // The batches of sensor n so far.
    auto batches = [&](int n) {
        std::vector<std::string> v;
        const std::string topic = "plant/line7/sensor/" + std::to_string(n) + "/measurements";
        for (const auto& m : sub->messages())
            if (m.topic == topic) v.push_back(m.payload);
        return v;
    };
    auto readings = [&](int n) {
        std::size_t count = 0;
        for (const std::string& b : batches(n))
            count += Items(JsonArray(b, "seq")).size();
        return count;
    };
    constexpr int kRestarts = 2;
    for (int restart = 1; restart <= kRestarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const std::size_t before = readings(5);
        ASSERT_TRUE(WaitFor([&] { return readings(5) >= before + 200; })) << program.err();
        broker.signal(SIGTERM);
        ASSERT_EQ(broker.wait(), 0) << ReadFile(dir / "broker.err");
        ASSERT_TRUE(WaitFor([&] { return Count(program.err(), "lost the connection") == restart; }))
            << program.err();
        const std::size_t filed = FileLines(1);
        ASSERT_TRUE(WaitFor([&] { return FileLines(1) >= filed + 100; })) << program.err();
        StartBroker(keepAll);
        ASSERT_TRUE(WaitFor([&] { return Count(program.err(), "connected again") == restart; }))
            << program.err();
    }
    StopProgram();
    EXPECT_NE(program.err().find("in batches of 100 ms"), std::string::npos) << program.err();

    std::string runId;
    for (int n = 1; n <= SensorCount(); ++n) {
        SCOPED_TRACE("sensor " + std::to_string(n));
        const auto rows = DataLines(n);
        ASSERT_TRUE(WaitFor([&] {
            std::set<std::string> seqs;
            for (const std::string& b : batches(n))
                for (const std::string& q : Items(JsonArray(b, "seq")))
                    seqs.insert(q);
            return seqs.size() >= rows.size();
        })) << rows.size()
            << " in the file, " << readings(n) << " received";
        EXPECT_TRUE(Measurements(sub->messages(), n).empty()) << "no single measurements";
        long newest = 0;
        std::size_t taken = 0, several = 0;
        const auto all = batches(n);
        for (const std::string& b : all) {
            SCOPED_TRACE(b.substr(0, 300));
            EXPECT_EQ(Json(b, "station"), "line7");
            EXPECT_EQ(Json(b, "sensor"), std::to_string(n));
            EXPECT_EQ(Json(b, "name"), "Demo sensor " + std::to_string(n));
            EXPECT_EQ(Json(b, "colourSpace"), "L*a*b*");
            EXPECT_EQ(Json(b, "coordinates"), "[\"a*\",\"b*\",\"L*\"]");
            if (runId.empty()) runId = Json(b, "run");
            EXPECT_EQ(Json(b, "run"), runId) << "one run";
            const auto seq = Items(JsonArray(b, "seq"));
            const auto time = Items(JsonArray(b, "time"));
            const auto values = Items(JsonArray(b, "values"));
            const auto deltaE = Items(JsonArray(b, "deltaE"));
            const auto inTolerance = Items(JsonArray(b, "inTolerance"));
            ASSERT_FALSE(seq.empty());
            ASSERT_EQ(time.size(), seq.size());
            ASSERT_EQ(values.size(), seq.size());
            ASSERT_EQ(deltaE.size(), seq.size());
            ASSERT_EQ(inTolerance.size(), seq.size());
            if (seq.size() > 1) ++several;
            for (std::size_t k = 0; k < seq.size(); ++k) {
                const long q = std::stol(seq[k]);
                if (q <= newest) continue; // sent again after a restart
                ASSERT_EQ(q, newest + 1) << "in order, none missing";
                newest = q;
                ASSERT_LE(std::size_t(q), rows.size());
                const auto& row = rows[std::size_t(q - 1)];
                const auto v = Numbers(values[k]);
                ASSERT_EQ(v.size(), 3u) << values[k];
                for (std::size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(v[c], std::stod(row[2 + c]), 0.0011) << "DATA" << c + 1 << " of seq " << q;
                const double de = std::stod(deltaE[k]);
                EXPECT_NEAR(de, std::stod(row[8]), 0.0011) << "delta E of seq " << q;
                EXPECT_EQ(inTolerance[k], de <= 1.0 ? "true" : "false");
                EXPECT_TRUE(time[k].size() > 2 && time[k].front() == '"' && time[k].back() == '"' &&
                            std::regex_match(time[k].begin() + 1, time[k].end() - 1, kUtcTime))
                    << time[k];
                ++taken;
            }
        }
        EXPECT_EQ(taken, rows.size()) << "every measurement of the file";
        // At 200 measurements a second, a batch of 100 ms holds some twenty.
        EXPECT_GE(several * 10, all.size() * 9)
            << several << " of " << all.size() << " batches hold more than one";
    }
    EXPECT_EQ(Count(program.err(), "lost the connection"), kRestarts) << program.err();
}

// Batches on the publisher's own clock: measurements gather until the batch time is over and then go
// out as one message without waiting for a further measurement; a new run begins a new batch, so a
// batch never mixes the sequence numbers of two runs.
TEST_F(PlantTest, BatchGoesOutWhenItsTimeIsOverAndANewRunBeginsANewBatch) {
    StartBroker();
    Subscriber sub(brokerPort, "plant/line7/sensor/#", "kx-test-sub-batch-clock");
    ASSERT_TRUE(sub.waitSubscribed());
    std::atomic<double> seconds{1000.0};
    plant::PublisherClock clock{[&] { return seconds.load(); }, [] { return 1742911629000LL; }};
    plant::MqttSettings settings = PublisherSettings("kx-test-batch-clock");
    settings.batchMs = 100;
    plant::MqttPublisher publisher(
        settings, "", [](const std::string&) {}, clock);
    std::string error;
    ASSERT_TRUE(publisher.start(&error)) << error;
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().connected; }));

    auto runOf = [](const char* id) {
        auto run = std::make_shared<plant::RunInfo>();
        run->station = "line7";
        run->runId = id;
        return run;
    };
    const auto runA = runOf("2025-03-25T14:07:00.000Z");
    const auto runB = runOf("2025-03-25T14:08:00.000Z");
    auto publish = [&](const std::shared_ptr<plant::RunInfo>& run, int from, int to) {
        for (int q = from; q <= to; ++q) {
            plant::Measurement m;
            m.run = run;
            m.sensor = 3;
            m.sequence = std::uint64_t(q);
            m.utcMs = 1742911629000LL + q;
            publisher.publish(std::move(m));
        }
    };
    publish(runA, 1, 3);
    EXPECT_EQ(publisher.counts().queued, 3u) << "gathering";
    EXPECT_EQ(publisher.counts().handed, 0u);
    // The next run's first measurements, within the batch time of the last run's.
    publish(runB, 1, 2);
    ASSERT_TRUE(WaitFor([&] { return sub.messages().size() == 1; }));
    EXPECT_EQ(sub.messages()[0].topic, "plant/line7/sensor/3/measurements");
    EXPECT_EQ(Json(sub.messages()[0].payload, "run"), runA->runId);
    EXPECT_EQ(JsonArray(sub.messages()[0].payload, "seq"), "[1,2,3]");
    EXPECT_EQ(publisher.counts().queued, 2u);

    // No further measurement: the clock alone sends the batch.
    seconds = seconds + 0.1;
    ASSERT_TRUE(WaitFor([&] { return sub.messages().size() == 2; }));
    EXPECT_EQ(Json(sub.messages()[1].payload, "run"), runB->runId);
    EXPECT_EQ(JsonArray(sub.messages()[1].payload, "seq"), "[1,2]");
    const plant::MqttPublisher::Counts c = publisher.stop(5.0, plant::StationState{});
    EXPECT_EQ(c.published, 5u);
    EXPECT_EQ(c.queued + c.inFlight, 0u);
}

TEST_F(PlantTest, RefusedLoginIsSaidClearlyAndRecordingGoesOn) {
    StartSimulator();
    WriteStartupFile();
    brokerPort = FreePort();
    Child passwd;
    ASSERT_TRUE(
        passwd.start({"/usr/bin/mosquitto_passwd", "-b", "-c", (dir / "users").string(), "line7", "right"},
                     dir / "passwd.out", dir / "passwd.err"));
    ASSERT_EQ(passwd.wait(), 0) << passwd.err();
    StartBroker("allow_anonymous false\npassword_file " + (dir / "users").string() + "\n");
    WriteFile(dir / "mqtt.pass", "wrong-secret-text\n");
    WriteMqttSettings("User name = \"line7\"\r\nPassword file = \"" + (dir / "mqtt.pass").string() +
                      "\"\r\n");
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return program.err().find("refused the connection") != std::string::npos; }))
        << program.err();
    ASSERT_TRUE(WaitFor([&] { return FileLines(4) >= 7 + 5; })) << program.err();
    StopProgram();
    const std::string err = program.err();
    // It said "not authorised.. Check": the library's sentence ends in a full stop of its own.
    EXPECT_NE(err.find("the broker 127.0.0.1:" + std::to_string(brokerPort) +
                       " refused the connection: not authorised. Check \"User name\" and \"Password file\" "
                       "in MqttSettings.cfg. Recording goes on"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("authorised.."), std::string::npos) << err;
    EXPECT_EQ(Count(err, "refused the connection"), 1) << "said once, not at every try: " << err;
    EXPECT_EQ(err.find("wrong-secret-text"), std::string::npos) << "the password is never written out";
    EXPECT_EQ(ReadFile(dir / "RunLog.txt").find("wrong-secret-text"), std::string::npos);
    for (int n = 1; n <= 4; ++n)
        EXPECT_GE(DataLines(n).size(), 5u) << "sensor " << n << " recorded";
}

// A broker whose TLS certificate failed verification was never named: only "314 measurements were
// not confirmed" at the end. The broker here has a plain listener (for the subscriber) and a TLS one
// (for the program) with a certificate made by the test; the program trusts the test's own CA.
TEST_F(PlantTest, TlsCertificateThatFailsVerificationIsSaidInTheLogsAndTheStatus) {
    StartSimulator(20.0, 4);
    WriteStartupFile();
    auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), KX_OPENSSL);
        Child c;
        ASSERT_TRUE(c.start(args, dir / "openssl.out", dir / "openssl.err"));
        ASSERT_EQ(c.wait(), 0) << c.err();
    };
    const std::string ec = "ec", curve = "ec_paramgen_curve:prime256v1";
    auto path = [&](const std::string& name) { return (dir / name).string(); };
    // The CA the program trusts, and another one it does not know.
    for (const std::string ca : {"trusted-ca", "unknown-ca"})
        openssl({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", path(ca + ".key"),
                 "-out", path(ca + ".crt"), "-days", "2", "-subj", "/CN=" + ca});
    openssl({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", path("broker.key"), "-out",
             path("broker.csr"), "-subj", "/CN=127.0.0.1"});
    auto sign = [&](const std::string& ca, const std::string& altName, const std::string& out) {
        WriteFile(dir / "ext.cnf", "subjectAltName=" + altName + "\n");
        openssl({"x509", "-req", "-in", path("broker.csr"), "-CA", path(ca + ".crt"), "-CAkey",
                 path(ca + ".key"), "-CAcreateserial", "-out", path(out), "-days", "2", "-extfile",
                 path("ext.cnf")});
    };
    sign("trusted-ca", "IP:127.0.0.1", "good.crt");
    sign("unknown-ca", "IP:127.0.0.1", "unknown-ca.crt");
    sign("trusted-ca", "DNS:broker.elsewhere.example", "other-host.crt");

    const int tlsPort = FreePort();
    brokerPort = FreePort();
    auto startBroker = [&](const std::string& cert) {
        StartBroker("allow_anonymous true\nlistener " + std::to_string(tlsPort) + " 127.0.0.1\ncertfile " +
                    path(cert) + "\nkeyfile " + path("broker.key") + "\n");
    };
    struct Case {
        std::string cert, reason, check;
    } cases[] = {
        {"unknown-ca.crt", "(unable to get local issuer certificate)",
         "Check \"CA file\" in MqttSettings.cfg"},
        {"other-host.crt", "(it is not made out to the host name \"127.0.0.1\")",
         "Check \"Host\" in MqttSettings.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data");
        fs::remove(dir / "RunLog.txt");
        startBroker(c.cert);
        Subscriber sub(brokerPort, "plant/line7/status", "kx-test-sub-tls-" + c.cert);
        ASSERT_TRUE(sub.waitSubscribed());
        WriteFile(dir / "MqttSettings.cfg",
                  "[MQTT]\r\nEnabled = 1\r\nHost = \"127.0.0.1\"\r\nPort = " + std::to_string(tlsPort) +
                      "\r\nTLS = 1\r\nCA file = \"" + path("trusted-ca.crt") +
                      "\"\r\nTopic prefix = \"plant\"\r\nStation = \"line7\"\r\n");
        const std::string said = "MQTT: the broker 127.0.0.1:" + std::to_string(tlsPort) +
                                 " cannot be trusted: its TLS certificate failed verification " + c.reason +
                                 ". " + c.check;
        StartProgram();
        ASSERT_TRUE(WaitFor([&] { return program.err().find(said) != std::string::npos; })) << program.err();
        EXPECT_NE(ReadFile(dir / "RunLog.txt").find(said), std::string::npos);
        // Once a trusted certificate is in place the program connects, and the status tells why the
        // measurements came late.
        broker.signal(SIGTERM);
        ASSERT_EQ(broker.wait(), 0);
        startBroker("good.crt");
        // The measurements then go through the TLS connection: from the first one this subscriber
        // gets, each sensor's every measurement once and in order, up to the last one recorded.
        Subscriber measurements(brokerPort, "plant/line7/sensor/#", "kx-test-meas-tls-" + c.cert);
        ASSERT_TRUE(measurements.waitSubscribed());
        ASSERT_TRUE(WaitFor([&] { return program.err().find("MQTT: connected to") != std::string::npos; }))
            << program.err();
        auto withError = [&] {
            for (const auto& m : sub.messages())
                if (Json(m.payload, "error").find("failed verification " + c.reason) != std::string::npos)
                    return m.payload;
            return std::string();
        };
        ASSERT_TRUE(WaitFor([&] { return !withError().empty(); }));
        EXPECT_TRUE(std::regex_match(Json(withError(), "errorTime"), kUtcTime)) << withError();
        EXPECT_NE(Json(withError(), "published"), "<missing>");
        StopProgram();
        for (int n = 1; n <= SensorCount(); ++n) {
            SCOPED_TRACE("sensor " + std::to_string(n));
            const std::size_t recorded = DataLines(n).size();
            auto lastSeq = [&] {
                const auto got = Measurements(measurements.messages(), n);
                return got.empty() ? std::string() : Json(got.back(), "seq");
            };
            ASSERT_TRUE(WaitFor([&] { return lastSeq() == std::to_string(recorded); })) << lastSeq();
            const auto got = Measurements(measurements.messages(), n);
            const std::size_t first = std::stoul(Json(got.front(), "seq"));
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(Json(got[i], "seq"), std::to_string(first + i)) << "once each, in order";
        }
        broker.signal(SIGTERM);
        EXPECT_EQ(broker.wait(), 0);
        // The run's own log has it too, and what the network thread said during the run.
        const std::string events = ReadFile(dir / "data" / "Batch A_events.log");
        EXPECT_NE(events.find("failed verification " + c.reason), std::string::npos) << events;
        EXPECT_NE(events.find("MQTT: connected to 127.0.0.1:" + std::to_string(tlsPort)), std::string::npos)
            << events;
        EXPECT_EQ(Count(program.err(), "cannot be trusted"), 1) << "said once, not at every try";
        for (int n = 1; n <= SensorCount(); ++n)
            EXPECT_GE(DataLines(n).size(), 5u) << "sensor " << n << " recorded";
    }
}

// A damaged MqttSettings.cfg turned publishing off without a word. Each says now, on stderr and in
// RunLog.txt, what is wrong: the file, the key, its value and what is expected; recording goes on.
TEST_F(PlantTest, DamagedMqttSettingsSayWhatIsWrongAndRecordingGoesOn) {
    StartSimulator(20.0, 4);
    WriteStartupFile();
    StartBroker();
    const fs::path file = dir / "MqttSettings.cfg";
    const std::string good =
        "[MQTT]\r\nEnabled = 1\r\nHost = \"127.0.0.1\"\r\nPort = " + std::to_string(brokerPort) + "\r\n";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string says;
    } cases[] = {
        {"binary",
         [&] {
             WriteFile(file, std::string("\x7f"
                                         "ELF\x02\x01\x01\0\0\0\0\0",
                                         12));
         },
         ": the file is not text: it holds the byte 0x7F at offset 0"},
        {"directory", [&] { fs::create_directories(file); },
         ": the file cannot be read: it is a directory, not a file"},
        {"Enabled = \"abc\"", [&] { WriteFile(file, "[MQTT]\r\nEnabled = \"abc\"\r\n"); },
         ": Enabled = \"abc\": 0 (off) or 1 (on) is expected"},
        {"long quoted value",
         [&] { WriteFile(file, good + "Topic prefix = \"" + std::string(1100, 't') + "\"\r\n"); },
         ": line 5: Topic prefix = \"" + std::string(59, 't') +
             "...: the line is longer than 1024 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        fs::remove(dir / "RunLog.txt");
        c.make();
        StartProgram();
        const std::string said = file.string() + c.says;
        EXPECT_NE(program.err().find(said), std::string::npos) << program.err();
        EXPECT_NE(program.err().find("MQTT publishing is off until " + file.string() + " is corrected"),
                  std::string::npos)
            << program.err();
        EXPECT_NE(ReadFile(dir / "RunLog.txt").find(said), std::string::npos);
        StopProgram();
    }
}

// The retained status carried the counts only when the state changed (and the final one none at
// all): it goes out every 10 s of the clock now, with the counts of that moment. The publisher in
// this process, on a clock of the test's, against a real broker.
TEST_F(PlantTest, StatusGoesOutEveryTenSecondsOfTheClockWithLiveCounts) {
    StartBroker();
    Subscriber sub(brokerPort, "plant/line7/status", "kx-test-sub-period");
    ASSERT_TRUE(sub.waitSubscribed());
    std::atomic<double> seconds{1000.0};
    std::atomic<long long> utcMs{1742911629000LL}; // 2025-03-25T14:07:09.000Z
    plant::PublisherClock clock{[&] { return seconds.load(); }, [&] { return utcMs.load(); }};
    PublisherLog log;
    plant::MqttPublisher publisher(PublisherSettings("kx-test-publisher"), "", log.sink(), clock);
    std::string error;
    ASSERT_TRUE(publisher.start(&error)) << error;
    auto statuses = [&] {
        std::vector<std::string> v;
        for (const auto& m : sub.messages())
            v.push_back(m.payload);
        return v;
    };
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().connected && !statuses().empty(); }));

    plant::StationState recording;
    recording.state = "recording";
    recording.runId = "2025-03-25T14:07:00.000Z";
    recording.sensorsConnected[0] = recording.sensorsConnected[4] = true;
    publisher.setStatus(recording);
    ASSERT_TRUE(WaitFor([&] { return Json(statuses().back(), "state") == "recording"; }));
    auto run = std::make_shared<plant::RunInfo>();
    run->station = "line7";
    run->runId = recording.runId;
    auto publish = [&](int count) {
        for (int i = 0; i < count; ++i) {
            plant::Measurement m;
            m.run = run;
            m.sensor = 1 + 4 * (i % 2);
            m.sequence = std::uint64_t(i + 1);
            m.utcMs = utcMs.load();
            publisher.publish(std::move(m));
        }
    };
    publish(5);
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().published == 5; }));
    const std::size_t before = statuses().size();
    EXPECT_EQ(Json(statuses().back(), "published"), "0") << "sent when the state changed";

    // Ten seconds of the clock later: the status again, with the counts of now.
    seconds = seconds + 10.0;
    utcMs = utcMs + 10000;
    ASSERT_TRUE(WaitFor([&] { return statuses().size() == before + 1; }));
    std::string s = statuses().back();
    EXPECT_EQ(Json(s, "state"), "recording");
    EXPECT_EQ(Json(s, "time"), "2025-03-25T14:07:19.000Z");
    EXPECT_EQ(Json(s, "run"), recording.runId);
    EXPECT_EQ(Json(s, "sensorsConnected"), "[1,5]");
    EXPECT_EQ(Json(s, "published"), "5");
    EXPECT_EQ(Json(s, "queued"), "0");
    EXPECT_EQ(Json(s, "error"), "");

    publish(3);
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().published == 8; }));
    seconds = seconds + 10.0;
    utcMs = utcMs + 10000;
    ASSERT_TRUE(WaitFor([&] { return statuses().size() == before + 2; }));
    s = statuses().back();
    EXPECT_EQ(Json(s, "time"), "2025-03-25T14:07:29.000Z");
    EXPECT_EQ(Json(s, "published"), "8");

    // The final status keeps the counts.
    plant::StationState offline;
    offline.state = "offline";
    offline.runId = recording.runId;
    const plant::MqttPublisher::Counts c = publisher.stop(5.0, offline);
    EXPECT_EQ(c.published, 8u);
    ASSERT_TRUE(WaitFor([&] { return Json(statuses().back(), "state") == "offline"; }));
    s = statuses().back();
    EXPECT_EQ(Json(s, "published"), "8");
    EXPECT_EQ(Json(s, "dropped"), "0");
    EXPECT_EQ(Json(s, "queued"), "0");
    EXPECT_EQ(Json(s, "run"), recording.runId);
    // Only the clock made statuses: none came in between.
    EXPECT_EQ(statuses().size(), before + 3);
}

// While connected the publisher keeps the connection alive itself: an idle connection outlives the
// broker's limit (one and a half times the keep-alive), and a broker that stops answering is noticed
// (no answer to a ping within the keep-alive), and what was in flight goes again once it is back. The
// broker keeps real time, so this test waits real seconds: about 25. (The broker looks at its
// clients now and then, so the idle time is well over its limit.)
TEST_F(PlantTest, IdleConnectionIsKeptAliveAndABrokerThatStopsAnsweringIsNoticed) {
    StartBroker();
    Subscriber sub(brokerPort, "plant/line7/sensor/#", "kx-test-sub-keepalive");
    ASSERT_TRUE(sub.waitSubscribed());
    plant::PublisherClock clock{[] { return 1000.0; }, [] { return 1742911629000LL; }};
    plant::MqttSettings settings = PublisherSettings("kx-test-keepalive");
    settings.keepAliveSeconds = 5;
    PublisherLog log;
    auto logged = [&] { return log.text(); };
    plant::MqttPublisher publisher(settings, "", log.sink(), clock);
    std::string error;
    ASSERT_TRUE(publisher.start(&error)) << error;
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().connected; }));
    auto run = std::make_shared<plant::RunInfo>();
    run->station = "line7";
    run->runId = "2025-03-25T14:07:00.000Z";
    auto publish = [&](int seq) {
        plant::Measurement m;
        m.run = run;
        m.sensor = 2;
        m.sequence = std::uint64_t(seq);
        m.utcMs = 1742911629000LL + seq;
        publisher.publish(std::move(m));
    };
    publish(1);
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().published == 1; }));

    std::this_thread::sleep_for(std::chrono::seconds(12));
    publish(2);
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().published == 2; }));
    EXPECT_EQ(logged().find("lost the connection"), std::string::npos) << logged();
    EXPECT_EQ(logged().find("connected again"), std::string::npos) << logged();

    // The broker stops answering without closing the connection.
    broker.signal(SIGSTOP);
    struct GoOn {
        Child& broker;
        ~GoOn() { broker.signal(SIGCONT); }
    } goOn{broker};
    publish(3);
    ASSERT_TRUE(WaitFor(
        [&] { return logged().find("lost the connection to the broker") != std::string::npos; }, 20.0))
        << logged();
    EXPECT_EQ(publisher.counts().published, 2u);
    broker.signal(SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return publisher.counts().published == 3; }, 20.0)) << logged();
    EXPECT_NE(logged().find("connected again"), std::string::npos) << logged();
    const plant::MqttPublisher::Counts c = publisher.stop(5.0, plant::StationState{});
    EXPECT_EQ(c.queued + c.inFlight, 0u);
    std::vector<std::string> seqs;
    for (const auto& m : Measurements(sub.messages(), 2))
        seqs.push_back(Json(m, "seq"));
    ASSERT_GE(seqs.size(), 3u);
    EXPECT_EQ(seqs[0], "1");
    EXPECT_EQ(seqs[1], "2");
    EXPECT_EQ(seqs.back(), "3");
}

// Without a broker: the files of the run are written whole, existing files are kept (the new ones
// get a number), and SIGTERM or SIGINT ends the run and the program with status 0.
TEST_F(PlantTest, RecordHeadlessKeepsExistingFilesAndEndsCleanlyOnStopSignals) {
    StartSimulator();
    WriteStartupFile();
    WriteFile(dir / "data" / "Batch A_Demo sensor 2.dat", "an earlier run\r\n");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        StartProgram();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        program.signal(sig);
        EXPECT_EQ(program.wait(), 0) << program.err();
        EXPECT_EQ(ReadFile(dir / "data" / "Batch A_Demo sensor 2.dat"), "an earlier run\r\n");
        const std::string suffix = sig == SIGTERM ? "_2" : "_3";
        for (int n = 1; n <= 4; ++n)
            EXPECT_GE(DataLines(n, suffix).size(), 3u) << "sensor " << n;
        // The run's report, statistics and log take the same number: no run replaces another's.
        for (const std::string& name :
             {"Run report" + suffix + ".pdf", "Run statistics" + suffix + ".csv", "events" + suffix + ".log"})
            EXPECT_TRUE(fs::exists(dir / "data" / ("Batch A_" + name))) << name;
        EXPECT_NE(program.err().find("stop signal"), std::string::npos);
    }
}

// A headless run says on stderr its own lines only. Qt said "This plugin does not support raise()"
// for every panel shown on the offscreen platform, and "QStandardPaths: XDG_RUNTIME_DIR not set"
// where no session gives a runtime directory (a system service, cron).
TEST_F(PlantTest, HeadlessRunWithoutASessionSaysOnlyItsOwnLines) {
    StartSimulator();
    WriteStartupFile();
    fs::create_directories(dir / "tmp");
    ASSERT_TRUE(program.start(
        {KX_PROGRAM, "--record", "--headless", "--settings-dir", dir.string(), "--param", "6=Night"},
        dir / "program.out", dir / "program.err", {"XDG_RUNTIME_DIR=", "TMPDIR=" + (dir / "tmp").string()}));
    ASSERT_TRUE(WaitFor([&] { return program.err().find("recording to:") != std::string::npos; }))
        << program.err();
    StopProgram();
    const std::string err = program.err();
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("KalorixMonitoring: ", 0) == 0 || line.rfind("  ", 0) == 0) << line << "\nin\n"
                                                                                           << err;
    EXPECT_NE(err.find("stop signal"), std::string::npos) << err;
}

// An unattended run does not give up a sensor that does not answer at its start: the sensor gets
// its file, and once it answers (here a second simulator starts on its port after the run began)
// its readings go into that file.
TEST_F(PlantTest, SensorThatDoesNotAnswerAtTheStartIsTriedAgainAndRecords) {
    StartSimulator();
    const int latePort = FreePort();
    simPorts[3] = latePort; // sensor 4 points at a port where nothing listens yet
    WriteStartupFile();
    StartProgram();
    EXPECT_NE(program.err().find("Sensor 4 (Demo sensor 4) did not answer: it is tried again"),
              std::string::npos)
        << program.err();
    Child late;
    ASSERT_TRUE(late.start(
        {KX_SIM_PROGRAM, "--tcp", "1", "--tcp-base-port", std::to_string(latePort), "--rate", "20"},
        dir / "late.out", dir / "late.err"));
    const fs::path file = dir / "data" / "Batch A_Demo sensor 4.dat";
    ASSERT_TRUE(WaitFor([&] { return Lines(ReadFile(file)).size() >= 7 + 5; })) << program.err();
    StopProgram();
    late.signal(SIGTERM);
    EXPECT_GE(DataLines(4).size(), 5u);
    for (int n = 1; n <= 3; ++n)
        EXPECT_GE(DataLines(n).size(), 5u) << "sensor " << n;
    const std::string log = ReadFile(dir / "data" / "Batch A_events.log");
    EXPECT_NE(log.find("no answer at the start of the run"), std::string::npos) << log;
    EXPECT_NE(log.find("reconnect"), std::string::npos) << log;
}

// Seconds into the day of the first line of RunLog.txt ("2014-03-25T14:07:09.123Z text") that
// holds `text`; -1 when there is none.
double LoggedAt(const std::string& runLog, const std::string& text) {
    std::istringstream in(runLog); // lines end in LF alone
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos || line.size() < 24 || line[10] != 'T') continue;
        return std::stoi(line.substr(11, 2)) * 3600.0 + std::stoi(line.substr(14, 2)) * 60.0 +
               std::stod(line.substr(17, 6));
    }
    return -1;
}

// Sensors that cannot be reached, whose failure the system reports at once (a TCP port where
// nothing listens, a serial device that does not exist), hold no other sensor back at an
// unattended start: no time limit is waited out, every sensor's answer or failure is in the run
// log's first lines, and the two are handed to the link watch, which tries them again. Before,
// each of them held the start up by two reply time limits (6 s), one after the other.
TEST_F(PlantTest, UnreachableSensorsHoldNoOtherBackAtAnUnattendedStart) {
    StartSimulator();
    simPorts[0] = FreePort(); // sensor 1: nothing listens there
    WriteStartupFile();
    // Sensor 5: a serial line whose device does not exist.
    std::string cfg = ReadFile(dir / "StartupFile.cfg");
    cfg = std::regex_replace(cfg, std::regex("(\\[Sensor 5\\][^\\[]*?Sensor Enable = )0"), "$011");
    cfg = std::regex_replace(cfg, std::regex("(\\[Sensor 5\\][^\\[]*?Communication Port = )1"), "$019");
    WriteFile(dir / "StartupFile.cfg", cfg);
    WriteFile(dir / "SerialPorts.cfg",
              "[Ports]\r\nCOM9 = \"" + (dir / "no-such-tty").string() + "\"\r\n\r\n");
    StartProgram();
    const fs::path events = dir / "data" / "Batch A_events.log";
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = ReadFile(events);
        return log.find("Sensor 1 (Demo sensor 1): try 1 failed") != std::string::npos &&
               log.find("Sensor 5 (Demo sensor 5): try 1 failed") != std::string::npos;
    })) << ReadFile(events);
    StopProgram();

    const std::string runLog = ReadFile(dir / "RunLog.txt");
    const double start = LoggedAt(runLog, "unattended start");
    const double recording = LoggedAt(runLog, "recording to:");
    ASSERT_GE(start, 0) << runLog;
    ASSERT_GE(recording, 0) << runLog;
    const double took = recording >= start ? recording - start : recording + 86400 - start;
    // Each sensor that waits out a time limit holds the start up by more than a reply time limit.
    EXPECT_LT(took, 3.0) << "the start waited for the unreachable sensors\n" << runLog;
    for (int n = 2; n <= 4; ++n)
        EXPECT_GE(DataLines(n).size(), 5u) << "sensor " << n;
    const std::string log = ReadFile(events);
    std::size_t at = 0;
    for (const std::string& line : std::vector<std::string>{
             "\tRun started (triggered mode)",
             "Sensor 1 (Demo sensor 1): TCP 127.0.0.1:" + std::to_string(simPorts[0]) +
                 ", line check \"CONNECTION FAILURE\"",
             "Sensor 2 (Demo sensor 2): TCP 127.0.0.1:" + std::to_string(simPorts[1]) +
                 ", line check \"KALORIX SIM 2 V1.0\"",
             "Sensor 4 (Demo sensor 4): TCP 127.0.0.1:" + std::to_string(simPorts[3]) +
                 ", line check \"KALORIX SIM 4 V1.0\"",
             "Sensor 5 (Demo sensor 5): COM9, line check \"CONNECTION FAILURE\"",
             "Sensor 1 (Demo sensor 1): drop-out: no answer at the start of the run: refused, or the server "
             "cannot be reached (FailedToConnect, TCP 127.0.0.1:" +
                 std::to_string(simPorts[0]) + "); next try in 1.0 s",
             "Sensor 5 (Demo sensor 5): drop-out: no answer at the start of the run: the device is missing "
             "(Invalid port number, COM9 "}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << "no '" << line << "' in its place in\n" << log;
    }
    EXPECT_NE(program.err().find("Sensor 5 (Demo sensor 5) did not answer: it is tried again"),
              std::string::npos)
        << program.err();
}

TEST(PlantCommandLine, WrongOptionsExitWithStatusTwoAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--record", "--param", "6=a/b"}, "--param 6: don't use the signs"},
        {{"--record", "--param", "4=x"}, "only product parameters 6..10"},
        {{"--headless"}, "--headless needs --record"},
        {{"--record", "--param"}, "--param needs a value"},
    };
    const fs::path dir = MakeTempDir("options");
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KX_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child p;
        ASSERT_TRUE(p.start(argv, dir / "out", dir / "err"));
        EXPECT_EQ(p.wait(), 2) << c.args[0];
        EXPECT_NE(p.err().find(c.says), std::string::npos) << p.err();
    }
    Child help;
    ASSERT_TRUE(help.start({KX_PROGRAM, "--help"}, dir / "out", dir / "err"));
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--record"), std::string::npos);
    fs::remove_all(dir);
}

// --help said a sensor that cannot be reached at an unattended start is left out; it gets its
// file and is tried again during the run, as the README says.
TEST(PlantCommandLine, HelpSaysAnUnreachableSensorIsTriedAgainNotLeftOut) {
    const fs::path dir = MakeTempDir("help");
    Child help;
    ASSERT_TRUE(help.start({KX_PROGRAM, "--help"}, dir / "out", dir / "err"));
    EXPECT_EQ(help.wait(), 0);
    std::string text = help.out();
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = std::regex_replace(text, std::regex(" +"), " ");
    EXPECT_NE(
        text.find("a sensor that cannot be reached still gets its file and is tried again during the run"),
        std::string::npos)
        << help.out();
    EXPECT_EQ(text.find("left out"), std::string::npos) << help.out();
    EXPECT_TRUE(help.err().empty()) << help.err();
    fs::remove_all(dir);
}

} // namespace
