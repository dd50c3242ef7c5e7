// The measurement display on the real panels: fields, delta E into DATA7, the tolerance mark, the
// charts' histories, chart reset and teaching.
#include "tests/common/AppFixture.h"

#include "display/Display.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace ui;

// Every sensor enabled, so that its display fields are shown.
std::string StartupFile() {
    std::string s = "[GENERAL INFO]\nFILE TYPE: = \"Panel Configurations\"\n"
                    "SCOPE VERSION: = \"KALORIX Monitoring V1.0\"\n\n";
    for (int n = 1; n <= 8; ++n)
        s += "[Sensor " + std::to_string(n) +
             "]\nSensor Enable = 1\nColor Space = 1\nFixed Setvalue = 0\ndelta E Tolerance = 1\n\n";
    return s;
}

// Writes v as four little-endian bytes in two's complement. For 3.0 in fixed point, v is 196608
// (0x00030000) and the bytes are 00 00 03 00.
void PutInt32(display::RawRecord& raw, std::size_t offset, std::int32_t v) {
    // The shifts work on the unsigned value, so a negative number gives its plain bit pattern: -1
    // becomes FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t k = 0; k < 4; ++k)
        raw.at(offset + k) = static_cast<std::uint8_t>(u >> (8 * k));
}

// The 16-bit counterpart of PutInt32, low byte first: -1001 is 0xFC17 and is stored as 17 FC.
void PutInt16(display::RawRecord& raw, std::size_t offset, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    raw.at(offset) = static_cast<std::uint8_t>(u & 0xFF);
    raw.at(offset + 1) = static_cast<std::uint8_t>(u >> 8);
}

// These three arrays run in parallel. The index is the chart page p: 0 for delta E, 1 for the
// colour values, 2 for the integer values.
constexpr int kCharts[3] = {CHARTP_DE_CHART, CHARTP_COL_CHART, CHARTP_INT_CHART};
constexpr int kResets[3] = {CHARTP_DE_RESET, CHARTP_COL_RESET, CHARTP_INT_RESET};
// Traces on each page: delta E and tolerance on page 0, three values on pages 1 and 2. Trace
// numbers start at 1, so loops run from 1 up to and including this number.
constexpr int kTraces[3] = {2, 3, 3};

