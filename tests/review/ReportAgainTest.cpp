// The run report made again from a run's files (KalorixMonitoring --report, the real program as a
// child process) against the report the run itself wrote: a triggered run of the simulator with a
// TCP sensor that drops out and comes back and a serial sensor that falls silent. Counts, settings,
// start, stop and every gap figure are the same; the statistics the same to the three decimals the
// data files keep.
#include "tests/common/PdfText.h"
#include "alarms/Alarms.h"
#include "tests/common/RecordingFixture.h"

#include "display/DisplayState.h"
#include "display/Measurement.h"
#include "sensors/SupervisionState.h"

#include <sys/wait.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace {

using namespace kxtest;
namespace fs = std::filesystem;

std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
        f.push_back(line.substr(at, comma - at));
    f.push_back(line.substr(at));
    return f;
}

// The PDF's words, page heads (date, time, page) and the note of a report made again left out.
std::vector<std::string> Words(const fs::path& pdf) {
    std::istringstream in(PageText(pdf));
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Page ") != std::string::npos && line.find(" of ") != std::string::npos) continue;
        if (line.find("Made again from the run's files.") != std::string::npos) continue;
        std::istringstream w(line);
        for (std::string word; w >> word;)
            words.push_back(word);
    }
    return words;
}

// A figure with decimals ("0.406", "(0.0", "1.73"): its value and the unit of its last digit.
bool Figure(const std::string& word, double* value, double* unit) {
    static const std::regex number(R"(^\(?(-?\d+)\.(\d+)\)?,?$)");
    std::smatch m;
    if (!std::regex_match(word, m, number)) return false;
    *value = std::stod(m[1].str() + "." + m[2].str());
    *unit = std::pow(10.0, -double(m[2].length()));
    return true;
}

// The run is watched by no alarm rule: a report made again from the files has no alarms section
// (the run's alarms file keeps the alarms), so the live one must have none either.
class ReportAgainTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        kept = alarms::State().settings;
        for (process::WatchSettings& s : alarms::State().settings)
            s.toleranceAlarm = s.processAlarm = s.linkAlarm = false;
    }
    void TearDown() override {
        alarms::State().settings = kept;
        RecordingTest::TearDown();
    }
    PerSensor<process::WatchSettings> kept{};
};

