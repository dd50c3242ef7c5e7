#include "recording/OutputFiles.h"

#include "base/SensorCount.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "base/ConfigModel.h"
#include "display/DisplayState.h"
#include "recording/OutputFormat.h"
#include "recording/OutputFormatPaths.h"
#include "recording/KeptFile.h"
#include "recording/OutputState.h"
#include "recording/RunLog.h"
#include "recording/RunReportFormat.h"
#include "recording/RunHooks.h"
#include "base/PanelIds.h"
#include "base/Panels.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>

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

// The triggered loop writes the records a pass took in at the end of that pass when the next pass
// is a gathering time (50 ms) away: with the time a frame may wait for its pass, it is in its file
// within about 50 ms of its arrival, one write(2) for some eighty records at line rate. Passes that
// follow each other at once (high rates) write records once they have waited kWriteAfterGathering,
// or sooner, once this much has gathered.
constexpr std::size_t kWriteChunk = 64 * 1024;
// Written records are put on the disk this long after the oldest of them was taken in, at the
// latest: a power cut costs at most about the last second.
constexpr double kSyncAfter = 0.5;
// Room for the records of one write, so that adding one allocates nothing.
constexpr size_t kPendingReserve = kWriteChunk + 4 * 1024;

// The sensor (1..8) whose file of this run is `path`, 0 if none is.
int SensorOfPath(std::string_view path) {
    for (int n : SensorNumbers())
        if (SensorEnabled(n) && Output().outputFilePaths[size_t(n - 1)] == path) return n;
    return 0;
}

enum class Append { Written, Failed, Recreated, RecreatedThenFailed, Replaced, ReplacedThenFailed };

bool Failed(Append a) {
    return a == Append::Failed || a == Append::RecreatedThenFailed || a == Append::ReplacedThenFailed;
}

// The folder part of a path, "" when it has none.
std::string_view FolderOf(std::string_view path) {
    const size_t cut = path.rfind(rte::kPathSep);
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Opens a file that has gone, or was replaced by another, to go on with the run's records: the folder
// and the file are made as needed (another's file is kept: the records follow it) and the header of
// `sensorName` comes first, so that records never stand without their column titles. -1 when that
// cannot be done; a file made here that did not take its header is removed again, so that the next
// try makes it anew.
int OpenAgainWithHeader(std::string_view path, std::string_view sensorName) {
    if (std::string_view folder = FolderOf(path); !folder.empty()) rte::MakePath(folder);
    long long size = 0;
    const bool existed = rte::GetFileInfo(path, &size) == 1;
    const int file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND, rte::VAL_BINARY);
    if (file < 0) return -1;
    if (WriteHeader(file, sensorName) != 1) {
        rte::CloseFile(file);
        if (!existed) rte::DeleteFile(path);
        return -1;
    }
    return file;
}

// Appends records to a file with one open, one write and one close; each record is in the file
// whole or not at all. A file (or folder) that has gone during the run is made anew with the
// header of `sensorName` first.
Append AppendRecords(std::string_view path, std::string_view records, std::string_view sensorName = {}) {
    bool recreated = false;
    int file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND_EXISTING, rte::VAL_BINARY);
    if (file == rte::kFileMissing) {
        recreated = true;
        file = OpenAgainWithHeader(path, sensorName);
    }
    if (file < 0) return recreated ? Append::RecreatedThenFailed : Append::Failed;
    bool ok = rte::WriteFile(file, records) == int(records.size());
    if (rte::CloseFile(file) < 0) ok = false;
    if (ok) return recreated ? Append::Recreated : Append::Written;
    return recreated ? Append::RecreatedThenFailed : Append::Failed;
}

// An open data file is compared with the file at its path at least this often; in between, a write
// only asks whether the open file still has a name.
constexpr double kPathCheckEvery = 1.0;

// Whether sensor i's open file is still the file its records belong in. Before each write it is asked
// whether it still has a name (one look at the open file's attributes): a file that was deleted, or
// replaced by another renamed over it, has none, and not a record goes to it. A file moved away
// under another name keeps its records until the path is looked at again (once a second), which
// costs a look-up of the path.
bool StillTheFileAtItsPath(size_t i, std::string_view path) {
    OutputState& o = Output();
    const double now = rte::Timer();
    if (now - o.pathCheckedAt[i] < kPathCheckEvery && now >= o.pathCheckedAt[i])
        return rte::FileHasName(o.file[i]) != 0;
    o.pathCheckedAt[i] = now;
    return rte::FileIsAtPath(o.file[i], path) != 0;
}

