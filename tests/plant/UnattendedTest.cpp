// Unattended runs that cannot record, or whose files fail, as a service manager sees them: the
// real program as a child process, its exit status and its stderr (the journal under systemd).
// A startup configuration that cannot record ends the program at once with status 1 and one line
// naming the file and the fault; trouble with the run's files is told on stderr when it begins
// and when it ends, since the run log beside the files may lose it; a data file that cannot be
// made is named with the reason, its relative folder taken from the working directory.
#include "PlantProcess.h"
#include "tests/common/CrLfLines.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <regex>

namespace {

using namespace plantest;
using namespace std::string_literals;

std::vector<std::string> StderrLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The stderr line that holds `text`, or "" when none does.
std::string LineWith(const std::string& err, const std::string& text) {
    for (const std::string& line : StderrLines(err))
        if (line.find(text) != std::string::npos) return line;
    return {};
}

// The program's prefix of a run log line on stderr.
const std::regex kLogPrefix(R"(KalorixMonitoring: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*)");

class UnattendedTest : public ::testing::Test {
  protected:
    fs::path dir;
    Child sim, program;
    std::vector<int> simPorts;

    void SetUp() override {
        dir = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        program.signal(SIGKILL);
        fs::remove_all(dir);
    }

    void StartSimulator(const std::string& rate = "20") {
        ASSERT_TRUE(sim.start({KX_SIM_PROGRAM, "--tcp", "4", "--tcp-base-port", "0", "--rate", rate},
                              dir / "sim.out", dir / "sim.err"));
        ASSERT_TRUE(WaitFor([&] { return sim.out().find("running") != std::string::npos; })) << sim.err();
        std::regex port(R"(sensor (\d): tcp 127\.0\.0\.1:(\d+))");
        const std::string out = sim.out();
        for (std::sregex_iterator it(out.begin(), out.end(), port), end; it != end; ++it)
            simPorts.push_back(std::stoi((*it)[2]));
        ASSERT_EQ(simPorts.size(), 4u) << out;
    }

    // The demo configuration as saved by the program. With the simulator running, sensors 1-4
    // point at it; sensors 5-8 are off. `outputDir` replaces the demo's "data".
    std::string DemoConfig(const std::string& outputDir = "data") {
        std::string cfg = ReadFile(fs::path(KX_SOURCE_DIR) / "tools/demo/StartupFile.cfg");
        for (std::size_t n = 1; n <= simPorts.size(); ++n)
            cfg = std::regex_replace(cfg, std::regex("\"1000" + std::to_string(n) + "\""),
                                     "\"" + std::to_string(simPorts[n - 1]) + "\"");
        cfg = std::regex_replace(cfg, std::regex("(\\[Sensor [5-8]\\][^\\[]*?Sensor Enable = )1"), "$010");
        cfg = std::regex_replace(cfg, std::regex("Output Directory = \"data\""),
                                 "Output Directory = \"" + outputDir + "\"");
        return cfg;
    }

    void StartProgram(const std::vector<std::string>& extra = {}, const fs::path& cwd = {}) {
        std::vector<std::string> argv = {KX_PROGRAM, "--record", "--headless", "--settings-dir",
                                         dir.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(program.start(argv, dir / "program.out", dir / "program.err", {}, cwd));
    }

    void WaitForRecording() {
        ASSERT_TRUE(WaitFor([&] { return program.err().find("recording to:") != std::string::npos; }))
            << program.err();
    }

    // Waits until a stderr line holds `text`; the line, or "" after the deadline.
    std::string WaitForLine(const std::string& text) {
        std::string line;
        WaitFor([&] { return !(line = LineWith(program.err(), text)).empty(); });
        return line;
    }
};

// Puts a folder where the program writes a file: writes fail even for root, which file modes do
// not stop. Repeated when the program makes the file again in between.
void BlockWithFolder(const fs::path& file) {
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        if (!fs::is_directory(file, ec)) {
            fs::remove(file, ec);
            fs::create_directory(file, ec);
        }
        return fs::is_directory(file, ec);
    }));
}

