// The run report: its CSV and PDF (read back with pdftotext) for known readings, the live
// statistics on the panels, and the report that a simulated run leaves beside its data files.
#include "AppFixture.h"
#include "PdfText.h"
#include "RecordingFixture.h"

#include "app/engine/Report.h"
#include "app/engine/TestSupport.h"
#include "display/Display.h"
#include "recording/RunReport.h"
#include "recording/RunReportFormat.h"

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
                             "Drop-outs:0",
                             "Timeaway:0.0s",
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
