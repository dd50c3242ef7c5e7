#include "recording/OutputFiles.h"

#include "base/SensorCount.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "base/ConfigModel.h"
#include "display/DisplayState.h"
#include "recording/OutputFormat.h"
#include "recording/OutputFormatPaths.h"
#include "recording/OutputState.h"
#include "recording/RunLog.h"
#include "recording/RunReportFormat.h"
#include "recording/RunHooks.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <array>
#include <filesystem>
#include <string>

namespace recording {
namespace {

using std::size_t;

constexpr int kMaxParameterText = 99;
constexpr size_t kMaxColumnTitle = 31;
constexpr size_t kMaxPath = decltype(OutputState::outputFilePaths)::value_type::kMax;

void WarnForbidden(int k) {
    std::string text = "Don't use the signs / \\ : . * ? \" < > | for Parameter ";
    text += std::to_string(k);
    rte::MessagePopup("ATTENTION!", text);
}

// A line end or tab in a parameter would break the file name and the header's lines.
void WarnControlChars(int k) {
    std::string text = "Don't use control characters (line breaks, tabs and the like) for Parameter ";
    text += std::to_string(k);
    rte::MessagePopup("ATTENTION!", text);
}

// Warns and gives false when a run text cannot be part of a file name and its header.
bool ParameterUsable(int k, std::string_view text) {
    if (HasForbiddenChar(text)) {
        WarnForbidden(k);
        return false;
    }
    if (HasControlChar(text)) {
        WarnControlChars(k);
        return false;
    }
    return true;
}

bool SensorEnabled(int n) {
    return config::Copies().sensor[size_t(n - 1)].enabled == 1;
}

std::array<bool, kColumns> SelectedColumns() {
    std::array<bool, kColumns> cols{};
    for (size_t j = 0; j < cols.size(); ++j)
        cols[j] = config::Copies().saveData[j] == 1;
    return cols;
}

// The sensor names must be usable as parts of file names: a name loaded from a configuration file
// has not been through the panel's check.
bool SensorNamesUsable() {
    ui::PanelHandles& s = ui::Panels();
    for (int n : SensorNumbers()) {
        if (!SensorEnabled(n)) continue;
        std::string name = rte::CtrlValue<std::string>(s.PAGEPC4[size_t(n - 1)], ui::PAGEPC4_NAME);
        std::string text = "The name of Sensor ";
        text += std::to_string(n);
        if (HasForbiddenChar(name)) {
            text += ", \"";
            text += name;
            text += "\", holds a sign that may not stand in a file name: / \\ : . * ? \" < > |\n";
        } else if (HasControlChar(name)) {
            // Not quoted: the name's own line breaks would garble the message.
            text += " holds a control character (a line break, a tab or the like), which would break the "
                    "output file's name and header.\n";
        } else {
            continue;
        }
        text += "Please rename the sensor.\nRecording will not be done.";
        rte::MessagePopup("ATTENTION!", text);
        return false;
    }
    return true;
}

// Room for the records of one pass of the recording loop, so that adding one allocates nothing.
constexpr size_t kPendingReserve = 16 * 1024;

// The sensor (1..8) whose file of this run is `path`, 0 if none is.
int SensorOfPath(std::string_view path) {
    for (int n : SensorNumbers())
        if (SensorEnabled(n) && Output().outputFilePaths[size_t(n - 1)] == path) return n;
    return 0;
}

enum class Append { Written, Failed, Recreated, RecreatedThenFailed };

// The folder part of a path, "" when it has none.
std::string_view FolderOf(std::string_view path) {
    const size_t cut = path.rfind(rte::kPathSep);
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Appends records to a file with one open, one write and one close; each record is in the file
// whole or not at all. A file (or folder) that has gone during the run is made anew with the
// header of `sensorName` first, so that it never holds records without their column titles.
Append AppendRecords(std::string_view path, std::string_view records, std::string_view sensorName = {}) {
    bool recreated = false;
    int file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND_EXISTING, rte::VAL_BINARY);
    if (file == rte::kFileMissing) {
        recreated = true;
        if (std::string_view folder = FolderOf(path); !folder.empty()) rte::MakePath(folder);
        file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
        if (file >= 0 && WriteHeader(file, sensorName) != 1) {
            // Records in a file without its header would be read under no titles: the next try
            // makes it anew.
            rte::CloseFile(file);
            rte::DeleteFile(path);
            return Append::RecreatedThenFailed;
        }
    }
    if (file < 0) return recreated ? Append::RecreatedThenFailed : Append::Failed;
    bool ok = rte::WriteFile(file, records) == int(records.size());
    if (rte::CloseFile(file) < 0) ok = false;
    if (ok) return recreated ? Append::Recreated : Append::Written;
    return recreated ? Append::RecreatedThenFailed : Append::Failed;
}

// Trouble with a sensor's file shows on its display panels at once, as a link failure does; the
// run goes on. The count of lost records stays in the status until the next run.
void ShowFileTrouble(int n) {
    ui::PanelHandles& s = ui::Panels();
    const size_t i = size_t(n - 1);
    std::string text;
    if (Output().recordsNotWritten[i] > 0) {
        text = "NOT SAVED: " + std::to_string(Output().recordsNotWritten[i]);
    } else {
        text = "FILE RECREATED";
    }
    rte::SetCtrlVal(s.PAGEPC4[i], ui::PAGEPC4_STATUS, text);
    rte::SetCtrlVal(s.PAGEPC8[i], ui::PAGEPC8_STATUS, text);
    rte::SetCtrlAttribute(s.PAGEPC4[i], ui::PAGEPC4_FAILLED, rte::ATTR_VISIBLE, 1);
    rte::SetCtrlAttribute(s.PAGEPC8[i], ui::PAGEPC8_FAILLED, rte::ATTR_VISIBLE, 1);
}

void LogFileEvent(int n, const std::string& what) {
    TellFileTrouble("Sensor " + std::to_string(n) + " (" + config::Copies().sensor[size_t(n - 1)].name.str() +
                    "): " + what);
}

} // namespace

std::string ShownPath(std::string_view path) {
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    return ec ? std::string(path) : absolute.string();
}

std::string FileProblemText(std::string_view path, const std::error_code& why) {
    const std::string shown = ShownPath(path);
    if (why == std::errc::no_such_file_or_directory) {
        const std::filesystem::path folder = std::filesystem::path(shown).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
            return shown + ": the directory " + folder.string() + " does not exist";
    }
    return shown + ": " + (why ? why.message() : std::string("the file could not be written"));
}

void TellFileTrouble(std::string_view line) {
    AppendToRunLog(line);
    Hooks().fileTrouble(line);
}

int InitProductParameters() {
    ui::PanelHandles& s = ui::Panels();
    OutputState& output = Output();
    config::RunCopies& cfg = config::Copies();
    for (size_t i = 0; i < size_t(kParameters); ++i) {
        cfg.prodParaEnabled[i] = rte::CtrlValue<int>(s.PRODPARAP, ui::kProdParaEnableIds[i]);
        if (i < 5)
            cfg.prodParaText[i] = rte::CtrlValue<std::string>(s.PRODPARAP, ui::kProdParaTextIds[i]);
        else
            output.parameterNames[i - 5] = rte::CtrlValue<std::string>(s.PRODPARAP, ui::kProdParaTextIds[i]);
    }
    for (int k = 1; k <= 5; ++k) {
        size_t i = size_t(k - 1);
        if (cfg.prodParaEnabled[i] == 1) {
            if (!ParameterUsable(k, cfg.prodParaText[i])) return 0;
        } else {
            cfg.prodParaText[i].clear();
        }
    }
    for (int k = 6; k <= kParameters; ++k) {
        size_t i = size_t(k - 1);
        if (cfg.prodParaEnabled[i] != 1) {
            cfg.prodParaText[i].clear();
            continue;
        }
        // The name stands in the header line "Parameter k:<TAB>name = value".
        if (HasControlChar(output.parameterNames[i - 5])) {
            WarnControlChars(k);
            return 0;
        }
        // Asked until the answer can be part of a file name; however the prompt is closed, its
        // answer counts, so the run is never aborted here.
        for (;;) {
            std::string answer;
            if (Hooks().unattended())
                answer = Hooks().parameterAnswer(k); // from the command line; no one to ask again
            else
                rte::PromptPopup("Insert Product Parameter", output.parameterNames[i - 5], &answer,
                                 kMaxParameterText);
            if (!ParameterUsable(k, answer)) {
                if (Hooks().unattended()) return 0;
                continue;
            }
            cfg.prodParaText[i] = answer;
            break;
        }
    }
    return 1;
}

int InitOutputPath() {
    ui::PanelHandles& s = ui::Panels();
    OutputState& out = Output();
    config::RunCopies& cfg = config::Copies();
    if (cfg.saveDataToFile == 0) {
        for (auto& p : out.outputFilePaths)
            p = kSavingDisabled;
        return 1;
    }
    if (!SensorNamesUsable()) return -1;

    const bool manual = rte::CtrlValue<int>(s.OUTPUTP, ui::OUTPUTP_FILEMANUAL) == 1;
    const std::string extension = rte::CtrlValue<std::string>(s.OUTPUTP, ui::OUTPUTP_FILEEXT);
    const std::string directory = rte::CtrlValue<std::string>(s.OUTPUTP, ui::OUTPUTP_OUTDIR);

    std::string base;
    if (manual) {
        std::string chosen;
        int r = rte::FileSelectPopup(ui::Paths().projectDir, "", "", "OUTPUT FILE NAME", rte::VAL_OK_BUTTON,
                                     0, 0, 1, 1, &chosen);
        // A path the buffer cannot hold whole would name another file: taken as no choice.
        if (r <= 0 || chosen.empty() || chosen.size() > decltype(ui::Paths().currentPath)::kMax) return 0;
        ui::Paths().currentPath = chosen;
        base = ManualBaseName(chosen, rte::kPathSep); // already a path of the file system
    } else {
        std::array<bool, kParameters> inName{};
        std::array<std::string_view, kParameters> runTexts{};
        for (size_t i = 0; i < size_t(kParameters); ++i) {
            inName[i] = rte::CtrlValue<int>(s.OUTPUTP, ui::kParaInNameIds[i]) == 1;
            runTexts[i] = cfg.prodParaText[i];
        }
        base = rte::PathFromText(AutomaticBaseName(directory, inName, runTexts, rte::kPathSep));
    }

    // Every path is formed and checked before one is stored, so a refusal changes nothing.
    const std::string reportPaths[kRunFiles] = {RunReportPath(base), RunStatisticsPath(base),
                                                RunLogPath(base), RunAlarmsPath(base)};
    PerSensor<std::string> paths;
    for (int n : SensorNumbers()) {
        if (!SensorEnabled(n)) continue;
        size_t i = size_t(n - 1);
        std::string name = rte::CtrlValue<std::string>(s.PAGEPC4[i], ui::PAGEPC4_NAME);
        // Names and extension are 8-bit texts; the file system takes its own encoding.
        paths[i] = SensorFilePath(base, rte::PathFromText(name), rte::PathFromText(extension));
        if (paths[i].size() > kMaxPath) {
            rte::MessagePopup("ATTENTION!", "The path of the output file of Sensor " + std::to_string(n) +
                                                " is too long:\n" + paths[i] +
                                                "\nRecording will not be done.");
            return -1;
        }
        for (const std::string& report : reportPaths) {
            if (paths[i] != report) continue;
            // The run report at the end of the run, the run log or its alarms would replace the
            // sensor's data.
            const bool log = &report == &reportPaths[2];
            const bool alarmsFile = &report == &reportPaths[3];
            rte::MessagePopup("ATTENTION!", "The output file of Sensor " + std::to_string(n) +
                                                " would be the " +
                                                (alarmsFile ? "alarms file"
                                                 : log      ? "run log"
                                                            : "run report") +
                                                " of the run:\n" + paths[i] +
                                                "\nPlease give the sensor another name.\n"
                                                "Recording will not be done.");
            return -1;
        }
        for (int m = 1; m < n; ++m) {
            if (!SensorEnabled(m) || paths[size_t(m - 1)] != paths[i]) continue;
            // One file for two sensors would mix their records under one header.
            rte::MessagePopup("ATTENTION!", "Sensor " + std::to_string(m) + " and Sensor " +
                                                std::to_string(n) +
                                                " would write to the same output file:\n" + paths[i] +
                                                "\nPlease give the sensors different names.\n"
                                                "Recording will not be done.");
            return -1;
        }
    }

    out.runBaseName = base;
    std::array<std::string, kRunFiles> runFiles = {reportPaths[0], reportPaths[1], reportPaths[2],
                                                   reportPaths[3]};
    // An unattended run never overwrites: its files, and its report and log, get new names
    // instead of a question.
    if (Hooks().unattended()) {
        PerSensor<bool> enabled{};
        for (int n : SensorNumbers())
            enabled[size_t(n - 1)] = SensorEnabled(n);
        if (!Hooks().avoidExistingFiles(paths, enabled, runFiles, kMaxPath)) return 0;
    }
    out.runReportPath = runFiles[0];
    out.runStatisticsPath = runFiles[1];
    out.runLogFile = runFiles[2];
    out.runAlarmsPath = runFiles[3];

    std::string warning = "Attention! The following file(s) already exist(s):\r\n";
    bool existing = false;
    for (int n : SensorNumbers()) {
        if (!SensorEnabled(n)) continue;
        size_t i = size_t(n - 1);
        cfg.sensor[i].name = rte::CtrlValue<std::string>(s.PAGEPC4[i], ui::PAGEPC4_NAME);
        out.outputFilePaths[i] = paths[i];
        long long size = 0;
        if (rte::GetFileInfo(paths[i], &size) == 1) {
            warning += paths[i];
            warning += "\r\n";
            existing = true;
        }
    }
    if (!existing) return 1;
    warning += "\r\nDo you want to delete the existing file(s) and run the data recording?";
    // The files are not deleted here: WriteFileHeaders empties them.
    return rte::ConfirmPopup("ATTENTION!", warning) == 1 ? 1 : 0;
}

int WriteFileHeaders() {
    OutputState& o = Output();
    for (size_t i = 0; i < o.pending.size(); ++i) {
        o.pending[i].clear();
        o.pending[i].reserve(kPendingReserve);
        o.pendingCount[i] = 0;
        o.recordsNotWritten[i] = 0;
        o.filesRecreated[i] = 0;
        o.fileFailing[i] = false;
    }
    o.stampSecond = -1;
    o.headerFailure.clear();
    if (config::Copies().saveDataToFile == 0) return 1;
    for (int n : SensorNumbers()) {
        if (!SensorEnabled(n)) continue;
        size_t i = size_t(n - 1);
        int file =
            rte::OpenFile(o.outputFilePaths[i], rte::VAL_WRITE_ONLY, rte::VAL_TRUNCATE, rte::VAL_BINARY);
        if (file < 0) {
            o.headerFailure = FileProblemText(o.outputFilePaths[i], rte::LastFileError());
            return 0;
        }
        int written = WriteHeader(file, config::Copies().sensor[i].name);
        // A header that did not reach the disk is a file that could not be created.
        if (rte::CloseFile(file) < 0 || written != 1) {
            o.headerFailure = FileProblemText(o.outputFilePaths[i], rte::LastFileError());
            return 0;
        }
    }
    return 1;
}

int WriteHeader(int fileHandle, std::string_view sensorName) {
    ui::PanelHandles& s = ui::Panels();
    std::array<std::string, kColumns> titles;
    HeaderInfo info;
    info.sensorName = sensorName;
    for (size_t i = 0; i < size_t(kParameters); ++i) {
        info.parameterEnabled[i] = config::Copies().prodParaEnabled[i] == 1;
        info.runTexts[i] = config::Copies().prodParaText[i];
    }
    for (size_t i = 0; i < info.parameterNames.size(); ++i)
        info.parameterNames[i] = Output().parameterNames[i];
    info.saveColumn = SelectedColumns();
    for (size_t j = 0; j < size_t(kColumns); ++j) {
        rte::GetCtrlAttribute(s.OUTPUTP, ui::kSaveDataIds[j], rte::ATTR_LABEL_TEXT, &titles[j]);
        if (titles[j].size() > kMaxColumnTitle) titles[j].resize(kMaxColumnTitle);
        info.columnTitles[j] = titles[j];
    }
    std::string header;
    AppendHeader(header, info);
    return rte::WriteFile(fileHandle, header) == int(header.size()) ? 1 : 0;
}

void WriteDataToFile(std::string_view path) {
    WriteReadingToFile(path, display::State().reading);
}

void WriteReadingToFile(std::string_view path, const display::SensorReading& reading) {
    OutputState& o = Output();
    if (config::Copies().saveDataToFile != 1) return;
    // The date and time texts change once a second: built only then.
    const long long second = rte::CurrentClock().secondCount();
    if (second != o.stampSecond) {
        o.stampSecond = second;
        o.stampDate = rte::DateStr();
        o.stampTime = rte::TimeStr();
    }
    const int n = SensorOfPath(path);
    if (n == 0) {
        // Not a sensor's file of this run: written at once.
        std::string line;
        AppendDataLine(line, o.stampDate, o.stampTime, SelectedColumns(), reading.real.data(),
                       reading.integer.data());
        AppendRecords(path, line);
        return;
    }
    const size_t i = size_t(n - 1);
    AppendDataLine(o.pending[i], o.stampDate, o.stampTime, SelectedColumns(), reading.real.data(),
                   reading.integer.data());
    ++o.pendingCount[i];
    Hooks().noteMeasurement(n, reading);
}

void WritePendingRecords() {
    OutputState& o = Output();
    for (int n : SensorNumbers()) {
        const size_t i = size_t(n - 1);
        if (o.pendingCount[i] == 0) continue;
        const Append result =
            AppendRecords(o.outputFilePaths[i], o.pending[i], config::Copies().sensor[i].name);
        const bool failed = result == Append::Failed || result == Append::RecreatedThenFailed;
        const std::error_code why = failed ? rte::LastFileError() : std::error_code();
        if (result == Append::Recreated || result == Append::RecreatedThenFailed) {
            ++o.filesRecreated[i];
            LogFileEvent(n, "its data file was missing and has been made anew with its header");
        }
        if (failed) o.recordsNotWritten[i] += o.pendingCount[i];
        // The run log tells when records start to be lost and when they reach the file again,
        // not every pass in between.
        if (failed && !o.fileFailing[i])
            LogFileEvent(n, "records cannot be written to its data file (NOT SAVED): " +
                                FileProblemText(o.outputFilePaths[i], why));
        if (!failed && o.fileFailing[i])
            LogFileEvent(n, "records are written again; " + std::to_string(o.recordsNotWritten[i]) +
                                " records NOT SAVED in this run so far");
        o.fileFailing[i] = failed;
        if (result != Append::Written) ShowFileTrouble(n);
        // Published only once in the file.
        Hooks().recordsWritten(n, result == Append::Written || result == Append::Recreated);
        o.pending[i].clear();
        o.pendingCount[i] = 0;
    }
}

} // namespace recording
