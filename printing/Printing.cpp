#include "printing/Printing.h"

#include "base/SensorCount.h"
#include "engine/Engine.h"
#include "engine/Report.h"
#include "base/ConfigModel.h"
#include "config/ConfigFiles.h"
#include "recording/OutputState.h"
#include "base/PanelIds.h"
#include "base/Panels.h"
#include "base/SettingsFiles.h"

#include <string>
#include <string_view>

namespace printing {
namespace {

void ReportInitFailed() {
    rte::MessagePopup("ERROR", "Could not initialize NI Reports...");
}

void TitleStyle(int report) {
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_SIZE, 20.0);
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_BOLD, 1);
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_ITALIC, 0);
}

void BodyStyle(int report, double size) {
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_BOLD, 0);
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_ITALIC, 0);
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_TYPEFACE, "Arial");
    rte::NIReport_SetTextAttribute(report, rte::REPORT_TEXT_SIZE, size);
}

// Prints the finished report on the printer the user picks; nothing when the dialog is cancelled.
void PrintAndFinish(int report) {
    std::string printer;
    SelectPrinter(&printer);
    if (printer.empty()) return;
    // Print is never locked: a PDF written over one of the program's own files would undo the lock
    // (a password file without its password line opens with the initial password) or the settings.
    if (printer.find('/') != std::string::npos) {
        if (const std::string_view own = ui::OwnSettingsFileAt(printer, ui::Paths().projectDir);
            !own.empty()) {
            std::string text = "The file\n" + printer + "\nis the program's own settings file ";
            text += own;
            text += ". A print cannot be written over it.\nPlease choose another file.";
            rte::MessagePopup("ATTENTION!", text);
            return;
        }
    }
    const int result = rte::NIReport_Print(report, printer, 1);
    rte::MessagePopup("Info!", result == 0 ? "Print successful!" : "Print error ");
}

} // namespace

void CBF_MenuBarPrintData(int, int menuItem, void*, int) {
    switch (menuItem) {
    case ui::MENU_PRINT_CONFFILE:
        PrintConfFile();
        break;
    case ui::MENU_PRINT_DATA:
        PrintData();
        break;
    default:
        break;
    }
}

void SelectPrinter(std::string* printer) {
    printer->clear();
    std::string chosen;
    if (rte::PrinterSelectPopup(&chosen) > 0) *printer = chosen;
}

void PrintConfFile() {
    ui::ProgramPaths& s = ui::Paths();
    std::string path;
    const int selected = rte::FileSelectPopup(s.projectDir, "StartupFile.cfg", "*.cfg", "StartupFile.cfg",
                                              rte::VAL_SELECT_BUTTON, 0, 1, 1, 1, &path);
    if (selected <= 0) {
        rte::MessagePopup("ATTENTION!", "No file was selected. \nprint will not be done!");
        return;
    }
    // The path buffer holds 259 characters; a cut path would print another file.
    if (path.size() > decltype(s.currentPath)::kMax) {
        rte::MessagePopup("ATTENTION!", "The path of the file is too long.");
        return;
    }
    // Print is never locked: the initial password in PasswordSettings.cfg must not be printed.
    if (config::RefuseOwnSettingsFile(path)) return;
    s.currentPath = path;

    rte::ReportScope report;
    if (!report.ok()) {
        ReportInitFailed();
        return;
    }
    const int r = report.handle();
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_LEFT, "<shortdate>");
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_RIGHT, "<pagenofm>");
    TitleStyle(r);
    rte::NIReport_AppendLine(r, "Configuration Data");
    rte::NIReport_NewLine(r);
    BodyStyle(r, 10.0);
    rte::NIReport_AppendLine(r, "Configuration Data of the file:");
    rte::NIReport_AppendLine(r, s.currentPath);
    rte::NIReport_NewLine(r);
    // A file that cannot be read leaves the listing without its text; no message.
    rte::NIReport_AppendFile(r, s.currentPath);
    PrintAndFinish(r);
}

void PrintData() {
    ui::PanelHandles& s = ui::Panels();
    config::RunCopies& cfg = config::Copies();
    rte::ReportScope report;
    if (!report.ok()) {
        ReportInitFailed();
        return;
    }
    const int r = report.handle();
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_LEFT, "<shortdate>");
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_CENTRE, "<time>");
    rte::NIReport_SetReportAttribute(r, rte::REPORT_PAGE_TEXT_RIGHT, "<pagenofm>");
    TitleStyle(r);
    rte::NIReport_AppendLine(r, "Monitoring Data");
    BodyStyle(r, 9.0);
    rte::NIReport_AppendLine(r, std::string("Scope Version: ") + ui::kProgramTitle);
    rte::NIReport_NewLine(r);

    for (int k = 1; k <= config::kNumProdParas; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (cfg.prodParaEnabled[i] != 1) continue;
        std::string line = "Parameter " + std::to_string(k) + ":\t";
        if (k >= 6) {
            line += recording::Output().parameterNames[static_cast<std::size_t>(k - 6)].str();
            line += " = ";
        }
        line += cfg.prodParaText[i].str();
        rte::NIReport_AppendLine(r, line);
    }

    int blocks = 0;
    for (int n : SensorNumbers()) {
        const auto i = static_cast<std::size_t>(n - 1);
        if (cfg.sensor[i].enabled != 1) continue;
        // Two blocks share the first page with the parameters, three fit on each further page.
        if (blocks == 2 || blocks == 5) rte::NIReport_NewPage(r);
        for (int e = 0; e < 3; ++e)
            rte::NIReport_NewLine(r);
        rte::NIReport_AppendLine(r, cfg.sensor[i].name);
        rte::NIReport_AppendLine(r, "File Path: " + recording::Output().outputFilePaths[i].str());
        // A picture that cannot be made is left out; no message.
        std::string picture;
        if (rte::NIReport_NewTempFile(r, ".png", &picture) >= 0 &&
            rte::SavePanelDisplayToFile(s.PAGEPC4[i], 0, 0, -1, -1, picture) >= 0)
            rte::NIReport_AppendImageFile(r, picture, "");
        ++blocks;
    }
    PrintAndFinish(r);
}

} // namespace printing
