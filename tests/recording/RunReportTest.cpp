// The run report: its CSV and PDF (read back with pdftotext) for known readings, the live
// statistics on the panels, and the report that a simulated run leaves beside its data files.
#include "tests/common/AppFixture.h"
#include "tests/common/FakeSensor.h"
#include "tests/common/PdfText.h"
#include "tests/common/RecordingFixture.h"

#include "engine/Report.h"
#include "engine/TestSupport.h"
#include "display/Display.h"
#include "recording/RunReport.h"
#include "recording/RunReportFormat.h"
#include "sensors/SupervisionState.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

using namespace kxtest;
namespace fs = std::filesystem;

// Without blanks and line breaks, so that a label and its value compare whatever their spacing.
std::string Flat(std::string s) {
    std::erase_if(s, [](char c) { return c == '\n' || c == ' ' || c == '\f'; });
    return s;
}

void PutLE(display::RawRecord& raw, std::size_t offset, double v) {
    const auto u = std::uint32_t(std::int32_t(std::lround(v * 65536.0)));
    for (std::size_t k = 0; k < 4; ++k)
        raw[offset + k] = std::uint8_t(u >> (8 * k));
}

class RunReportTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        rte::SetClock(&clock);
        ASSERT_EQ(Start(), 0);
    }

    // Sensor n enabled in L*a*b* with these set values and tolerance.
    void Sensor(int n, const std::string& name, std::array<double, 3> set, double tolerance) {
        const auto i = std::size_t(n - 1);
        auto& c = config::Copies().sensor[i];
        c.enabled = 1;
        c.name = name;
        c.colourSpace = 1;
        c.tolerance = tolerance;
        rte::SetCtrlVal(ui::Panels().PAGEPC4[i], ui::PAGEPC4_SETVAL1, set[0]);
        rte::SetCtrlVal(ui::Panels().PAGEPC4[i], ui::PAGEPC4_SETVAL2, set[1]);
        rte::SetCtrlVal(ui::Panels().PAGEPC4[i], ui::PAGEPC4_SETVAL3, set[2]);
    }

    void Reading(int n, double a, double b, double l) {
        display::RawRecord raw{};
        PutLE(raw, 0, a);
        PutLE(raw, 4, b);
        PutLE(raw, 8, l);
        display::State().rawRecord = raw;
        display::ConvertData();
        display::SetDataSensor(n - 1);
    }
};

