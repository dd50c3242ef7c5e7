// The engine's process-wide state (inside the engine only).
#pragma once

#include "engine/EngineInternal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QObject;
class QTimer;

namespace rte::detail {

struct EngineState {
    QApplication* app = nullptr;
    QObject* postTarget = nullptr; // queued callbacks run in its context
    QTimer* wakeTimer = nullptr;   // bounds the wait of ProcessSystemEvents
    std::map<int, std::unique_ptr<PanelRec>> panels;
    std::map<int, std::unique_ptr<MenuBarRec>> menuBars;
    std::vector<int> popups; // installed popups, topmost last
    std::map<std::string, std::shared_ptr<const panelfile::File>> fileCache;
    std::map<std::string, PanelCallback, std::less<>> panelCallbacks;
    std::map<std::string, CtrlCallback, std::less<>> ctrlCallbacks;
    std::map<std::string, MenuCallback, std::less<>> menuCallbacks;
    std::string projectDir;
    std::string panelFileDir; // where bare panel file names are looked for next
    std::string lastLoadError;
    unsigned lookupGeneration = 1; // bumped whenever a panel goes, so no cached lookup outlives it
    int nextHandle = 1;
    int nextMenuBar = 1;
    int quitCode = 0;
    bool quitRequested = false;
    bool waitCursor = false;
};

EngineState& State();

} // namespace rte::detail
