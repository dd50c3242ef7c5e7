/*
 * Holds the program's one handles object and one paths object, which callers change through
 * references.
 */
#include "base/Panels.h"

#include <memory>

namespace ui {
namespace {
std::unique_ptr<PanelHandles> gPanels = std::make_unique<PanelHandles>();
std::unique_ptr<ProgramPaths> gPaths = std::make_unique<ProgramPaths>();
} // namespace

PanelHandles& Panels() {
    return *gPanels;
}

ProgramPaths& Paths() {
    return *gPaths;
}

// References obtained earlier dangle after this, so call Panels() and Paths() again.
void ResetPanels() {
    gPanels = std::make_unique<PanelHandles>();
    gPaths = std::make_unique<ProgramPaths>();
}

} // namespace ui
