// The six-sensor monitoring report: time to build it (panel pictures included) and render it into
// a PDF, and the size of that PDF. Six sensors give the longest report's shape: three pages, the
// page breaks before the third and the sixth block.
//
// Run with QT_QPA_PLATFORM=offscreen (the default here when it is not set).
//   kx_bench_print [runs] [keep.pdf]   (default 10 runs; keep.pdf keeps the last report)

#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "base/ConfigModel.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "printing/Printing.h"
#include "recording/OutputState.h"
#include "tests/common/ProgramDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times PrintData on a six-sensor report in a throwaway program directory. main writes the
// configuration file, starts the engine and the core on that directory, and fills the shared
// configuration, output and display state. FillDisplays sends made-up readings through the
// display's own conversion. A scripted dialog host then answers each print with the PDF's path,
// and its record of shown messages tells whether the print succeeded.
constexpr int kSensors = 6;
namespace fs = std::filesystem;

// Writes the low `bytes` bytes of v, least significant first, whatever the host's byte order:
// 0x000A0000 with 4 bytes becomes 00 00 0A 00.
void PutLE(display::RawRecord& raw, std::size_t offset, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        raw[offset + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// A few hundred readings per sensor, so that values, marks and charts look as in a run.
void FillDisplays() {
    for (int v = 0; v < 300; ++v) {
        for (int i = 0; i < kSensors; ++i) {
            // Adding i shifts each sensor's phase by one radian, so the six charts differ.
            const double t = v / 30.0 + i;
            const double values[7] = {10.0 + std::sin(t),
                                      20.0 + 1.2 * std::cos(0.7 * t),
                                      50.0 + 0.5 * std::sin(3.1 * t),
                                      1.0,
                                      2.0,
                                      3.0,
                                      99.0};
            display::RawRecord raw{};
            // Fixed point with 16 fraction bits: 10.0 becomes 655360. The seven values fill bytes
            // 0 to 27, and the rest of the record stays zero.
            for (int j = 0; j < 7; ++j)
                PutLE(raw, std::size_t(4 * j), std::uint32_t(std::int32_t(std::lround(values[j] * 65536.0))),
                      4);
            // ConvertData takes no argument, so the record must be in the shared state first. The
            // sensor index here counts from 0.
            display::State().rawRecord = raw;
            display::ConvertData();
            display::SetDataSensor(i);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller has already chosen. It must be set before
    // InitEngine.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // atoi gives 0 for text that is no number. At least one run is forced, because the median,
    // front and back below need a non-empty list.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string keep = argc > 2 ? argv[2] : "";

    const fs::path dir = kxtest::MakeProgramDir("bench-print", KX_PANEL_DIR);
    if (dir.empty()) return 1;
    {
        // The inner block closes the stream, so the file is complete before StartUp.
        std::ofstream cfg(dir / "StartupFile.cfg", std::ios::binary);
        cfg << kxtest::kConfigFileHead;
        for (int n = 1; n <= kSensors; ++n)
            cfg << "[Sensor " << n << "]\nSensor Enable = 1\nSensorname = \"Line 7 head " << n
                << "\"\nColor Space = 1\nFixed Setvalue = 0\nSetvalue CSX = 10\nSetvalue CSY = 20\n"
                << "Setvalue CSI = 50\ndelta E Tolerance = 1.5\n\n";
    }
    // A count of one keeps this benchmark's own arguments from the engine and StartUp.
    int one = 1;
    if (!rte::InitEngine(one, argv)) return 1;
    rte::SetProjectDir(dir.string());
    if (core::StartUp(one, argv) != 0) return 1;
    rte::ScriptedDialogHost dialogs;
    rte::SetDialogHost(&dialogs);

    config::RunCopies& cfg = config::Copies();
    for (int n : SensorNumbers()) {
        auto& sc = cfg.sensor[std::size_t(n - 1)];
        sc.enabled = n <= kSensors ? 1 : 0;
        sc.tolerance = 1.5;
        recording::Output().outputFilePaths[std::size_t(n - 1)] =
            "/home/qa/kalorix/data/Line7_Sensor " + std::to_string(n) + "_2026-12-15_06-00-00.dat";
    }
    for (int k = 0; k < 10; ++k) {
        cfg.prodParaEnabled[std::size_t(k)] = 1;
        cfg.prodParaText[std::size_t(k)] = "Value " + std::to_string(k + 1);
    }
    FillDisplays();
    // Handles pending work before the clock starts, outside the first measured run.
    rte::testing::ProcessPending();

    const fs::path pdf = dir / "report.pdf";
    std::vector<double> ms;
    long long bytes = 0;
    for (int r = 0; r < runs; ++r) {
        // One answer is queued for each print, and the messages are cleared so that the count
        // below covers this run alone.
        dialogs.printAnswers.push_back(pdf.string());
        dialogs.shown.clear();
        const auto t0 = std::chrono::steady_clock::now();
        printing::PrintData();
        const auto t1 = std::chrono::steady_clock::now();
        if (dialogs.count("Info!", "Print successful!") != 1) {
            std::fprintf(stderr, "the report was not printed\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bytes = (long long)fs::file_size(pdf);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "six-sensor data report to PDF: %d runs, median %.1f ms, min %.1f ms, max %.1f ms, file %lld bytes\n",
        runs, ms[ms.size() / 2], ms.front(), ms.back(), bytes);
    if (!keep.empty()) fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);

    // The host is a local object, so it is unregistered before it goes out of scope.
    rte::SetDialogHost(nullptr);
    rte::CloseEngine();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
