// The run report at the end of a run: eight sensors with one million readings each, written as
// PDF and CSV through the program's own code. Prints the time from the end of the run's loop to
// the report on disk, which is what the end of a run waits for.
//
// Run with QT_QPA_PLATFORM=offscreen (the default here when it is not set).
//   kx_bench_runreport [runs] [keep.pdf]   (default 5 runs; keep.pdf keeps the last report)

#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "base/ConfigModel.h"
#include "display/Display.h"
#include "display/DisplayState.h"
#include "recording/OutputState.h"
#include "recording/RecordingState.h"
#include "recording/RunReport.h"
#include "recording/RunReportFormat.h"
#include "tests/common/ProgramDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string keep = argc > 2 ? argv[2] : "";
    constexpr int kReadings = 1000000;

    const fs::path dir = kxtest::MakeProgramDir("bench-runreport", KX_PANEL_DIR);
    if (dir.empty()) return 1;
    int one = 1;
    if (!rte::InitEngine(one, argv)) return 1;
    rte::SetProjectDir(dir.string());
    if (core::StartUp(one, argv) != 0) return 1;
    rte::ScriptedDialogHost dialogs;
    rte::SetDialogHost(&dialogs);

    recording::OutputState& output = recording::Output();
    recording::RunState& rec = recording::Run();
    config::RunCopies& cfg = config::Copies();
    cfg.saveDataToFile = 1;
    rec.loopRan = true;
    rec.runStart = "12-15-2026 06:00:00";
    rec.runStop = "12-15-2026 06:10:06";
    output.runBaseName = (dir / "Line7_B17_").string();
    output.runReportPath = recording::RunReportPath(output.runBaseName);
    output.runStatisticsPath = recording::RunStatisticsPath(output.runBaseName);
    for (int k = 0; k < 10; ++k) {
        cfg.prodParaEnabled[std::size_t(k)] = 1;
        cfg.prodParaText[std::size_t(k)] = "Value " + std::to_string(k + 1);
    }
    for (int n : SensorNumbers()) {
        const auto i = std::size_t(n - 1);
        auto& sc = cfg.sensor[i];
        sc.enabled = 1;
        sc.name = "Line 7 head " + std::to_string(n);
        sc.colourSpace = n % 4;
        sc.tolerance = 1.5;
        output.outputFilePaths[i] = output.runBaseName + sc.name.str() + ".dat";
    }
    // The readings go straight into each sensor's statistics and history, as SetDataSensor puts them.
    display::ResetAllForRecordingStart();
    for (int n : SensorIndices()) {
        auto& st = display::State().runStats[std::size_t(n)];
        auto& h = display::State().runHistory[std::size_t(n)];
        for (int k = 0; k < kReadings; ++k) {
            const double t = k * 1e-4 + n;
            double de = 0.8 + 0.3 * std::sin(t * 3.0) + 0.1 * std::sin(k * 2.17);
            if (k % 250000 == 1234) de += 3.0; // rare spikes that the chart must keep
            const double colour[3] = {1.0 + 0.1 * std::sin(t), 2.0, 50.0 + 0.2 * std::cos(t)};
            st.Add(de, 1.5, colour, n % 4 == 3);
            h.Add(de, 1.5);
        }
    }

    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        dialogs.shown.clear();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = recording::WriteRunReport();
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok || !dialogs.shown.empty()) {
            std::fprintf(stderr, "the report was not written\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const fs::path pdf = recording::RunReportPath(output.runBaseName);
    std::printf("run report, 8 sensors x %d readings, PDF and CSV: %d runs, median %.1f ms, min %.1f ms, max "
                "%.1f ms; PDF %lld bytes\n",
                kReadings, runs, ms[ms.size() / 2], ms.front(), ms.back(), (long long)fs::file_size(pdf));
    if (!keep.empty()) fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);

    rte::SetDialogHost(nullptr);
    rte::CloseEngine();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
