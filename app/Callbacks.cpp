// Every callback that the panel files name, made known to the engine by name.
#include "app/WinMain.h"

#include "alarms/Alarms.h"
#include "engine/Engine.h"
#include "config/ConfigPanels.h"
#include "config/ConnectionDialog.h"
#include "display/Display.h"
#include "password/Password.h"
#include "printing/Printing.h"
#include "recording/RunControl.h"
#include "review/ReviewWindow.h"
#include "sensors/Supervision.h"
#include "ui/MainWindow.h"

namespace core {
namespace {
// The run's statistics and its sensors' link health are brought up to date together.
int TimerRunStatistics(int panel, int control, int event, void* callbackData, int eventData1,
                       int eventData2) {
    // The display's callback is handed every event, not just ticks, with its arguments unchanged;
    // its return value is dropped.
    display::CBF_TimerRunStatistics(panel, control, event, callbackData, eventData1, eventData2);
    // Other events stop here, so link health and the alarms move on only with the timer's ticks.
    if (event == rte::EVENT_TIMER_TICK) sensors::ShowLinkHealth();
    if (event == rte::EVENT_TIMER_TICK) alarms::Tick();
    // The engine gets 0 whatever the display's callback returned.
    return 0;
}
} // namespace

// StartUp calls this after InitEngine and before it loads the first panel, so that the names are
// known when the panel files refer to them. The quoted string is the key: a function can be
// renamed freely, but its string has to stay as the panel file has it.
void RegisterCallbacks() {
    using namespace ui;
    // Panel callbacks are called without a control number, unlike control callbacks, so the two
    // kinds have separate registration functions.
    rte::RegisterPanelCallback("CBF_MAINP", CBF_MAINP);
    // One registration serves all copies of a panel: StartUp loads PAGEPC4 and PAGEPC8 once per
    // sensor, and the panel argument tells a handler which copy is meant.
    rte::RegisterPanelCallback("CBF_PAGEP", CBF_PAGEP);
    rte::RegisterPanelCallback("CBF_PAGEPC4", CBF_PAGEPC4);
    rte::RegisterPanelCallback("CBF_PAGEPC8", CBF_PAGEPC8);
    // SENSGROUPP, which StartUp loads into SENSCONFP once per sensor, gets no panel callback in
    // this list.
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
    // Registered as a control callback although it stands among the menu entries, because a timer
    // is a control on a panel.
    rte::RegisterCtrlCallback("CBF_TimerSlowDown", recording::CBF_TimerSlowDown);
    rte::RegisterMenuCallback("CBF_MenuBarPrintData", printing::CBF_MenuBarPrintData);

    rte::RegisterCtrlCallback("CBF_DispSetValues", display::CBF_DispSetValues);
    rte::RegisterCtrlCallback("CBF_ButtonResetGraph", display::CBF_ButtonResetGraph);
    // The wrapper above takes the name here; registering the display's own function instead would
    // keep the statistics running but stop the link health and alarms::Tick.
    rte::RegisterCtrlCallback("CBF_TimerRunStatistics", TimerRunStatistics);
    // The alarm panels are loaded later, by alarms::StartUp at the end of StartUp, but their names
    // join the others here, ahead of any panel.
    alarms::RegisterCallbacks();

    // The configuration panels and the connection settings dialog.
    rte::RegisterCtrlCallback("CBF_CbEnableSensor", config::CBF_CbEnableSensor);
    rte::RegisterCtrlCallback("CBF_StringInsNameSensors", config::CBF_StringInsNameSensors);
    rte::RegisterCtrlCallback("CBF_EditConfVal", config::CBF_EditConfVal);
    rte::RegisterCtrlCallback("CBF_CbEnaProParas", config::CBF_CbEnaProParas);
    rte::RegisterCtrlCallback("CBF_StringProdPara", config::CBF_StringProdPara);
    rte::RegisterCtrlCallback("CBF_CbEnaSaveData", config::CBF_CbEnaSaveData);
    rte::RegisterCtrlCallback("CBF_CbEnaOutPathAuto", config::CBF_CbEnaOutPathAuto);
    rte::RegisterCtrlCallback("CBF_CbEnaOutPathMan", config::CBF_CbEnaOutPathMan);
    rte::RegisterCtrlCallback("CBF_ButtonSelOutDir", config::CBF_ButtonSelOutDir);
    rte::RegisterCtrlCallback("CBF_EditSelectDataRec", config::CBF_EditSelectDataRec);
    rte::RegisterCtrlCallback("CBF_ButtonSelComSens", config::CBF_ButtonSelComSens);
    rte::RegisterCtrlCallback("CBF_EditConfComProtocol", config::CBF_EditConfComProtocol);
    rte::RegisterCtrlCallback("CBF_EditSelectConfComPort", config::CBF_EditSelectConfComPort);
    rte::RegisterCtrlCallback("CBF_EditSelectConfBaudrate", config::CBF_EditSelectConfBaudrate);
    rte::RegisterCtrlCallback("CBF_StringConfIpAdress", config::CBF_StringConfIpAdress);
    rte::RegisterCtrlCallback("CBF_StringConfPortNumber", config::CBF_StringConfPortNumber);
    rte::RegisterCtrlCallback("CBF_ButtonConfTryToConnect", config::CBF_ButtonConfTryToConnect);
    rte::RegisterCtrlCallback("CBF_ButtonAssignConSetToSensor", config::CBF_ButtonAssignConSetToSensor);
    rte::RegisterCtrlCallback("CBF_DispStatus", config::CBF_DispStatus);

    // Password protection.
    rte::RegisterMenuCallback("CBF_MenuBarPassword", password::CBF_MenuBarPassword);
    // StartUp loads the password panels after the main and configuration panels, so these names
    // are in place well before they are needed.
    rte::RegisterCtrlCallback("CBF_StringEnterPW", password::CBF_StringEnterPW);
    rte::RegisterCtrlCallback("CBF_StringEnterChgPW", password::CBF_StringEnterChgPW);
    rte::RegisterCtrlCallback("CBF_CheckBoxEnaPwProtecion", password::CBF_CheckBoxEnaPwProtecion);
    // The spelling in quotes, here and in the next line, has to match the panel file letter for
    // letter; changing one side alone breaks the link.
    rte::RegisterCtrlCallback("CBF_SringNewPW", password::CBF_SringNewPW);
    rte::RegisterCtrlCallback("CBF_SringConfirmPW", password::CBF_SringConfirmPW);
    rte::RegisterCtrlCallback("CBF_ButtonSavePwChange", password::CBF_ButtonSavePwChange);

    // The review of recorded runs.
    review::RegisterReviewCallbacks();
}

} // namespace core