// Tests set the tolerance, colour space and set values first, then call Feed, because the mark,
// delta E and field formats are brought up to date by a reading. Val, Attr, Trace and Marked then
// read the result back from the controls themselves.
class DisplayTest : public kxtest::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The file has to be in place before Start() runs.
        kxtest::WriteFile(dir / "StartupFile.cfg", StartupFile());
        // A fatal failure here makes gtest skip the test body, so no test goes on with panels that
        // were not brought up.
        ASSERT_EQ(Start(), 0);
        // The same values as in the file, set directly in the copies that the tests later change
        // between readings. Every test thus begins with L*a*b*, teaching allowed and a tolerance
        // of 1.
        for (int i = 0; i < 8; ++i) {
            config::Copies().sensor[std::size_t(i)].colourSpace = 1;
            config::Copies().sensor[std::size_t(i)].fixedSetValue = 0;
            config::Copies().sensor[std::size_t(i)].tolerance = 1.0;
        }
    }

    // One good measurement of sensor index i, as the receive step hands it over. The fixed-point
    // values must be multiples of 1/65536 to come out exact.
    void Feed(int i, double d1, double d2, double d3, std::int16_t d8 = 0, std::int16_t d9 = 0,
              std::int16_t d10 = 0, double sensorsDeltaE = 12345.0) {
        // Bytes that are not filled in below stay 0. Offsets 0, 4 and 8 hold DATA1 to DATA3,
        // offset 24 holds DATA7, and offsets 28, 30 and 32 hold DATA8 to DATA10.
        display::RawRecord raw{};
        // Scaling by 65536 must still fit 32 bits, so the values have to lie from -32768 to just
        // below 32768.
        PutInt32(raw, 0, static_cast<std::int32_t>(std::lround(d1 * 65536.0)));
        PutInt32(raw, 4, static_cast<std::int32_t>(std::lround(d2 * 65536.0)));
        PutInt32(raw, 8, static_cast<std::int32_t>(std::lround(d3 * 65536.0)));
        // The default of 12345 is far from any delta E expected here, so it would stand out if it
        // were not replaced by the computed one.
        PutInt32(raw, 24, static_cast<std::int32_t>(std::lround(sensorsDeltaE * 65536.0)));
        PutInt16(raw, 28, d8);
        PutInt16(raw, 30, d9);
        PutInt16(raw, 32, d10);
        // The order matters: the shared state holds one raw record, ConvertData decodes it without
        // knowing the sensor, and only SetDataSensor assigns the result to sensor i. Each call
        // overwrites the previous record and reading.
        display::State().rawRecord = raw;
        display::ConvertData();
        display::SetDataSensor(i);
    }

    // Writes only the set value fields of the PAGEPC4 panel. Delta E on both panels follows from
    // them, but not before the next Feed.
    void SetValues(int i, double s1, double s2, double s3) {
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(i)], PAGEPC4_SETVAL1, s1);
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(i)], PAGEPC4_SETVAL2, s2);
        rte::SetCtrlVal(ui::Panels().PAGEPC4[std::size_t(i)], PAGEPC4_SETVAL3, s3);
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A failed read is reported and the test carries on.
    double Val(int panel, int control) {
        double v = -1.0;
        EXPECT_EQ(rte::GetCtrlVal(panel, control, &v), 0);
        return v;
    }

    int Attr(int panel, int control, int attr) {
        int v = -1;
        EXPECT_EQ(rte::GetCtrlAttribute(panel, control, attr, &v), 0);
        return v;
    }

    // The panel handle of one chart page; p is the same index as in kCharts, kResets and kTraces.
    int Page(int i, int p) { return ui::Panels().chartPages[std::size_t(i)][std::size_t(p)]; }

    // Trace t of chart page p of sensor i, oldest sample first.
    std::vector<double> Trace(int i, int p, int t) {
        int count = -1;
        EXPECT_EQ(rte::GetStripChartSampleCount(Page(i, p), kCharts[p], &count), 0);
        // If the count could not be read it is still -1. Without the max, that would turn into an
        // enormous vector size.
        std::vector<double> v(std::size_t(std::max(count, 0)));
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(rte::GetStripChartSample(Page(i, p), kCharts[p], t, k, &v[std::size_t(k)]), 0);
        return v;
    }

    // The mark on both delta E fields and all three charts: every place must agree.
    bool Marked(int i) {
        // The PAGEPC4 field decides the answer, and the PAGEPC8 field and the three plots are
        // compared with it. A disagreement fails the test even if the caller's own check would
        // pass.
        const int pc4 = ui::Panels().PAGEPC4[std::size_t(i)], pc8 = ui::Panels().PAGEPC8[std::size_t(i)];
        const bool field4 = Attr(pc4, PAGEPC4_DELTAE, rte::ATTR_TEXT_BGCOLOR) == rte::VAL_RED;
        EXPECT_EQ(field4, Attr(pc8, PAGEPC8_DELTAE, rte::ATTR_TEXT_BGCOLOR) == rte::VAL_RED);
        for (int p = 0; p < 3; ++p) {
            const int plot = Attr(Page(i, p), kCharts[p], rte::ATTR_PLOT_BGCOLOR);
            EXPECT_EQ(plot, field4 ? rte::VAL_RED : rte::VAL_TRANSPARENT) << "chart page " << p;
        }
        // Not being red is not enough: an unmarked field must be transparent again. The loop above
        // has already required this of the plots.
        if (!field4) {
            EXPECT_EQ(Attr(pc4, PAGEPC4_DELTAE, rte::ATTR_TEXT_BGCOLOR), rte::VAL_TRANSPARENT);
        }
        return field4;
    }
};