// A startup configuration that cannot record: the unattended run does not start and idle until a
// stop signal with status 0; the program ends at once with status 1 and says, in its one line on
// stderr, which file is at fault and how. A windowed unattended start does the same.
TEST_F(UnattendedTest, StartupFileThatCannotRecordExitsWithStatusOneAndOneLineNamingIt) {
    const std::string demo = DemoConfig();
    const std::string cutSensor5 = demo.substr(0, demo.find("Baudrate", demo.find("[Sensor 5]")) + 4);
    const std::size_t extensionLine = demo.find("File Extension");
    struct Case {
        std::string name;
        // The file's bytes; nullopt: no file.
        std::optional<std::string> bytes;
        std::string says;
        bool window = false;
        bool folder = false;
    } cases[] = {
        {"missing", std::nullopt, "does not exist"},
        {"missing, with a window", std::nullopt, "does not exist", true},
        {"empty", "", "is empty"},
        {"blank lines only", "\r\n\r\n  \r\n", "is empty"},
        {"a folder", std::nullopt, "is a directory, not a file", false, true},
        {"binary bytes",
         "\x7f"
         "ELF\x02\x01\x01\0\0\0\xff\xfe\r\n\x01\x02"s,
         "is not a configuration file"},
        {"another INI file", "[Ports]\r\nCOM1 = \"/dev/ttyUSB0\"\r\n", "is not a configuration file"},
        {"cut in the middle of a line", cutSensor5,
         "ends in the middle of a line (\"Baud\"): the file is cut off"},
        {"cut after a whole line", demo.substr(0, extensionLine),
         "lacks \"File Extension\" in [Output File Configuration]: the file is incomplete"},
        {"cut before the last section", demo.substr(0, demo.find("[Record Mode Configuration]")),
         "lacks the section [Record Mode Configuration]: the file is incomplete"},
        {"a key with a bad value",
         std::regex_replace(demo, std::regex("(\\[Sensor 2\\][^\\[]*?Sensor Enable = )1"), "$01abc"),
         "has \"Sensor Enable = abc\" in [Sensor 2]: not a whole number"},
        {"binary bytes in a line",
         std::regex_replace(demo, std::regex("(\\[Sensor 3\\][^\\[]*?)Baudrate"), "$01Baud\0\x01rate"s),
         "lacks \"Baudrate\" in [Sensor 3]: the file is incomplete"},
        {"8-bit bytes in a number",
         std::regex_replace(demo, std::regex("Setvalue CSX = 20"), "Setvalue CSX = 2\xb0"),
         "has \"Setvalue CSX = 2\\xb0\" in [Sensor 1]: not a number"},
        {"no sensor enabled", std::regex_replace(demo, std::regex("Sensor Enable = 1"), "Sensor Enable = 0"),
         "enables no sensor"},
        {"saving off without a window",
         std::regex_replace(demo, std::regex("Save data to file = 1"), "Save data to file = 0"),
         "has \"Save data to file\" off: a run without a window would keep nothing"},
    };
    const fs::path file = dir / "StartupFile.cfg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        if (c.bytes) WriteFile(file, *c.bytes);
        if (c.folder) fs::create_directory(file);
        std::vector<std::string> argv = {KX_PROGRAM, "--record", "--settings-dir", dir.string()};
        if (!c.window) argv.push_back("--headless");
        ASSERT_TRUE(
            program.start(argv, dir / "program.out", dir / "program.err", {"QT_QPA_PLATFORM=offscreen"}));
        const int status = program.wait(20.0);
        if (status == -1) program.signal(SIGTERM);
        EXPECT_EQ(status, 1) << program.err();
        // Qt may add its own notes (no XDG_RUNTIME_DIR, say); the program says one line.
        std::vector<std::string> lines;
        for (const std::string& line : StderrLines(program.err()))
            if (line.rfind("KalorixMonitoring", 0) == 0) lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << program.err();
        EXPECT_TRUE(std::regex_match(lines[0], kLogPrefix)) << lines[0];
        EXPECT_NE(lines[0].find("cannot record: the startup configuration " + file.string() + " " + c.says),
                  std::string::npos)
            << lines[0];
        program.wait();
    }
}

// Headless, the data files and the run log lie on a disk that fails: what they cannot keep, the
// beginning and the end of every file trouble, is on stderr (the journal), with the program's
// prefix: the data file not saved, made anew and written again, the run log's lost lines, and a
// report file that cannot be written.
TEST_F(UnattendedTest, FileTroubleOfAHeadlessRunIsToldOnStderrWhenItBeginsAndWhenItEnds) {
    StartSimulator();
    const fs::path data = dir / "data";
    fs::create_directories(data);
    WriteFile(dir / "StartupFile.cfg", DemoConfig(data.string()));
    StartProgram();
    WaitForRecording();
    const fs::path file = data / "Batch A_Demo sensor 1.dat";
    const fs::path log = data / "Batch A_events.log";
    ASSERT_TRUE(WaitFor([&] { return kxtest::SplitLines(ReadFile(file)).size() >= 9; })) << program.err();

    BlockWithFolder(log);
    BlockWithFolder(file);
    const std::string notSaved =
        WaitForLine("Sensor 1 (Demo sensor 1): records cannot be written to its data file "
                    "(NOT SAVED): " +
                    file.string() + ": Is a directory");
    EXPECT_TRUE(std::regex_match(notSaved, kLogPrefix)) << program.err();
    const std::string logLost =
        WaitForLine("the run log cannot be written, its lines are lost until it can: " + log.string());
    EXPECT_FALSE(logLost.empty()) << program.err();
    // Sensor 2's file is fine: its records go on.
    const std::size_t sensor2 = kxtest::SplitLines(ReadFile(data / "Batch A_Demo sensor 2.dat")).size();
    ASSERT_TRUE(WaitFor(
        [&] { return kxtest::SplitLines(ReadFile(data / "Batch A_Demo sensor 2.dat")).size() > sensor2; }));

    fs::remove(file);
    fs::remove(log);
    const std::string madeAnew = WaitForLine(
        "Sensor 1 (Demo sensor 1): its data file was missing and has been made anew with its header");
    const std::string writtenAgain = WaitForLine("Sensor 1 (Demo sensor 1): records are written again; ");
    EXPECT_FALSE(madeAnew.empty()) << program.err();
    EXPECT_FALSE(writtenAgain.empty()) << program.err();
    EXPECT_NE(writtenAgain.find(" records NOT SAVED in this run so far"), std::string::npos) << writtenAgain;
    const std::string logBack = WaitForLine("the run log " + log.string() + " is written again; ");
    EXPECT_NE(logBack.find(" lines of it could not be written"), std::string::npos) << program.err();
    const std::string err = program.err();
    EXPECT_LT(err.find(notSaved), err.find(writtenAgain)) << "beginning before end";
    EXPECT_LT(err.find(logLost), err.find(logBack));
    EXPECT_NE(ReadFile(log).find("lines of this log could not be written"), std::string::npos);

    // The report is written when the run ends.
    BlockWithFolder(data / "Batch A_Run report.pdf");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.err();
    const std::string report = LineWith(program.err(), "the run report could not be written: " +
                                                           (data / "Batch A_Run report.pdf").string());
    EXPECT_TRUE(std::regex_match(report, kLogPrefix)) << program.err();
    EXPECT_NE(report.find("the data files of the run are complete and unchanged"), std::string::npos)
        << report;
}