// Sensor 1: delta E 5, 0, 10 and 2.5 against a tolerance of 4; sensor 2 a single reading;
// sensor 4 none. Figures worked out by hand.
TEST_F(RunReportTest, CsvAndPdfOfKnownReadings) {
    for (int n = 1; n <= 8; ++n)
        config::Copies().sensor[std::size_t(n - 1)].enabled = 0;
    Sensor(1, "Line A, top", {0, 0, 50}, 4.0);
    Sensor(2, "Line B", {10, 10, 60}, 1.0);
    Sensor(4, "Line D", {1, 2, 3}, 0.5);
    recording::Output().outputFilePaths[0] = "/data/run/_Line A, top.dat";
    config::Copies().prodParaEnabled[0] = 1;
    config::Copies().prodParaText[0] = "Batch 4711";
    display::ResetAllForRecordingStart();
    Reading(1, 3, 4, 50);
    Reading(1, 0, 0, 50);
    Reading(2, 13, 14, 60);
    Reading(1, 6, 8, 50);
    Reading(1, 1.5, 2, 50);
    recording::Run().runStart = "03-25-2014 14:07:09";
    recording::Run().runStop = "03-25-2014 15:10:00";

    const fs::path pdf = dir / "r_Run report.pdf", csv = dir / "r_Run statistics.csv";
    EXPECT_EQ(recording::WriteRunReportFiles(pdf.string(), csv.string()), "");
    EXPECT_EQ(
        ReadFile(csv),
        "Sensor,Name,Colour space,Set value 1,Set value 2,Set value 3,Tolerance,Readings,Mean dE,SD dE,"
        "Min dE,Max dE,Out of tolerance,Out of tolerance %,Cpk,Mean value 1,Mean value 2,Mean value 3,"
        "Start,Stop,Drop-outs,Silences,Time away s,Readings missed\r\n"
        "1,\"Line A, top\",\"L*a*b*\",0.000000,0.000000,50.000000,4.000000,4,4.375000,4.269563,0.000000,"
        "10.000000,2,50.0000,-0.0293,2.625000,3.500000,50.000000,\"03-25-2014 14:07:09\","
        "\"03-25-2014 15:10:00\",0,0,0.000,0\r\n"
        "2,\"Line B\",\"L*a*b*\",10.000000,10.000000,60.000000,1.000000,1,5.000000,,5.000000,5.000000,1,"
        "100.0000,,13.000000,14.000000,60.000000,\"03-25-2014 14:07:09\",\"03-25-2014 15:10:00\","
        "0,0,0.000,0\r\n"
        "4,\"Line D\",\"L*a*b*\",1.000000,2.000000,3.000000,0.500000,0,,,,,0,,,,,,"
        "\"03-25-2014 14:07:09\",\"03-25-2014 15:10:00\",0,0,0.000,0\r\n");

    const std::string text = kxtest::PageText(pdf);
    const std::string flat = Flat(text);
    for (const char* want : {"RunReport",
                             "ScopeVersion:KALORIXMonitoringV1.0",
                             "Start:03-25-201414:07:09",
                             "Stop:03-25-201415:10:00",
                             "Parameter1:Batch4711",
                             "Sensor1:LineA,top",
                             "Datafile:/data/run/_LineA,top.dat",
                             "Colourspace:L*a*b*",
                             "Tolerance:4.00",
                             "Readings:4",
                             "Outoftolerance:2(50.0%)",
                             "MeandeltaE:4.375",
                             "Cpk:-0.03",
                             "Std.dev.deltaE:4.270",
                             "MindeltaE:0.000",
                             "MaxdeltaE:10.000",
                             "Meanb*:3.50",
                             "MeanL*:50.00",
                             "Readings1to4",
                             "Sensor2:LineB",
                             "Readings:1",
                             "Outoftolerance:1(100.0%)",
                             "Std.dev.deltaE:-",
                             "Sensor4:LineD",
                             "Readings:0",
                             "Noreadings",
                             "Linkdrop-outs:0",
                             "Totaltimeaway:0.0s",
                             "Silences:0",
                             "Readingsmissed:0"})
        EXPECT_NE(flat.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(flat.find("Sensor3"), std::string::npos);
    // Sensor 1 and its chart on the first page under the parameters, then two to a page.
    EXPECT_LT(flat.find("Parameter1:"), flat.find("Sensor1:"));
    EXPECT_EQ(rte::NIReport_OpenCount(), 0);
}

TEST_F(RunReportTest, PanelsShowTheStatisticsOnlyWhenTheTimerSaysSo) {
    Sensor(1, "Line A", {0, 0, 50}, 4.0);
    display::ResetAllForRecordingStart();
    const int page = ui::Panels().statsPages[0];
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_CPK), "-");
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_COUNT), "0");
    Reading(1, 3, 4, 50);
    Reading(1, 6, 8, 50);
    // A reading leaves the fields as they are; the timer's tick shows the figures.
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_COUNT), "0");
    display::CBF_TimerRunStatistics(ui::Panels().MAINP, ui::MAINP_STATSTIMER, rte::EVENT_TIMER_TICK, nullptr,
                                    0, 0);
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_COUNT), "2");
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_MEAN), "7.500");
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_OUT), "2 (100.0 %)");
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_CPK), "-0.33");
    EXPECT_EQ(rte::testing::ShownText(page, ui::STATP_MEAN1), "4.50");
    EXPECT_NE(rte::testing::ShownText(ui::Panels().PAGEPC8[0], ui::PAGEPC8_STATS1).find("Mean 7.500"),
              std::string::npos);
    EXPECT_NE(rte::testing::ShownText(ui::Panels().PAGEPC8[0], ui::PAGEPC8_STATS1).find("Cpk -0.33"),
              std::string::npos);
}

class RunReportRecordingTest : public RecordingTest {};

