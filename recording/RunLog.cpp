#include "recording/RunLog.h"

#include "engine/Engine.h"
#include "base/Text.h"
#include "engine/Files.h"
#include "recording/KeptFile.h"
#include "recording/OutputFiles.h"
#include "recording/OutputState.h"
#include "recording/RunHooks.h"

#include <cstdint>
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

// A note of the lines that could not be written waits among the gathered lines.
bool gLostNoted = false;

// The log's own trouble is told elsewhere when it begins and when it ends: the log cannot.
void LogWritten(bool written, std::size_t lines);

// The log stays open while it is the run's log, and its lines gather while the run's loop runs:
// alarms that come and go at line rate write many lines a second.
KeptFile gLog(LogWritten);

void LogWritten(bool written, std::size_t lines) {
    OutputState& o = Output();
    gLostNoted = false;
    if (o.runLogPath.empty()) return; // the first line, told by StartRunLog
    if (written) {
        if (o.runLogLinesLost > 0)
            Hooks().fileTrouble("the run log " + ShownPath(o.runLogPath) + " is written again; " +
                                std::to_string(o.runLogLinesLost) + " lines of it could not be written");
        o.runLogLinesLost = 0;
        return;
    }
    const bool first = o.runLogLinesLost == 0;
    o.runLogLinesLost += std::uint32_t(lines);
    if (first)
        Hooks().fileTrouble("the run log cannot be written, its lines are lost until it can: " +
                            FileProblemText(o.runLogPath, rte::LastFileError()));
}

} // namespace

bool StartRunLog(std::string_view path, std::string_view firstLine) {
    OutputState& o = Output();
    o.runLogPath.clear();
    o.runLogLinesLost = 0;
    gLog.Start(path, true);
    if (!gLog.WriteNow(Stamped(firstLine))) return false;
    o.runLogPath = std::string(path);
    return true;
}

void AppendToRunLog(std::string_view text) {
    OutputState& o = Output();
    if (o.runLogPath.empty()) return;
    if (gLog.path() != o.runLogPath) gLog.Start(o.runLogPath, false);
    std::string lines;
    if (o.runLogLinesLost > 0 && !gLostNoted) {
        // A full disk, say: once lines go in again, the log says how many it lacks.
        lines = Stamped(std::to_string(o.runLogLinesLost) + " lines of this log could not be written");
        gLostNoted = true;
    }
    lines += Stamped(text);
    gLog.Append(lines);
}

bool RunLogOpen() {
    return !Output().runLogPath.empty();
}

void EndRunLog() {
    gLog.End();
    Output().runLogPath.clear();
}

} // namespace recording
