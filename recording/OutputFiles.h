// Output data files: the steps that prepare them at a recording start and the writer of the
// records. No file stays open between two passes of the recording loop.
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

// Creates every enabled sensor's file with its header. 1 = done, or saving is off; 0 = a file
// cannot be created or written (files made before it keep their header; which file and why is in
// Output().headerFailure).
int WriteFileHeaders();

// Writes the header for the named sensor into an open file. 1 = written, 0 = the write failed.
int WriteHeader(int fileHandle, std::string_view sensorName);

// Adds one line with the current reading to the records of the sensor whose file is `path`; they
// reach the file at the end of the recording loop's pass (WritePendingRecords). A path that is no
// sensor's file of this run is written at once.
void WriteDataToFile(std::string_view path);
// The same for a reading passed along (the measurement path, app/Measurements.h).
void WriteReadingToFile(std::string_view path, const display::SensorReading& reading);

// Writes every sensor's records of this pass: per file one open, one write, one close. Records
// that cannot be written are counted and shown on the sensor's panels; the run goes on, and the
// next pass tries again. A file or folder that has gone is made anew with its header first.
void WritePendingRecords();

} // namespace recording