// A simulated run with saving on leaves its report beside its data files; the CSV counts the
// readings that the data files hold.
TEST_F(RunReportRecordingTest, RunWithSavedDataEndsWithItsReport) {
    ASSERT_TRUE(StartSim(2, 0));
    SetRecording(0, 4, 3600);
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    const fs::path pdf = out / "_Run report.pdf", csv = out / "_Run statistics.csv";
    ASSERT_TRUE(fs::exists(pdf));
    const std::vector<std::string> lines = SplitLines(ReadFile(csv));
    ASSERT_EQ(lines.size(), 3u) << ReadFile(csv);
    for (int n = 1; n <= 2; ++n) {
        std::vector<std::string> f;
        std::stringstream line(lines[std::size_t(n)]);
        for (std::string field; std::getline(line, field, ',');)
            f.push_back(field);
        ASSERT_GE(f.size(), 8u);
        EXPECT_EQ(f[0], std::to_string(n));
        EXPECT_EQ(f[7], std::to_string(DataLines(FileOf(n)).size()));
        EXPECT_EQ(f[7], "4");
    }
    EXPECT_NE(Flat(kxtest::PageText(pdf)).find("Start:03-25-201414:07:09"), std::string::npos);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().title << ": " << dialogs.shown.front().text;
    int timerOn = -1;
    rte::GetCtrlAttribute(ui::Panels().MAINP, ui::MAINP_STATSTIMER, rte::ATTR_ENABLED, &timerOn);
    EXPECT_EQ(timerOn, 0);
    // The panels show the figures of the whole run at its end.
    EXPECT_EQ(rte::testing::ShownText(ui::Panels().statsPages[0], ui::STATP_COUNT), "4");
}

// The fields of a line of the statistics CSV (texts keep their quotes; the tests' names hold no
// comma).
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
        f.push_back(line.substr(at, comma - at));
    f.push_back(line.substr(at));
    return f;
}

// A page of a PDF as pixels (pdftoppm), RGB.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* At(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (std::size_t(y) * width + x);
    }
};
Picture PagePicture(const fs::path& pdf, int page, const fs::path& dir, int dpi) {
    const fs::path stem = dir / ("page" + std::to_string(page));
    RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
               std::to_string(page) + " -singlefile '" + pdf.string() + "' '" + stem.string() + "'");
    const std::string ppm = ReadFile(stem.string() + ".ppm");
    Picture p;
    std::istringstream in(ppm);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    if (magic != "P6" || maxValue != 255) return {};
    in.get();
    p.rgb = ppm.substr(std::size_t(in.tellg()));
    if (p.rgb.size() != std::size_t(3 * p.width * p.height)) return {};
    return p;
}

// Where the chart's shaded gap band lies across its plot, 0 at the plot's left edge and 1 at its
// right edge (-1 when there is no band): the band is light orange, the plot's frame a dark
// neutral line, the columns blue.
double GapBandAt(const Picture& p) {
    auto band = [](const unsigned char* c) {
        return c[0] >= 235 && c[1] >= 190 && c[1] <= 235 && c[2] >= 125 && c[2] <= 190;
    };
    auto frame = [](const unsigned char* c) {
        return c[0] < 170 && std::abs(c[0] - c[1]) < 30 && std::abs(c[1] - c[2]) < 30;
    };
    long long sumX = 0, count = 0;
    std::vector<int> rows;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (band(p.At(x, y))) {
                sumX += x;
                ++count;
                if (rows.empty() || rows.back() != y) rows.push_back(y);
            }
    if (count < 50) return -1;
    const int x = int(sumX / count), y = rows[rows.size() / 2];
    int left = x, right = x;
    while (left > 0 && !frame(p.At(left, y)))
        --left;
    while (right < p.width - 1 && !frame(p.At(right, y)))
        ++right;
    if (left == 0 || right == p.width - 1) return -1;
    return double(x - left) / double(right - left);
}

