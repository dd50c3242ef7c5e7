// The check of the startup configuration before an unattended run: a run that cannot record must
// end at once and say why, not wait for a stop signal with nothing recorded.
#include "plant/Plant.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "config/ConfigFileCheck.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <string>

namespace plant {

std::string StartupConfigurationProblem() {
    const ui::PanelHandles& s = ui::Panels();
    const std::string path =
        std::string(ui::Paths().projectDir.str()) + rte::kPathSep + std::string(ui::kStartupFile);
    std::string problem = config::ConfigurationFileProblem(path);
    if (problem == "does not exist") problem += " (save one with File > Save as startup file)";
    if (problem.empty()) {
        // The panels hold what was loaded: the run takes its sensors and saving from them.
        bool anySensor = false;
        for (std::size_t i : SensorIndices<std::size_t>())
            anySensor = anySensor || rte::CtrlValue<int>(s.SENSGROUPP[i], ui::SENSGROUPP_ENABLE) == 1;
        if (!anySensor)
            problem = "enables no sensor";
        else if (CurrentOptions().headless && rte::CtrlValue<int>(s.OUTPUTP, ui::OUTPUTP_SAVEDATA) != 1)
            problem = "has \"Save data to file\" off: a run without a window would keep nothing";
    }
    if (problem.empty()) return {};
    return "cannot record: the startup configuration " + path + " " + problem;
}

} // namespace plant
