// Takes pictures of the main window in its three views and of every dialog, as a user sees
// them, into the directory given as argument. Used to look at the program and for README.
#include "app/WinMain.h"
#include "engine/Engine.h"
#include "engine/TestSupport.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PROGRAM_DIR]\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    rte::InitEngine(argc, argv);
    if (argc > 2) rte::SetProjectDir(argv[2]);
    if (core::StartUp(argc, argv) != 0) return 1;
    ui::PanelHandles& s = ui::Panels();
    using rte::testing::ProcessPending;
    using rte::testing::SavePanelImage;
    ProcessPending();
    SavePanelImage(s.MAINP, out + "/main-sensors-1-4.png");
    rte::testing::UserChooseMenuItem(s.menuBar, ui::MENU_VIEW_SENS58);
    SavePanelImage(s.MAINP, out + "/main-sensors-5-8.png");
    rte::testing::UserChooseMenuItem(s.menuBar, ui::MENU_VIEW_ALL);
    SavePanelImage(s.MAINP, out + "/main-all-sensors.png");
    rte::testing::UserChooseMenuItem(s.menuBar, ui::MENU_VIEW_SENS14);
    struct {
        int panel;
        const char* name;
    } dialogs[] = {{s.SENSCONFP, "sensors"},        {s.PRODPARAP, "product-parameters"},
                   {s.OUTPUTP, "output-file"},      {s.RECCONFP, "record-mode"},
                   {s.COMCONFP, "connection"},      {s.PASSWORDP, "password"},
                   {s.CHANGEPWP, "change-password"}};
    for (auto& d : dialogs) {
        // The connection dialog as a user opens it: from sensor 1's group, with that sensor's link.
        if (d.panel == s.COMCONFP) {
            rte::DisplayPanel(s.SENSCONFP);
            ProcessPending();
            if (rte::testing::UserClick(s.SENSGROUPP[0], ui::SENSGROUPP_COMSETTINGS) == 0) {
                SavePanelImage(d.panel, out + "/dialog-" + d.name + ".png");
                rte::RemovePopup(0);
                rte::HidePanel(s.SENSCONFP);
                continue;
            }
            rte::HidePanel(s.SENSCONFP);
        }
        rte::DisplayPanel(d.panel);
        ProcessPending();
        SavePanelImage(d.panel, out + "/dialog-" + d.name + ".png");
        rte::HidePanel(d.panel);
    }
    core::EndProgram();
    return 0;
}