// A triggered run with a TCP sensor that drops and comes back and a serial sensor that falls
// silent and sends again, each sending a frame every 1/8 s of a clock moved by hand. The CSV and
// the PDF tell each sensor's gaps: after which reading, how long, and the readings missed by the
// rule (the frame periods in a drop-out; in a silence, which runs from one frame to the next,
// those periods less the frame that ended it). The chart shades each gap where it happened.
TEST_F(RunReportRecordingTest, GapsOfADropOutAndASilenceInTheCsvThePdfAndTheChart) {
    using kxtest::FakeSensor;
    using kxtest::Frame;
    FakeSensor tcp(FakeSensor::Kind::Tcp), serial(FakeSensor::Kind::Pty);
    ASSERT_TRUE(tcp.ok() && serial.ok());
    for (FakeSensor* f : {&tcp, &serial}) {
        f->SetReply(com232::ORDER_CHECK_LINE, {Frame(com232::ORDER_CHECK_LINE, 0, std::string("KX\0", 3))});
        f->SetReply(com232::ORDER_AUTOSEND, {Frame(com232::ORDER_AUTOSEND, 0, "")});
    }
    WriteFile(dir / "SerialPorts.cfg", "[Ports]\r\nCOM12 = \"" + serial.ptyPath() + "\"\r\n\r\n");
    UseTcp(1, tcp.tcpPort());
    SetName(1, "Line A");
    UseSerial(2, 12);
    SetName(2, "Line B");
    SetRecording(2, 0, 1);
    clock.autoAdvance = 0;
    clock.t = 1000.0;

    // Steps of 1/8 s: the TCP sensor sends at steps 1-16, hangs up, is tried again 1 s after its
    // drop (step 24) and sends again from step 25; the serial sensor sends at steps 1-32, is silent
    // and sends again from step 56; the run stops after step 60.
    constexpr double kPeriod = 0.125;
    constexpr int kSteps = 60;
    auto tcpSends = [](int k) { return k <= 16 || k >= 25; };
    auto serialSends = [](int k) { return k <= 32 || k >= 56; };
    // Readings around the set point L* 50, within a tolerance of 1 but for a few.
    auto frame = [](int k) {
        display::RawRecord raw{};
        PutLE(raw, 0, 0.4 * std::sin(k / 3.0));
        PutLE(raw, 4, 0.3 * std::cos(k / 5.0) + (k % 17 == 0 ? 1.2 : 0.0));
        PutLE(raw, 8, 50.0 + 0.2 * std::sin(k / 7.0));
        return Frame(com232::ORDER_READ_DATA, 0, std::string(raw.begin(), raw.end()));
    };
    for (int n : {1, 2})
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(n - 1)], ui::PAGEPC4_SETVAL3, 50.0);
    auto watch = [](int n) -> const sensors::SensorWatch& {
        return sensors::Supervision().sensor[std::size_t(n - 1)];
    };
    auto readings = [](int n) {
        return std::uint64_t(display::State().measurementCount[std::size_t(n - 1)]);
    };
    std::uint64_t sent[3] = {};
    int step = 0;
    bool hungUp = false;
    rte::testing::Repeat(1, [&] {
        if (!recording::Run().loopRunning) return !recording::Run().loopRan;
        // Autosend on and answered: a frame sent before the answer would be passed over.
        auto polled = [](FakeSensor& f) {
            const std::vector<std::string> orders = f.Orders();
            if (f.Handled() < orders.size()) return false;
            return std::find(orders.begin(), orders.end(), kxtest::Order(com232::ORDER_AUTOSEND, 1)) !=
                   orders.end();
        };
        if (step == 0 && !(polled(tcp) && polled(serial))) return true;
        // Every frame sent so far taken in.
        if (readings(1) < sent[1] || readings(2) < sent[2]) return true;
        if (step == 16 && watch(1).health.dropouts == 0) {
            if (!hungUp) tcp.HangUp();
            hungUp = true;
            return true; // the drop is noticed before the clock moves on
        }
        if (step == 24 && watch(1).health.reconnects == 0) return true; // the try of step 24
        if (step == 55 && !watch(2).silent) return true;
        if (step == kSteps) {
            EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
            return false;
        }
        ++step;
        clock.advance(kPeriod);
        if (tcpSends(step)) {
            tcp.Send(frame(step));
            ++sent[1];
        }
        if (serialSends(step)) {
            serial.Send(frame(step + 100));
            ++sent[2];
        }
        return true;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(step, kSteps);
    ASSERT_EQ(sent[1], 52u);
    ASSERT_EQ(sent[2], 37u);

    // Sensor 1: 8 periods away (1 s); sensor 2 silent from its frame of step 32 to that of step 56,
    // 24 periods (3 s): 23 frames missed.
    const std::string csv = ReadFile(out / "_Run statistics.csv");
    const std::vector<std::string> lines = SplitLines(csv);
    ASSERT_EQ(lines.size(), 3u) << csv;
    const std::vector<std::string> header = CsvFields(lines[0]), a = CsvFields(lines[1]),
                                   b = CsvFields(lines[2]);
    ASSERT_EQ(header.size(), 24u) << csv;
    ASSERT_EQ(a.size(), 24u) << csv;
    ASSERT_EQ(b.size(), 24u) << csv;
    EXPECT_EQ(std::vector<std::string>(header.begin() + 18, header.end()),
              (std::vector<std::string>{"Start", "Stop", "Drop-outs", "Silences", "Time away s",
                                        "Readings missed"}));
    EXPECT_EQ(a[7], "52");
    EXPECT_EQ(b[7], "37");
    EXPECT_EQ(std::vector<std::string>(a.begin() + 20, a.end()),
              (std::vector<std::string>{"1", "0", "1.000", "8"}))
        << csv << ReadFile(out / "_events.log");
    EXPECT_EQ(std::vector<std::string>(b.begin() + 20, b.end()),
              (std::vector<std::string>{"0", "1", "3.000", "23"}))
        << csv << ReadFile(out / "_events.log");

    const fs::path pdf = out / "_Run report.pdf";
    const std::string page1 = Flat(PageText(pdf, 1)), page2 = Flat(PageText(pdf, 2));
    for (const char* want :
         {"Sensor1:LineA", "Linkdrop-outs:1", "Silences:0", "Totaltimeaway:1.0s", "Readingsmissed:about8",
          "Gaps:1drop-outafterreading16,1.0s,about8missed.", "Readings1to52:", "shaded:gaps"})
        EXPECT_NE(page1.find(want), std::string::npos) << want << "\n" << PageText(pdf, 1);
    for (const char* want :
         {"Sensor2:LineB", "Linkdrop-outs:0", "Silences:1", "Totaltimeaway:3.0s", "Readingsmissed:about23",
          "Gaps:1silenceafterreading32,3.0s,about23missed.", "Readings1to37:"})
        EXPECT_NE(page2.find(want), std::string::npos) << want << "\n" << PageText(pdf, 2);

    // The band of each chart lies after reading 16 of 52 and after reading 32 of 37.
    const Picture first = PagePicture(pdf, 1, dir, 150), second = PagePicture(pdf, 2, dir, 150);
    ASSERT_GT(first.width, 0);
    EXPECT_NEAR(GapBandAt(first), 16.0 / 52, 0.01);
    EXPECT_NEAR(GapBandAt(second), 32.0 / 37, 0.01);
}

// The simulator's serial sensor falls silent for 1.6 s and its TCP sensor hangs up and refuses
// connections for 0.6 s, in a triggered run whose clock runs twice as fast as real time. The
// readings missed that the report estimates for the silence, from the frame period before it, come
// within a tenth of the frames the simulator really left out; each gap lies after the readings the
// display had shown when it began. (The run takes frames in at its passes, so each end of the gap
// can be off by the frames of a gathering time, and more on a busy machine: the silence is long
// enough for a tenth of it to hold that.)
TEST_F(RunReportRecordingTest, ReadingsMissedOfASilenceMatchWhatTheSensorLeftOut) {
    std::map<int, kxsim::SensorFaults> faults;
    faults[1].disconnectAfterFrames = 30;
    faults[1].downForSeconds = 0.6;
    faults[2].silentAfterFrames = 40;
    faults[2].silentForSeconds = 1.6;
    ASSERT_TRUE(StartSim(1, 1, 50.0, faults));
    SetRecording(2, 0, 1);
    clock.autoAdvance = 0;
    auto watch = [](int n) -> const sensors::SensorWatch& {
        return sensors::Supervision().sensor[std::size_t(n - 1)];
    };
    auto readings = [](int n) {
        return std::uint64_t(display::State().measurementCount[std::size_t(n - 1)]);
    };
    auto last = std::chrono::steady_clock::now();
    std::uint64_t readingsAtGap[3] = {}, readingsAfterGap[3] = {};
    rte::testing::Repeat(1, [&] {
        const auto now = std::chrono::steady_clock::now();
        clock.advance(2.0 * std::chrono::duration<double>(now - last).count());
        last = now;
        if (!recording::Run().loopRunning) return !recording::Run().loopRan;
        // What the display has shown while each gap lasts; then the readings once it is over.
        const bool away[3] = {false, watch(1).phase != sensors::LinkPhase::Up, watch(2).silent};
        const bool over[3] = {false, watch(1).health.reconnects > 0 && !away[1],
                              watch(2).health.timeouts > 0 && !away[2]};
        for (int n : {1, 2}) {
            if (away[n]) readingsAtGap[n] = readings(n);
            if (over[n] && readingsAfterGap[n] == 0) readingsAfterGap[n] = readings(n);
        }
        if (readingsAfterGap[1] == 0 || readingsAfterGap[2] == 0 || readings(1) < readingsAfterGap[1] + 3 ||
            readings(2) < readingsAfterGap[2] + 3)
            return true;
        EXPECT_EQ(Choose(ui::MENU_DATAREC_STOP), 0);
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(Counts(2).silences, 1u);
    ASSERT_EQ(Counts(1).hangUps, 1u);

    const std::vector<std::string> lines = SplitLines(ReadFile(out / "_Run statistics.csv"));
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::string> tcp = CsvFields(lines[1]), serial = CsvFields(lines[2]);
    ASSERT_EQ(tcp.size(), 24u);
    ASSERT_EQ(serial.size(), 24u);
    EXPECT_EQ(tcp[20], "1");
    EXPECT_EQ(tcp[21], "0");
    EXPECT_GT(std::stod(tcp[22]), 0.0);
    EXPECT_FALSE(tcp[23].empty());
    EXPECT_EQ(serial[20], "0");
    EXPECT_EQ(serial[21], "1");
    ASSERT_FALSE(serial[23].empty());
    const double left = double(Counts(2).framesSkippedQuiet), estimated = std::stod(serial[23]);
    EXPECT_GE(left, 30.0);
    EXPECT_NEAR(estimated, left, std::max(3.0, left / 10)) << "the simulator left out " << left << " frames";

    const std::string pdf = Flat(PageText(out / "_Run report.pdf"));
    for (const std::string& want : {"1drop-outafterreading" + std::to_string(readingsAtGap[1]) + ",",
                                    "1silenceafterreading" + std::to_string(readingsAtGap[2]) + ","})
        EXPECT_NE(pdf.find(want), std::string::npos) << want << "\n" << PageText(out / "_Run report.pdf");
}

// A report that cannot be written is reported; the data files are whole and the CSV is there.
TEST_F(RunReportRecordingTest, ReportThatCannotBeWrittenIsReportedAndDataStays) {
    ASSERT_TRUE(StartSim(1, 0));
    SetRecording(0, 3, 3600);
    const fs::path pdf = out / "_Run report.pdf";
    fs::create_directories(pdf); // a folder where the report should go
    TickWhenRepliesIn();
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "ATTENTION!");
    EXPECT_NE(dialogs.shown[0].text.find("The run report could not be written:\n" + pdf.string()),
              std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_TRUE(fs::is_directory(pdf));
    EXPECT_EQ(DataLines(FileOf(1)).size(), 3u);
    EXPECT_TRUE(fs::exists(out / "_Run statistics.csv"));
}

// A sensor whose data file would be the run report, or the run log, is refused at the start.
TEST_F(RunReportRecordingTest, SensorNamedLikeTheReportOrTheLogIsRefused) {
    ASSERT_TRUE(StartSim(1, 0));
    const struct {
        const char* name;
        const char* extension;
        const char* says;
    } cases[] = {{"Run statistics", "csv", "would be the run report"},
                 {"events", "log", "would be the run log"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        SetName(1, c.name);
        rte::SetCtrlVal(ui::Panels().OUTPUTP, ui::OUTPUTP_FILEEXT, c.extension);
        ASSERT_EQ(RunRecording(), 0);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find(c.says), std::string::npos) << dialogs.shown[0].text;
        EXPECT_FALSE(fs::exists(out / (std::string("_") + c.name + "." + c.extension)));
    }
}

} // namespace