TEST_F(DisplayTest, ShowsTheReadingOnBothPanelsAndPutsDeltaEIntoData7) {
    // With set values (0, 0, 50) and a reading of (3, 4, 50) the differences are 3, 4 and 0, so
    // delta E is the square root of 9 + 16, which is exactly 5.
    SetValues(2, 0.0, 0.0, 50.0);
    Feed(2, 3.0, 4.0, 50.0, -1, 2, 3, 12345.0);
    const int pc4 = ui::Panels().PAGEPC4[2], pc8 = ui::Panels().PAGEPC8[2];
    EXPECT_EQ(Val(pc4, PAGEPC4_PRESVAL1), 3.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_PRESVAL2), 4.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_PRESVAL3), 50.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_DELTAE), 5.0);
    EXPECT_EQ(Val(pc8, PAGEPC8_DELTAE), 5.0);
    // What the sensor sent at offset 24 is gone: the output file gets the computed delta E.
    EXPECT_EQ(display::State().reading.real[6], 5.0);
    EXPECT_EQ(display::State().reading.integer[0], -1);
    EXPECT_EQ(Val(pc4, PAGEPC4_COUNT), 1.0);
    EXPECT_EQ(Val(pc8, PAGEPC8_COUNT), 1.0);

    // The same colour again still counts, because the counter counts readings and not changes.
    Feed(2, 3.0, 4.0, 50.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_COUNT), 2.0);
    EXPECT_EQ(Val(pc8, PAGEPC8_COUNT), 2.0);
    // Other sensors are untouched.
    EXPECT_EQ(Val(ui::Panels().PAGEPC4[1], PAGEPC4_COUNT), 0.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC8[3], PAGEPC8_DELTAE), 0.0);
}

TEST_F(DisplayTest, ToleranceMarkInBothDirectionsOnFieldsAndCharts) {
    SetValues(0, 0.0, 0.0, 50.0);
    // The steps build on each other, since each one starts with the mark the previous one left.
    // 1/65536 is the smallest step the record can carry: 5 is sent as 327680 and the value just
    // above it as 327681.
    struct Step {
        const char* what;
        double tolerance;
        double d1; // delta E = |d1| against set (0, 0, 50) with L* 50
        bool marked;
    } steps[] = {
        {"inside", 5.0, 4.0, false},
        {"equal counts as inside", 5.0, 5.0, false},
        {"above", 5.0, 5.0 + 1.0 / 65536, true},
        {"stays marked", 5.0, 9.0, true},
        {"equal again clears", 5.0, 5.0, false},
        {"tolerance 0, delta E 0", 0.0, 0.0, false},
        {"tolerance 0, anything above 0", 0.0, 1.0 / 65536, true},
        {"back inside", 1.0, 0.5, false},
    };
    for (const Step& st : steps) {
        // The tolerance has to be changed before the reading, as the mark is decided while the
        // reading is shown.
        config::Copies().sensor[0].tolerance = st.tolerance;
        Feed(0, st.d1, 0.0, 50.0);
        EXPECT_EQ(Marked(0), st.marked) << st.what;
    }
}

