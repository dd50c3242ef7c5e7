// The run log: with Save data to file on, every run also writes "<base>_events.log" beside its
// data files, one line per event (start and stop with the product parameters, pause and continue,
// drop-outs, retries and reconnects of the sensors, silences, file trouble, and the link-health
// counters of every sensor at the end), each with the date and time. Plain text, CR LF line ends.
// Like the data files it is opened and closed for every line, so it is complete at any moment.
#pragma once

#include <string_view>

namespace recording {

// Creates the log of the run at `path` (emptied if it exists) with its first line. False if the
// file cannot be created: the run then goes on without a log.
bool StartRunLog(std::string_view path, std::string_view firstLine);

// Appends one line, "<MM-DD-YYYY> <HH:MM:SS><TAB><text>", to the log of the run going on. Does
// nothing when no log is open (saving off, or no run). Every control character inside `text`
// (tab, line ends, escape ...) is written in its visible form, "\x09" (VisibleText), so every
// event stays one line of two fields. For any part of the program that has something to say
// about the run.
void AppendToRunLog(std::string_view text);

// True while a run log is open.
bool RunLogOpen();

// Ends the log of the run: no more lines go to it.
void EndRunLog();

} // namespace recording