// Appends sensor n's pending records to its open file in one write; each record is in the file whole
// or not at all. The file stays open for the run; before each write it is checked to be still the
// file at its path (see StillTheFileAtItsPath): one that was deleted (with its folder, say) is made
// anew, and one replaced by another file is left to it and the records follow in the new one;
// either way the header comes first. A file that could not be opened is opened again by the next
// write (made anew if it has gone).
Append WriteRecordsOf(size_t i) {
    OutputState& o = Output();
    const std::string_view path = o.outputFilePaths[i];
    const std::string_view name = config::Copies().sensor[i].name;
    int& file = o.file[i];
    Append made = Append::Written;
    if (file >= 0 && !StillTheFileAtItsPath(i, path)) {
        // What was written to the old file before it went has been asked onto the disk; it is the
        // other's business now.
        rte::CloseFile(std::exchange(file, -1));
        long long size = 0;
        made = rte::GetFileInfo(path, &size) == 1 ? Append::Replaced : Append::Recreated;
        file = OpenAgainWithHeader(path, name);
    } else if (file < 0) {
        file = rte::OpenFile(path, rte::VAL_WRITE_ONLY, rte::VAL_APPEND_EXISTING, rte::VAL_BINARY);
        if (file == rte::kFileMissing) {
            made = Append::Recreated;
            file = OpenAgainWithHeader(path, name);
        }
    }
    const bool ok = file >= 0 && rte::WriteFile(file, o.pending[i]) == int(o.pending[i].size());
    if (ok) return made;
    if (made == Append::Recreated) return Append::RecreatedThenFailed;
    if (made == Append::Replaced) return Append::ReplacedThenFailed;
    return Append::Failed;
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

namespace {
// Closes the files of an earlier run that is over, or of this one that could not start.
void CloseFilesAsTheyAre() {
    for (int& f : Output().file)
        if (f >= 0) rte::CloseFile(std::exchange(f, -1));
}
} // namespace

int WriteFileHeaders() {
    OutputState& o = Output();
    CloseFilesAsTheyAre();
    for (size_t i = 0; i < o.pending.size(); ++i) {
        o.pending[i].clear();
        o.pending[i].reserve(kPendingReserve);
        o.pendingCount[i] = 0;
        o.unsynced[i] = false;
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
        // A header that could not be written is a file that could not be created.
        if (WriteHeader(file, config::Copies().sensor[i].name) != 1) {
            o.headerFailure = FileProblemText(o.outputFilePaths[i], rte::LastFileError());
            rte::CloseFile(file);
            CloseFilesAsTheyAre();
            return 0;
        }
        // Open for the run; the header is on the disk with the first records.
        o.file[i] = file;
        o.pathCheckedAt[i] = rte::Timer();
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
    if (o.pendingCount[i] == 0) o.pendingSince[i] = rte::Timer();
    AppendDataLine(o.pending[i], o.stampDate, o.stampTime, SelectedColumns(), reading.real.data(),
                   reading.integer.data());
    ++o.pendingCount[i];
    Hooks().noteMeasurement(n, reading);
}

namespace {

// Writes sensor n's pending records to its file now, and says what came of it.
void WritePendingOf(int n) {
    OutputState& o = Output();
    const size_t i = size_t(n - 1);
    const Append result = WriteRecordsOf(i);
    const bool failed = Failed(result);
    const std::error_code why = failed ? rte::LastFileError() : std::error_code();
    if (result == Append::Recreated || result == Append::RecreatedThenFailed) {
        ++o.filesRecreated[i];
        LogFileEvent(n, "its data file was missing and has been made anew with its header");
    }
    if (result == Append::Replaced || result == Append::ReplacedThenFailed) {
        ++o.filesRecreated[i];
        LogFileEvent(n, "its data file was replaced by another file; the records go on in that file, after "
                        "their header");
    }
    if (failed) o.recordsNotWritten[i] += o.pendingCount[i];
    // The run log tells when records start to be lost and when they reach the file again,
    // not every write in between.
    if (failed && !o.fileFailing[i])
        LogFileEvent(n, "records cannot be written to its data file (NOT SAVED): " +
                            FileProblemText(o.outputFilePaths[i], why));
    if (!failed && o.fileFailing[i])
        LogFileEvent(n, "records are written again; " + std::to_string(o.recordsNotWritten[i]) +
                            " records NOT SAVED in this run so far");
    o.fileFailing[i] = failed;
    if (result != Append::Written) ShowFileTrouble(n);
    if (!failed && !o.unsynced[i]) {
        o.unsynced[i] = true;
        o.unsyncedSince[i] = o.pendingSince[i];
    }
    // Published only once in the file.
    Hooks().recordsWritten(n, !failed);
    o.pending[i].clear();
    o.pendingCount[i] = 0;
}

// Asks the files whose records have waited long enough to put them on the disk.
void SyncDueFiles(double now, bool all) {
    OutputState& o = Output();
    for (size_t i : SensorIndices<size_t>()) {
        if (!o.unsynced[i] || (!all && now - o.unsyncedSince[i] < kSyncAfter)) continue;
        if (o.file[i] >= 0) rte::SyncFile(o.file[i]);
        o.unsynced[i] = false;
    }
}

} // namespace

void WritePendingRecords() {
    KeptFile::WriteGatheredLines(true);
    OutputState& o = Output();
    for (int n : SensorNumbers())
        if (o.pendingCount[size_t(n - 1)] > 0) WritePendingOf(n);
    SyncDueFiles(rte::Timer(), false);
}

void WriteDueRecords() {
    KeptFile::WriteGatheredLines();
    OutputState& o = Output();
    bool any = false;
    for (size_t i : SensorIndices<size_t>())
        any = any || o.pendingCount[i] > 0 || o.unsynced[i];
    if (!any) return;
    const double now = rte::Timer();
    for (int n : SensorNumbers()) {
        const size_t i = size_t(n - 1);
        if (o.pendingCount[i] > 0 &&
            (now - o.pendingSince[i] >= kWriteAfterGathering || o.pending[i].size() >= kWriteChunk))
            WritePendingOf(n);
    }
    SyncDueFiles(now, false);
}

double SecondsToNextFileWork() {
    OutputState& o = Output();
    double next = 1e9;
    double now = -1.0;
    for (size_t i : SensorIndices<size_t>()) {
        if (o.pendingCount[i] == 0 && !o.unsynced[i]) continue;
        if (now < 0) now = rte::Timer();
        if (o.pendingCount[i] > 0) next = std::min(next, o.pendingSince[i] + kWriteAfterGathering - now);
        if (o.unsynced[i]) next = std::min(next, o.unsyncedSince[i] + kSyncAfter - now);
    }
    return std::max(0.0, next);
}

void CloseOutputFiles() {
    WritePendingRecords();
    SyncDueFiles(0.0, true);
    CloseFilesAsTheyAre();
}

} // namespace recording
