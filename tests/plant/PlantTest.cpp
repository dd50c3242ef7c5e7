// The program recording unattended against the sensor simulator (separate processes), with a real
// Mosquitto broker on a free loopback port and a subscriber: what the data files hold must reach
// the broker, once and in order; a broker that goes away and comes back loses nothing; a refused
// login is said clearly and changes nothing in the recording; stop signals end runs cleanly.
#include "PlantProcess.h"
#include "tests/common/CrLfLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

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

// The raw value of "key" in a flat JSON object: a string without its quotes, a number, true/false,
// or an array with its brackets.
std::string Json(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    std::size_t at = json.find(k);
    if (at == std::string::npos) return "<missing>";
    at += k.size();
    if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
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

class PlantTest : public ::testing::Test {
  protected:
    fs::path dir;
    Child sim, broker, program;
    std::vector<int> simPorts;
    int brokerPort = 0;

    void SetUp() override {
        dir = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "data");
    }
    void TearDown() override {
        program.signal(SIGKILL);
        fs::remove_all(dir);
    }

    // Four simulated sensors over TCP at `rate` frames per second each.
    void StartSimulator(double rate = 20.0) {
        ASSERT_TRUE(
            sim.start({KX_SIM_PROGRAM, "--tcp", "4", "--tcp-base-port", "0", "--rate", std::to_string(rate)},
                      dir / "sim.out", dir / "sim.err"));
        ASSERT_TRUE(WaitFor([&] { return sim.out().find("running") != std::string::npos; })) << sim.err();
        std::regex port(R"(sensor (\d): tcp 127\.0\.0\.1:(\d+))");
        const std::string out = sim.out();
        for (std::sregex_iterator it(out.begin(), out.end(), port), end; it != end; ++it)
            simPorts.push_back(std::stoi((*it)[2]));
        ASSERT_EQ(simPorts.size(), 4u) << out;
    }

    // The demo configuration with sensors 1-4 on the simulator, 5-8 off, parameter 6 asked.
    void WriteStartupFile() {
        std::string cfg = ReadFile(fs::path(KX_SOURCE_DIR) / "tools/demo/StartupFile.cfg");
        for (int n = 1; n <= 4; ++n)
            cfg = std::regex_replace(cfg, std::regex("\"1000" + std::to_string(n) + "\""),
                                     "\"" + std::to_string(simPorts[std::size_t(n - 1)]) + "\"");
        cfg = std::regex_replace(cfg, std::regex("(\\[Sensor [5-8]\\][^\\[]*?Sensor Enable = )1"), "$010");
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

    // The measurements of sensor n as the subscriber got them.
    static std::vector<std::string> Measurements(const std::vector<Subscriber::Message>& all, int n) {
        std::vector<std::string> v;
        const std::string topic = "plant/line7/sensor/" + std::to_string(n) + "/measurement";
        for (const auto& m : all)
            if (m.topic == topic) v.push_back(m.payload);
        return v;
    }
};

// "mm:ss" as seconds into the hour.
int SecondsOfHour(const std::string& mmss) {
    return std::stoi(mmss.substr(0, 2)) * 60 + std::stoi(mmss.substr(3, 2));
}

TEST_F(PlantTest, EveryRecordedMeasurementArrivesOnceInOrderWithItsFields) {
    StartSimulator();
    WriteStartupFile();
    StartBroker();
    Subscriber sub(brokerPort, "plant/#", "kx-test-sub");
    ASSERT_TRUE(sub.waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Measurements(sub.messages(), 4).size() >= 20; })) << program.err();
    StopProgram();

    std::string runId;
    for (int n = 1; n <= 4; ++n) {
        const auto rows = DataLines(n);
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
            EXPECT_TRUE(
                std::regex_match(Json(j, "time"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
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
    // The retained status: recording with four sensors, then offline at the end.
    std::vector<std::string> states;
    for (const auto& m : sub.messages())
        if (m.topic == "plant/line7/status") states.push_back(Json(m.payload, "state"));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "offline");
    EXPECT_NE(std::find(states.begin(), states.end(), "recording"), states.end());
}

TEST_F(PlantTest, BrokerAwayForSecondsDuringTheRunLosesNothing) {
    StartSimulator();
    WriteStartupFile();
    StartBroker();
    auto sub = std::make_unique<Subscriber>(brokerPort, "plant/+/sensor/#", "kx-test-sub-restart");
    ASSERT_TRUE(sub->waitSubscribed());
    WriteMqttSettings();
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Measurements(sub->messages(), 1).size() >= 10; }));
    broker.signal(SIGTERM);
    ASSERT_EQ(broker.wait(), 0) << ReadFile(dir / "broker.err");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(program.running()) << "recording goes on without the broker";
    StartBroker();
    ASSERT_TRUE(WaitFor([&] { return program.err().find("connected again") != std::string::npos; }))
        << program.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopProgram();
    for (int n = 1; n <= 4; ++n) {
        const auto rows = DataLines(n);
        // At least once: a message the broker took just before it went may come twice; the
        // sequence numbers tell.
        ASSERT_TRUE(WaitFor([&] {
            std::set<std::string> seqs;
            for (const auto& j : Measurements(sub->messages(), n))
                seqs.insert(Json(j, "seq"));
            return seqs.size() >= rows.size();
        })) << "sensor "
            << n << ": " << rows.size() << " in the file, " << Measurements(sub->messages(), n).size()
            << " received";
        std::set<long> seqs;
        for (const auto& j : Measurements(sub->messages(), n))
            seqs.insert(std::stol(Json(j, "seq")));
        EXPECT_EQ(seqs.size(), rows.size());
        EXPECT_EQ(*seqs.begin(), 1);
        EXPECT_EQ(*seqs.rbegin(), long(rows.size())) << "nothing missing";
    }
    EXPECT_NE(program.err().find("lost the connection"), std::string::npos) << program.err();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopProgram();
    const std::string err = program.err();
    EXPECT_NE(err.find("not authorised"), std::string::npos) << err;
    EXPECT_NE(err.find("Password file"), std::string::npos) << "says where to look: " << err;
    EXPECT_EQ(err.find("wrong-secret-text"), std::string::npos) << "the password is never written out";
    EXPECT_EQ(ReadFile(dir / "RunLog.txt").find("wrong-secret-text"), std::string::npos);
    for (int n = 1; n <= 4; ++n)
        EXPECT_GE(DataLines(n).size(), 5u) << "sensor " << n << " recorded";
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
             "Sensor 1 (Demo sensor 1): drop-out: no answer at the start of the run (FailedToConnect); next "
             "try in 1.0 s",
             "Sensor 5 (Demo sensor 5): drop-out: no answer at the start of the run (Invalid port number); "
             "next try in 1.0 s"}) {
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

} // namespace
