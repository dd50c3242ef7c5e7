// Prints both printouts from the running program on a real printer, through the real print
// dialog: the dialog is answered through its own widgets with the printer named on the command
// line. The configuration file dialog is answered with the program's StartupFile.cfg. Prints
// every message the program shows; exit code 0 when both printouts say "Print successful!".
//   kx_print_check PROGRAM_DIR PRINTER
#include "app/WinMain.h"
#include "engine/Dialogs.h"
#include "engine/Engine.h"
#include "engine/Report.h"
#include "engine/TestSupport.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <cstdio>
#include <string>

namespace {

// Real print dialog (the default), scripted file dialog, messages written to stdout.
class CheckHost : public rte::ScriptedDialogHost {
  public:
    int successes = 0;
    void message(std::string_view title, std::string_view text) override {
        ScriptedDialogHost::message(title, text);
        std::printf("%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
        if (title == "Info!" && text == "Print successful!")
            ++successes;
        else if (title == "Info!")
            std::printf("  (%s)\n", rte::NIReport_LastPrintError().c_str());
    }
    int printSelect(std::string* printer) override { return DialogHost::printSelect(printer); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR PRINTER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], printer = argv[2];
    int one = 1;
    if (!rte::InitEngine(one, argv)) return 1;
    rte::SetProjectDir(dir);
    if (core::StartUp(one, argv) != 0) return 1;
    CheckHost host;
    rte::SetDialogHost(&host);
    rte::testing::ProcessPending();
    ui::PanelHandles& s = ui::Panels();

    host.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, dir + "/StartupFile.cfg"});
    rte::testing::AnswerNextPrintDialog(printer, true);
    rte::testing::UserChooseMenuItem(s.menuBar, ui::MENU_PRINT_CONFFILE);
    rte::testing::ProcessPending();

    rte::testing::AnswerNextPrintDialog(printer, true);
    rte::testing::UserChooseMenuItem(s.menuBar, ui::MENU_PRINT_DATA);
    rte::testing::ProcessPending();

    rte::SetDialogHost(nullptr);
    core::EndProgram();
    return host.successes == 2 ? 0 : 1;
}
