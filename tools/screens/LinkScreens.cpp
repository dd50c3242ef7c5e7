// Pictures of link health during a triggered run, as the operator sees it: the program started in a
// scratch directory records from four simulated sensors; sensor 2 drops out for good after a few
// frames (the program keeps trying), sensor 3 falls silent. After a few seconds the screen is saved
// with the tool tip of sensor 1's status box, then with that of sensor 2; the run log of the run
// is copied beside the pictures. Run it under a display (xvfb-run) to see real tool tips.
#include "base/SensorCount.h"
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "recording/RecordingState.h"
#include "tools/sim/SimLines.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "tests/common/ProgramDir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
// Lets the windows and the tool tip appear and paint before the screen is taken.
void Settle(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        rte::ProcessSystemEvents();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const fs::path dir = kxtest::MakeProgramDir("link-screens", KX_PANEL_DIR);
    if (dir.empty()) return 1;
    fs::create_directories(dir / "data");
    {
        // Sensors 1-4 enabled from the start, as a saved configuration has them.
        std::ofstream cfg(dir / "StartupFile.cfg", std::ios::binary);
        cfg << kxtest::kConfigFileHead;
        for (int n : SensorNumbers())
            cfg << "[Sensor " << n << "]\nSensorname = \"Line " << n
                << "\"\nSensor Enable = " << (n <= 4 ? 1 : 0)
                << "\nColor Space = 1\ndelta E Tolerance = 1\n\n";
    }

    rte::InitEngine(argc, argv);
    rte::SetProjectDir(dir.string());
    if (core::StartUp(argc, argv) != 0) return 1;

    kxsim::SimulatorOptions o;
    o.tcpCount = 4;
    o.tcpBasePort = 0;
    o.faults[2].disconnectAfterFrames = 40;
    o.faults[2].downForSeconds = 3600;
    o.faults[3].silentAfterFrames = 40;
    o.faults[3].silentForSeconds = 3600;
    kxsim::Simulator sim(o);
    QString why;
    if (!sim.start(&why)) return 1;

    ui::PanelHandles& a = ui::Panels();
    for (int n : SensorNumbers()) {
        const int g = a.SENSGROUPP[std::size_t(n - 1)];
        if (n > 4) continue;
        rte::SetCtrlVal(g, ui::SENSGROUPP_PROTOCOL, static_cast<unsigned short>(1));
        rte::SetCtrlVal(g, ui::SENSGROUPP_IPADDRESS, "127.0.0.1");
        rte::SetCtrlVal(g, ui::SENSGROUPP_PORTNUMBER, std::to_string(sim.tcpPort(n)));
    }
    rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_SAVEDATA, 1);
    rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_OUTDIR, (dir / "data").string());
    rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEEXT, "dat");
    rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEAUTO, 1);
    rte::SetCtrlVal(a.OUTPUTP, ui::OUTPUTP_FILEMANUAL, 0);
    rte::SetCtrlVal(a.RECCONFP, ui::RECCONFP_MODE, static_cast<unsigned short>(2));

    int failed = 0;
    const auto t0 = std::chrono::steady_clock::now();
    rte::testing::Repeat(100, [&] {
        if (!recording::Run().loopRunning) return true;
        if (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) return true;
        rte::testing::UserHover(a.PAGEPC4[0], ui::PAGEPC4_STATUS);
        Settle(700);
        failed += rte::testing::SaveScreenImage(out + "/link-health-tooltip.png") != 0;
        rte::testing::UserHover(a.PAGEPC4[1], ui::PAGEPC4_STATUS);
        Settle(700);
        failed += rte::testing::SaveScreenImage(out + "/link-health-dropped.png") != 0;
        rte::testing::UserChooseMenuItem(a.menuBar, ui::MENU_DATAREC_STOP);
        return false;
    });
    rte::testing::UserChooseMenuItem(a.menuBar, ui::MENU_DATAREC_START);
    std::error_code ec;
    fs::copy_file(dir / "data" / "_events.log", fs::path(out) / "run-log-example.log",
                  fs::copy_options::overwrite_existing, ec);
    failed += ec ? 1 : 0;
    core::EndProgram();
    fs::remove_all(dir, ec);
    return failed == 0 ? 0 : 1;
}