TEST_F(DisplayTest, NotANumberNeverMarks) {
    SetValues(0, 0.0, 0.0, 0.0);
    // Delta E 9 against tolerance 1 sets the mark, so the last check shows that it is taken away
    // and not merely never set.
    Feed(0, 9.0, 0.0, 0.0);
    ASSERT_TRUE(Marked(0));
    // The fixed-point record cannot express NaN, so it comes in through a set value field.
    SetValues(0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
    Feed(0, 9.0, 0.0, 0.0);
    EXPECT_TRUE(std::isnan(Val(ui::Panels().PAGEPC4[0], PAGEPC4_DELTAE)));
    EXPECT_FALSE(Marked(0));
}

TEST_F(DisplayTest, ChartsHoldTheLast1000ReadingsOldestFirst) {
    SetValues(1, 0.0, 0.0, 0.0);
    // The first reading: 999 zeros, then the reading.
    Feed(1, 1.0, 0.0, 0.0);
    // Trace 1 of the colour page is the first colour value. The chart has its full length from the
    // first reading on.
    auto col = Trace(1, 1, 1);
    ASSERT_EQ(col.size(), 1000u);
    EXPECT_EQ(col[998], 0.0);
    EXPECT_EQ(col[999], 1.0);

    config::Copies().sensor[1].tolerance = 2.0;
    // Each reading carries its own number k in several traces, with different signs and factors,
    // so a lost, doubled or misplaced sample shows up at its position.
    for (int k = 2; k <= 1000; ++k) {
        if (k == 600) config::Copies().sensor[1].tolerance = 3.5;
        Feed(1, k, -k, 0.5 * k, std::int16_t(-k), std::int16_t(k), 7);
    }
    col = Trace(1, 1, 1);
    EXPECT_EQ(col.front(), 1.0) << "after 1000 readings the first is the oldest";
    EXPECT_EQ(col.back(), 1000.0);

    // One more than the history holds, so reading 1, taken with the old tolerance of 1, drops out.
    Feed(1, 1001, -1001, 500.5, -1001, 1001, 7);
    for (int p = 0; p < 3; ++p) {
        int count = 0;
        rte::GetStripChartSampleCount(Page(1, p), kCharts[p], &count);
        EXPECT_EQ(count, 1000) << "chart page " << p;
    }
    col = Trace(1, 1, 1);
    const auto col2 = Trace(1, 1, 2), col3 = Trace(1, 1, 3);
    const auto i1 = Trace(1, 2, 1), i2 = Trace(1, 2, 2), i3 = Trace(1, 2, 3);
    const auto de = Trace(1, 0, 1), tol = Trace(1, 0, 2);
    for (int k = 0; k < 1000; ++k) {
        // Position 0 holds reading 2 and position 999 holds reading 1001.
        const double reading = k + 2; // the 1001st dropped exactly the first
        ASSERT_EQ(col[std::size_t(k)], reading) << k;
        ASSERT_EQ(col2[std::size_t(k)], -reading) << k;
        ASSERT_EQ(col3[std::size_t(k)], 0.5 * reading) << k;
        ASSERT_EQ(i1[std::size_t(k)], -reading) << k;
        ASSERT_EQ(i2[std::size_t(k)], reading) << k;
        ASSERT_EQ(i3[std::size_t(k)], 7.0) << k;
        // Against (0, 0, 0) delta E is the root of k² + k² + 0.25k², which is 1.5k: 3 for reading
        // 2. The square root may round, hence the small margin.
        ASSERT_NEAR(de[std::size_t(k)], std::sqrt(2.25) * reading, 1e-9) << k;
        // The tolerance in force at each reading: a step where it changed.
        ASSERT_EQ(tol[std::size_t(k)], reading < 600 ? 2.0 : 3.5) << k;
    }
    // The charts show exactly the histories.
    const display::ChartHistory& h = display::State().history[1];
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(de[std::size_t(k)], h.deltaE.At(k, 0));
        ASSERT_EQ(col3[std::size_t(k)], h.colour.At(k, 2));
    }
}

