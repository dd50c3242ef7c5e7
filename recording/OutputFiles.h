// Output data files: the steps that prepare them at a recording start and the writer of the
// records. Each sensor's file stays open from the start of a run to its end; records are written a
// little after they are taken in, many in one write, and put on the disk within a second.
#pragma once

#include "display/Measurement.h"

#include <string>
#include <string_view>
#include <system_error>

namespace recording {

// A path as messages show it: made absolute (a relative output directory is taken from the
// working directory, which a message must show).
std::string ShownPath(std::string_view path);
// "<path>: <reason>" for a file that could not be made or written, the path as ShownPath gives it.
std::string FileProblemText(std::string_view path, const std::error_code& why);

// Says a file trouble of the run: in the run log, and through the run hooks to where a failing
// disk does not swallow it.
void TellFileTrouble(std::string_view line);

// Fixes the product parameters of the run: values 1..5 from the panel, 6..10 typed by the user.
// 1 = fixed; 0 = an enabled parameter 1..5 holds a forbidden character (the user has been warned).
int InitProductParameters();

// Names the output file of every enabled sensor. 1 = the run may go on (also with saving off);
// 0 = no file chosen, or existing files are not to be overwritten; -1 = refused, and the user has
// been told why (a sensor name that cannot be part of a file name, a path too long, two sensors
// writing to one file).
int InitOutputPath();

// Creates every enabled sensor's file with its header and keeps it open for the run (until
// CloseOutputFiles). 1 = done, or saving is off; 0 = a file cannot be created or written (files made
// before it keep their header and are closed; which file and why is in Output().headerFailure).
int WriteFileHeaders();

// Writes the header for the named sensor into an open file. 1 = written, 0 = the write failed.
int WriteHeader(int fileHandle, std::string_view sensorName);

// Adds one line with the current reading to the records of the sensor whose file is `path`; they
// reach the file with the next write of its records (WriteDueRecords, WritePendingRecords). A path
// that is no sensor's file of this run is written at once.
void WriteDataToFile(std::string_view path);
// The same for a reading passed along (the measurement path, app/Measurements.h).
void WriteReadingToFile(std::string_view path, const display::SensorReading& reading);

// Writes every sensor's pending records now, one write per file, and every gathered line of the
// kept files (the end of a pass of the triggered loop that a gathering time follows, of an interval
// cycle, of a run). Before each write the open file is checked to be still the file at its path: a
// file or folder that has gone is made anew with its header first, and a file replaced by another
// gets the header and the records after the other's content. Records that cannot be written are
// counted and shown on the sensor's panels; the run goes on, and the next write tries again.
// Records written are put on the disk (SyncFile) at most kSyncAfter (0.5 s) after the oldest of them
// was taken in.
void WritePendingRecords();
// The same for the records that have waited kWriteAfterGathering (20 ms), or that fill 64 KiB,
// and the syncs that are due: called on passes that follow each other at once (high rates), it
// writes each file about fifty times a second at most.
void WriteDueRecords();
// Engine clock seconds until WriteDueRecords has something to do (0 if it has now; a large number
// when nothing waits), so that a loop waiting for frames wakes for it.
double SecondsToNextFileWork();
// At the end of a run: every record written, the files asked to put them on the disk, and closed.
void CloseOutputFiles();

} // namespace recording