TEST_F(ReportAgainTest, ReportMadeAgainFromTheFilesGivesTheLiveReportsFigures) {
    std::map<int, kxsim::SensorFaults> faults;
    faults[1].disconnectAfterFrames = 30;
    faults[1].downForSeconds = 0.3;
    faults[2].silentAfterFrames = 40;
    faults[2].silentForSeconds = 0.8;
    ASSERT_TRUE(StartSim(1, 1, 50.0, faults));
    SetRecording(2, 0, 1);
    SelectColumns({1, 2, 3, 7, 10});
    // A tolerance in the middle of the readings' delta E, so that some are out of it; set values
    // typed on the display panel during the run would be the report's, as they stand at the stop.
    for (int n : {1, 2}) {
        rte::SetCtrlVal(Group(n), ui::SENSGROUPP_TOLERANCE, 0.5);
        config::Copies().sensor[std::size_t(n - 1)].tolerance = 0.5;
    }
    clock.autoAdvance = 0;
    auto watch = [](int n) -> const sensors::SensorWatch& {
        return sensors::Supervision().sensor[std::size_t(n - 1)];
    };
    auto readings = [](int n) {
        return std::uint64_t(display::State().measurementCount[std::size_t(n - 1)]);
    };
    auto last = std::chrono::steady_clock::now();
    bool taught = false;
    rte::testing::Repeat(1, [&] {
        const auto now = std::chrono::steady_clock::now();
        clock.advance(4.0 * std::chrono::duration<double>(now - last).count());
        last = now;
        if (!recording::Run().loopRunning) return !recording::Run().loopRan;
        if (!taught && readings(1) > 10) {
            // New set values for sensor 1 while the run goes on.
            rte::SetCtrlVal(ui::Panels().PAGEPC4[0], ui::PAGEPC4_SETVAL1, 0.25);
            taught = true;
        }
        const bool back1 = watch(1).health.reconnects > 0 && watch(1).phase == sensors::LinkPhase::Up;
        const bool back2 = watch(2).health.timeouts > 0 && !watch(2).silent;
        if (!back1 || !back2 || readings(1) < 80 || readings(2) < 80) return true;
        EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    const fs::path csv = out / "_Run statistics.csv", pdf = out / "_Run report.pdf";
    ASSERT_TRUE(fs::exists(csv) && fs::exists(pdf));
    fs::rename(csv, dir / "live.csv");
    fs::rename(pdf, dir / "live.pdf");

    // Made again, from a data file of the run.
    const std::string cmd =
        std::string("'") + KX_PROGRAM + "' --report '" + (out / "_Sensor 2.dat").string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string said;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        said.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("written: " + csv.string()), std::string::npos) << said;

    // Readings out of tolerance may differ only by those whose delta E lies within the data file's
    // rounding of the tolerance.
    std::array<int, 3> nearTolerance{};
    for (int n : {1, 2})
        for (const std::string& line : DataLines(FileOf(n))) {
            const std::vector<std::string> f = SplitFields(line);
            if (f.size() > 5 && std::fabs(std::stod(f[5]) - 0.5) <= 0.0005 + 1e-12)
                ++nearTolerance[std::size_t(n)];
        }

    const std::vector<std::string> live = SplitLines(ReadFile(dir / "live.csv")),
                                   again = SplitLines(ReadFile(csv));
    ASSERT_EQ(again.size(), live.size()) << ReadFile(csv) << "----\n" << ReadFile(dir / "live.csv");
    EXPECT_EQ(again[0], live[0]);
    for (std::size_t row = 1; row < live.size(); ++row) {
        SCOPED_TRACE(live[row]);
        const std::vector<std::string> l = CsvFields(live[row]), a = CsvFields(again[row]);
        ASSERT_EQ(a.size(), 24u);
        ASSERT_EQ(l.size(), 24u);
        // Sensor, name, colour space, set values (sensor 1's as typed during the run), tolerance,
        // readings; start and stop; drop-outs, silences, time away and readings missed: the same.
        for (std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 18u, 19u, 20u, 21u, 22u, 23u})
            EXPECT_EQ(a[k], l[k]) << "column " << k;
        // The statistics: what the file's three decimals leave of them.
        for (std::size_t k : {8u, 9u, 10u, 11u, 15u, 16u, 17u})
            EXPECT_NEAR(std::stod(a[k]), std::stod(l[k]), 0.0005 + 1e-6) << "column " << k;
        EXPECT_NEAR(std::stod(a[12]), std::stod(l[12]), nearTolerance[row]) << "out of tolerance";
        EXPECT_NEAR(std::stod(a[14]), std::stod(l[14]), 0.02 * std::fabs(std::stod(l[14])) + 1e-4) << "Cpk";
    }
    EXPECT_EQ(CsvFields(live[1])[3], "0.250000");
    EXPECT_NE(CsvFields(live[1])[20], "0");
    EXPECT_NE(CsvFields(live[2])[21], "0");

    // The PDF: the same words; its figures to one unit of their last digit, Cpk as in the table
    // above (a small spread makes it large, and the file's rounding moves it more than a unit).
    const std::vector<std::string> l = Words(dir / "live.pdf"), a = Words(pdf);
    ASSERT_EQ(a.size(), l.size()) << PageText(pdf) << "\n----\n" << PageText(dir / "live.pdf");
    for (std::size_t i = 0; i < l.size(); ++i) {
        double x = 0, y = 0, ux = 0, uy = 0;
        if (Figure(l[i], &x, &ux) && Figure(a[i], &y, &uy)) {
            EXPECT_EQ(ux, uy) << l[i] << " / " << a[i];
            const bool cpk = i > 0 && l[i - 1].rfind("Cpk", 0) == 0;
            EXPECT_NEAR(x, y, cpk ? 0.02 * std::fabs(x) + ux : ux * 1.0001)
                << "word " << i << ": " << l[i] << " / " << a[i];
        } else {
            EXPECT_EQ(a[i], l[i]) << "word " << i;
        }
    }
    // Made again once only: the files it wrote are not replaced by a second try.
    const std::string second =
        std::string("'") + KX_PROGRAM + "' --report '" + (out / "_events.log").string() + "' 2>&1";
    p = popen(second.c_str(), "r");
    ASSERT_TRUE(p);
    said.clear();
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        said.append(buf, n);
    const int status2 = pclose(p);
    EXPECT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 1) << said;
    EXPECT_NE(said.find("exist already and are not replaced"), std::string::npos) << said;
}

} // namespace