TEST_F(DisplayTest, ResetFlattensAllThreeChartsAndKeepsCountAndMark) {
    SetValues(3, 0.0, 0.0, 0.0);
    for (int k = 1; k <= 20; ++k)
        Feed(3, k, 2.0, 3.0, 4, 5, 6);
    // The last reading, (20, 2, 3) against zeros, has a delta E of about 20.3, well above the
    // tolerance of 1.
    ASSERT_TRUE(Marked(3));
    Feed(0, 1.0, 1.0, 1.0, 1, 1, 1); // another sensor keeps its charts

    // A commit or a right click does nothing; the left-button press resets.
    display::CBF_ButtonResetGraph(Page(3, 1), CHARTP_COL_RESET, rte::EVENT_COMMIT, nullptr, 0, 0);
    rte::testing::UserRightClick(Page(3, 0), CHARTP_DE_RESET);
    // Reading 20 is still the newest sample, so neither event has reset anything.
    EXPECT_EQ(Trace(3, 1, 1).back(), 20.0);
    // The click is on the delta E page only, yet the loop below expects all pages of this sensor
    // to be flat.
    ASSERT_EQ(rte::testing::UserClick(Page(3, 0), CHARTP_DE_RESET), 0);

    for (int p = 0; p < 3; ++p)
        for (int t = 1; t <= kTraces[p]; ++t) {
            const auto v = Trace(3, p, t);
            ASSERT_EQ(v.size(), 1000u) << "page " << p << " trace " << t;
            for (double x : v)
                ASSERT_EQ(x, 0.0) << "page " << p << " trace " << t;
        }
    EXPECT_EQ(Val(ui::Panels().PAGEPC4[3], PAGEPC4_COUNT), 20.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC8[3], PAGEPC8_COUNT), 20.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC4[3], PAGEPC4_DELTAE), Val(ui::Panels().PAGEPC8[3], PAGEPC8_DELTAE));
    // The mark belongs to the last reading, which a chart reset does not take back.
    EXPECT_TRUE(Marked(3));
    EXPECT_EQ(Trace(0, 1, 1).back(), 1.0);

    // The next reading rolls on from the zeros.
    Feed(3, 21.0, 2.0, 3.0);
    const auto col = Trace(3, 1, 1);
    EXPECT_EQ(col[998], 0.0);
    EXPECT_EQ(col[999], 21.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC4[3], PAGEPC4_COUNT), 21.0);
}

TEST_F(DisplayTest, EveryResetButtonResetsItsOwnSensor) {
    for (int p = 0; p < 3; ++p) {
        // Both sensors are fed again in each round, because the previous reset left sensor 5 with
        // flat charts.
        for (int i : {0, 5})
            Feed(i, 9.0, 9.0, 9.0, 9, 9, 9);
        // The panel handle is what tells the callback which sensor is meant; no sensor index is
        // passed.
        display::CBF_ButtonResetGraph(Page(5, p), kResets[p], rte::EVENT_LEFT_CLICK, nullptr, 0, 0);
        EXPECT_EQ(Trace(5, 2, 3).back(), 0.0) << "page " << p;
        EXPECT_EQ(Trace(0, 2, 3).back(), 9.0) << "page " << p;
    }
}

TEST_F(DisplayTest, RecordingStartZeroesEveryCountAndChart) {
    for (int i = 0; i < 8; ++i)
        Feed(i, 1.0, 2.0, 3.0, 4, 5, 6);
    // Unlike the reset button, which keeps the count, this also sets the counts back to 0.
    display::ResetAllForRecordingStart();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Val(ui::Panels().PAGEPC4[std::size_t(i)], PAGEPC4_COUNT), 0.0);
        EXPECT_EQ(Val(ui::Panels().PAGEPC8[std::size_t(i)], PAGEPC8_COUNT), 0.0);
        for (int p = 0; p < 3; ++p) {
            const auto v = Trace(i, p, 1);
            ASSERT_EQ(v.size(), 1000u);
            EXPECT_EQ(v.back(), 0.0);
        }
    }
    Feed(4, 1.0, 2.0, 3.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC4[4], PAGEPC4_COUNT), 1.0);
}

