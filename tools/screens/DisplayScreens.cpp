// Pictures of the measurement display with data: the program started in a scratch directory with
// eight enabled sensors, a few hundred made-up readings per sensor fed through ConvertData and
// SetDataSensor (some of them out of tolerance), then the three views and single display panels
// saved as PNG into the directory given as argument. For looking at the charts and fields.
#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "base/ConfigModel.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "tests/common/ProgramDir.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Sensor {
    const char* name;
    int colourSpace;
    double set[3];
    double tolerance;
};

// Lab, LCh, xyY and Luv sensors, with set values near what they measure.
constexpr Sensor kSensors[] = {
    {"Line 1 top", 1, {2.0, 3.0, 52.0}, 1.0},      {"Line 1 bottom", 3, {12.0, 40.0, 61.0}, 1.5},
    {"Line 2 top", 0, {0.3127, 0.329, 80.0}, 0.5}, {"Line 2 bottom", 2, {-4.0, 8.0, 47.5}, 2.0},
    {"Line 3 top", 1, {-1.0, 10.0, 70.0}, 1.0},    {"Line 3 bottom", 1, {0.0, 0.0, 30.0}, 0.8},
    {"Line 4 top", 3, {25.0, 200.0, 55.0}, 1.2},   {"Line 4 bottom", 1, {5.0, -5.0, 65.0}, 1.0},
};
static_assert(std::size(kSensors) == kSensorCount, "a sample sensor for every sensor");

void Put(display::RawRecord& raw, std::size_t offset, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        raw[offset + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// Reading k of sensor i: noise around the set values, a slow drift, and a disturbance that takes
// sensors 2 and 6 out of tolerance at the end of the run.
void Feed(int i, int k, int total) {
    const Sensor& s = kSensors[i];
    const double t = k / 25.0;
    double v[3];
    for (int c = 0; c < 3; ++c) {
        const double scale = s.colourSpace == 0 && c < 2 ? 0.002 : 0.35;
        v[c] = s.set[c] + scale * (std::sin(t * (1.3 + 0.4 * c) + i) + 0.4 * std::sin(t * 7.1 + c) +
                                   0.3 * std::sin(k * 2.17 + c * 5.0));
    }
    if (s.colourSpace == 3) v[1] = s.set[1] + 0.8 * std::sin(t * 0.9 + i); // hue in degrees
    if ((i == 1 || i == 5) && k > total - 120) v[2] += 2.5 * (k - (total - 120)) / 120.0;
    if (k > 200 && k < 260)
        v[0] += 1.8 * std::sin((k - 200) * 3.14159 / 60.0) * (s.colourSpace == 0 ? 0.005 : 1.0);
    display::RawRecord raw{};
    for (int c = 0; c < 3; ++c)
        Put(raw, std::size_t(4 * c), std::uint32_t(std::int32_t(std::lround(v[c] * 65536.0))), 4);
    for (int j = 0; j < 9; ++j)
        Put(raw, std::size_t(28 + 2 * j),
            std::uint16_t(std::int16_t(std::lround(800 + 300 * j + 60 * std::sin(t * (j + 1) + i)))), 2);
    display::State().rawRecord = raw;
    display::ConvertData();
    display::SetDataSensor(i);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::filesystem::path dir = kxtest::MakeProgramDir("display-screens", KX_PANEL_DIR);
    if (dir.empty()) return 1;
    {
        std::ofstream cfg(dir / "StartupFile.cfg", std::ios::binary);
        cfg << kxtest::kConfigFileHead;
        for (int n : SensorNumbers()) {
            const Sensor& s = kSensors[n - 1];
            cfg << "[Sensor " << n << "]\nSensorname = \"" << s.name << "\"\nSensor Enable = 1\n"
                << "Color Space = " << s.colourSpace << "\nFixed Setvalue = " << (n % 3 == 0 ? 1 : 0)
                << "\nSetvalue CSX = " << s.set[0] << "\nSetvalue CSY = " << s.set[1]
                << "\nSetvalue CSI = " << s.set[2] << "\ndelta E Tolerance = " << s.tolerance << "\n\n";
        }
    }
    rte::InitEngine(argc, argv);
    rte::SetProjectDir(dir.string());
    if (core::StartUp(argc, argv) != 0) return 1;
    ui::PanelHandles& a = ui::Panels();
    // Whatever the configuration panels already do, the display reads these.
    for (int i : SensorIndices()) {
        config::Copies().sensor[std::size_t(i)].colourSpace = kSensors[i].colourSpace;
        config::Copies().sensor[std::size_t(i)].tolerance = kSensors[i].tolerance;
        rte::SetCtrlVal(a.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL1, kSensors[i].set[0]);
        rte::SetCtrlVal(a.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL2, kSensors[i].set[1]);
        rte::SetCtrlVal(a.PAGEPC4[std::size_t(i)], ui::PAGEPC4_SETVAL3, kSensors[i].set[2]);
    }
    display::ResetAllForRecordingStart();
    const int total = 700;
    for (int k = 0; k < total; ++k)
        for (int i : SensorIndices())
            Feed(i, k, total);
    // Show each chart page somewhere: sensor 2 its colour chart, sensor 4 its integer chart.
    rte::SetCtrlVal(a.PAGEPC4[1], ui::PAGEPC4_TAB, 1);
    rte::SetCtrlVal(a.PAGEPC4[3], ui::PAGEPC4_TAB, 2);
    rte::SetCtrlVal(a.PAGEPC4[6], ui::PAGEPC4_TAB, 1);
    // And the run statistics: sensor 3 (x y Y) and sensors 5 and 8 on their statistics pages.
    for (int i : {2, 4, 7})
        rte::SetCtrlVal(a.PAGEPC4[std::size_t(i)], ui::PAGEPC4_TAB, 3);
    display::ShowRunStatistics();
    rte::testing::ProcessPending();

    using rte::testing::SavePanelImage;
    int failed = 0;
    failed += SavePanelImage(a.MAINP, out + "/display-sensors-1-4.png") != 0;
    for (int i : {0, 1, 2, 3})
        failed += SavePanelImage(a.PAGEPC4[std::size_t(i)],
                                 out + "/display-pagepc4-sensor" + std::to_string(i + 1) + ".png") != 0;
    rte::testing::UserChooseMenuItem(a.menuBar, ui::MENU_VIEW_SENS58);
    failed += SavePanelImage(a.MAINP, out + "/display-sensors-5-8.png") != 0;
    rte::testing::UserChooseMenuItem(a.menuBar, ui::MENU_VIEW_ALL);
    failed += SavePanelImage(a.MAINP, out + "/display-all-sensors.png") != 0;
    core::EndProgram();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failed ? 1 : 0;
}
