// Every callback that the panel files name, made known to the engine by name.
#include "app/WinMain.h"

#include "app/engine/Engine.h"
#include "display/Display.h"
#include "recording/RunControl.h"
#include "ui/MainWindow.h"

namespace core {
namespace {

int NoOpCtrl(int, int, int, void*, int, int) { return 0; }
void NoOpMenu(int, int, void*, int) {}

} // namespace

void RegisterCallbacks() {
    using namespace ui;
    rte::RegisterPanelCallback("CBF_MAINP", CBF_MAINP);
    rte::RegisterPanelCallback("CBF_PAGEP", CBF_PAGEP);
    rte::RegisterPanelCallback("CBF_PAGEPC4", CBF_PAGEPC4);
    rte::RegisterPanelCallback("CBF_PAGEPC8", CBF_PAGEPC8);
    rte::RegisterPanelCallback("CBF_SENSCONFP", CBF_SENSCONFP);
    rte::RegisterPanelCallback("CBF_PRODPARAP", CBF_PRODPARAP);
    rte::RegisterPanelCallback("CBF_OUTPUTP", CBF_OUTPUTP);
    rte::RegisterPanelCallback("CBF_RECCONFP", CBF_RECCONFP);
    rte::RegisterPanelCallback("CBF_COMCONFP", CBF_COMCONFP);
    rte::RegisterPanelCallback("CBF_PASSWORDP", CBF_PASSWORDP);
    rte::RegisterPanelCallback("CBF_CHANGEPWP", CBF_CHANGEPWP);

    rte::RegisterMenuCallback("CBF_MenuBarFile", CBF_MenuBarFile);
    rte::RegisterMenuCallback("CBF_MenuBarConfigure", CBF_MenuBarConfigure);
    rte::RegisterMenuCallback("CBF_MenuBarViewData", CBF_MenuBarViewData);
    rte::RegisterMenuCallback("CBF_MenuBarRunDataRec", recording::CBF_MenuBarRunDataRec);
    rte::RegisterCtrlCallback("CBF_TimerSlowDown", recording::CBF_TimerSlowDown);

    rte::RegisterCtrlCallback("CBF_DispSetValues", display::CBF_DispSetValues);
    rte::RegisterCtrlCallback("CBF_ButtonResetGraph", display::CBF_ButtonResetGraph);

    // Behaviour still to come: the panels name these callbacks already.
    for (const char* name : {"CBF_MenuBarPassword", "CBF_MenuBarPrintData"})
        rte::RegisterMenuCallback(name, NoOpMenu);
    for (const char* name :
         {"CBF_EditConfComProtocol",
          "CBF_EditSelectConfComPort", "CBF_EditSelectConfBaudrate", "CBF_StringConfIpAdress",
          "CBF_StringConfPortNumber", "CBF_DispStatus", "CBF_ButtonConfTryToConnect",
          "CBF_ButtonAssignConSetToSensor", "CBF_ButtonSelComSens", "CBF_CbEnaSaveData", "CBF_ButtonSelOutDir",
          "CBF_CbEnaOutPathMan", "CBF_CbEnaOutPathAuto", "CBF_CbEnaProParas", "CBF_StringProdPara",
          "CBF_EditSelectDataRec", "CBF_CbEnableSensor", "CBF_StringInsNameSensors", "CBF_EditConfVal",
          "CBF_StringEnterChgPW", "CBF_SringNewPW", "CBF_SringConfirmPW", "CBF_CheckBoxEnaPwProtecion",
          "CBF_ButtonSavePwChange", "CBF_StringEnterPW"})
        rte::RegisterCtrlCallback(name, NoOpCtrl);
}

} // namespace core