// The demo's relative output directory "data" is taken from the working directory (the service
// unit sets it to the settings directory). Where that folder is missing, the run cannot start: the
// message names the file, made absolute, and the reason, and the status is 1. Once the folder is
// there, the run records into it.
TEST_F(UnattendedTest,
       OutputFileThatCannotBeMadeIsNamedWithItsReasonAndRelativeFoldersFollowTheWorkingDirectory) {
    StartSimulator();
    WriteFile(dir / "StartupFile.cfg", DemoConfig());
    StartProgram({}, dir);
    EXPECT_EQ(program.wait(30.0), 1) << program.err();
    const std::string line = LineWith(program.err(), "Can not create Output File.");
    EXPECT_TRUE(std::regex_match(line, kLogPrefix)) << program.err();
    EXPECT_NE(line.find("Can not create Output File. " +
                        (dir / "data" / "Batch A_Demo sensor 1.dat").string() + ": the directory " +
                        (dir / "data").string() + " does not exist"),
              std::string::npos)
        << line;
    EXPECT_NE(ReadFile(dir / "RunLog.txt").find(line.substr(line.find("Can not"))), std::string::npos)
        << "the settings directory's run log has it too";

    fs::create_directory(dir / "data");
    StartProgram({}, dir);
    WaitForRecording();
    const fs::path file = dir / "data" / "Batch A_Demo sensor 1.dat";
    ASSERT_TRUE(WaitFor([&] { return kxtest::SplitLines(ReadFile(file)).size() >= 9; })) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.err();
}

// Sensors at line rate whose delta E hovers about a tight tolerance: their tolerance alarms come and
// go hundreds of times a second. Every change is in the run's log and alarms file; stderr (the
// service's journal, which drops a service's lines beyond its limit) and RunLog.txt had them all
// too. Now at most ten alarm lines of a second go there, and a line says how many more that second
// had, so that the lines add up to the alarms file.
TEST_F(UnattendedTest, AlarmsThatComeAndGoAtLineRateFloodedStderrAndRunLogTxt) {
    StartSimulator("1650");
    const fs::path data = dir / "data";
    fs::create_directories(data);
    WriteFile(dir / "StartupFile.cfg",
              std::regex_replace(DemoConfig(data.string()), std::regex("delta E Tolerance = 1"),
                                 "delta E Tolerance = 0.3"));
    StartProgram();
    WaitForRecording();
    const fs::path csv = data / "Batch A_alarms.csv";
    ASSERT_TRUE(WaitFor([&] { return kxtest::SplitLines(ReadFile(csv)).size() > 200; })) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.err();

    const std::size_t events = kxtest::SplitLines(ReadFile(csv)).size() - 1; // without its header
    const std::regex eventLine(R"(^(\S+) Alarm (raised|cleared|returned|acknowledged)\b.*)");
    const std::regex moreLine(R"(^\S+ (\d+) more alarm events at \d\d:\d\d:\d\d are not repeated here .*)");
    for (const auto& [name, text] : {std::pair{std::string("stderr"), program.err()},
                                     std::pair{std::string("RunLog.txt"), ReadFile(dir / "RunLog.txt")}}) {
        std::size_t said = 0, more = 0;
        std::map<std::string, int> perSecond;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("KalorixMonitoring: ", 0) == 0) line.erase(0, 19);
            std::smatch m;
            if (std::regex_match(line, m, eventLine)) {
                ++said;
                ++perSecond[m[1].str().substr(0, 19)];
            } else if (std::regex_match(line, m, moreLine)) {
                more += std::stoul(m[1].str());
            }
        }
        EXPECT_GT(more, 0u) << name << ": the alarms came and went slower than the test needs";
        EXPECT_EQ(said + more, events) << name;
        // A second's lines are written within that second, give or take the moment between.
        for (const auto& [second, count] : perSecond)
            EXPECT_LE(count, 20) << name << " " << second;
    }
}

} // namespace