TEST_F(DisplayTest, FieldFormatsFollowTheColourSpace) {
    // x and y of xyY need four decimals; two would show 0.3127 and 0.3290 as 0.31 and 0.33.
    const int pc4 = ui::Panels().PAGEPC4[2];
    config::Copies().sensor[2].colourSpace = 0;
    // The formats change with the reading, not with the setting. The values need not be exact in
    // fixed point, as only the precision is read.
    Feed(2, 0.3127, 0.329, 80.0);
    EXPECT_EQ(Attr(pc4, PAGEPC4_SETVAL1, rte::ATTR_PRECISION), 4);
    EXPECT_EQ(Attr(pc4, PAGEPC4_PRESVAL2, rte::ATTR_PRECISION), 4);
    EXPECT_EQ(Attr(pc4, PAGEPC4_PRESVAL3, rte::ATTR_PRECISION), 2);
    EXPECT_EQ(Attr(ui::Panels().PAGEPC8[2], PAGEPC8_DELTAE, rte::ATTR_PRECISION), 3);
    // Colour space 3 is LCh. Switching on the same panel shows that the four decimals do not
    // stick.
    config::Copies().sensor[2].colourSpace = 3;
    Feed(2, 10.0, 200.0, 50.0);
    EXPECT_EQ(Attr(pc4, PAGEPC4_SETVAL1, rte::ATTR_PRECISION), 2);
    EXPECT_EQ(Attr(pc4, PAGEPC4_DELTAE, rte::ATTR_PRECISION), 2);
}

TEST_F(DisplayTest, TeachingTakesThePresentValuesAfterTheQuestion) {
    const int pc4 = ui::Panels().PAGEPC4[0];
    const char* kTitle = "ATTENTION!";
    const char* kText = "Do you want to teach the \npresent values as setvalues?";
    // The set values differ from the reading in every component, so a copy of any of them is
    // visible.
    SetValues(0, 1.0, 2.0, 3.0);
    Feed(0, 10.5, -20.25, 55.0);

    // Fixed set values: no question, nothing changes.
    config::Copies().sensor[0].fixedSetValue = 1;
    // The answer would be yes, so a question asked by mistake would also change the set values.
    dialogs.confirmAnswers = {true};
    ASSERT_EQ(rte::testing::UserRightClick(pc4, PAGEPC4_SETVAL2), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL1), 1.0);
    config::Copies().sensor[0].fixedSetValue = 0;

    // Events other than the right click are ignored.
    display::CBF_DispSetValues(pc4, PAGEPC4_SETVAL1, rte::EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(dialogs.shown.empty());

    // Cancelled: nothing changes.
    dialogs.confirmAnswers = {false};
    rte::testing::UserRightClick(pc4, PAGEPC4_SETVAL1);
    ASSERT_EQ(dialogs.count(kTitle, kText), 1);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL1), 1.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL2), 2.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL3), 3.0);

    // Yes: the present values become the set values; delta E is not recomputed until the next
    // reading, which gives 0 for the unchanged colour.
    dialogs.confirmAnswers = {true};
    rte::testing::UserRightClick(pc4, PAGEPC4_SETVAL3);
    // The count includes the cancelled question, so 2 means exactly one new one.
    EXPECT_EQ(dialogs.count(kTitle, kText), 2);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL1), 10.5);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL2), -20.25);
    EXPECT_EQ(Val(pc4, PAGEPC4_SETVAL3), 55.0);
    // Still the delta E against the old set values (1, 2, 3), about 57.35.
    EXPECT_GT(Val(pc4, PAGEPC4_DELTAE), 0.0);
    // Only the display: the configured set values stay.
    EXPECT_EQ(config::Copies().sensor[0].setX, 0.0);
    Feed(0, 10.5, -20.25, 55.0);
    EXPECT_EQ(Val(pc4, PAGEPC4_DELTAE), 0.0);
    EXPECT_EQ(Val(ui::Panels().PAGEPC8[0], PAGEPC8_DELTAE), 0.0);
}

} // namespace
