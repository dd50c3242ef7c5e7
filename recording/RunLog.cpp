#include "recording/RunLog.h"

#include "engine/Engine.h"
#include "base/Text.h"
#include "engine/Files.h"
#include "recording/KeptFile.h"
#include "recording/OutputFiles.h"
#include "recording/OutputState.h"
#include "recording/RunHooks.h"

#include <string>

namespace recording {
namespace {

std::string Stamped(std::string_view text) {
    std::string line = rte::DateStr() + " " + rte::TimeStr() + "\t";
    // Whatever the text holds (a sensor's answer, names and texts from files), the line stays one
    // line with one tab, and printing the log runs nothing on a terminal.
    AppendVisible(line, text);
    line += "\r\n";
    return line;
}

// The log stays open while it is the run's log: alarms that come and go at line rate write a line
// each.
KeptFile gLog;

bool Write(const std::string& path, const std::string& text, bool truncate) {
    if (truncate || gLog.path() != path) {
        if (!gLog.Start(path, truncate)) return false;
    }
    return gLog.Append(text);
}

} // namespace

bool StartRunLog(std::string_view path, std::string_view firstLine) {
    OutputState& o = Output();
    o.runLogPath.clear();
    o.runLogLinesLost = 0;
    if (!Write(std::string(path), Stamped(firstLine), true)) return false;
    o.runLogPath = std::string(path);
    return true;
}

void AppendToRunLog(std::string_view text) {
    OutputState& o = Output();
    if (o.runLogPath.empty()) return;
    std::string lines;
    if (o.runLogLinesLost > 0) {
        // A full disk, say: once lines go in again, the log says how many it lacks.
        lines = Stamped(std::to_string(o.runLogLinesLost) + " lines of this log could not be written");
    }
    lines += Stamped(text);
    // The log's own trouble is told elsewhere when it begins and when it ends: the log cannot.
    if (Write(o.runLogPath, lines, false)) {
        if (o.runLogLinesLost > 0)
            Hooks().fileTrouble("the run log " + ShownPath(o.runLogPath) + " is written again; " +
                                std::to_string(o.runLogLinesLost) + " lines of it could not be written");
        o.runLogLinesLost = 0;
    } else if (++o.runLogLinesLost == 1) {
        Hooks().fileTrouble("the run log cannot be written, its lines are lost until it can: " +
                            FileProblemText(o.runLogPath, rte::LastFileError()));
    }
}

bool RunLogOpen() {
    return !Output().runLogPath.empty();
}

void EndRunLog() {
    Output().runLogPath.clear();
    gLog.End();
}

} // namespace recording
