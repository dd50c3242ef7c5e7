// The run report written when a recording run with saved data ends: a PDF with the product
// parameters, the run's start and stop and, per sensor, its settings, statistics and a chart of
// its delta E over the whole run; and the same statistics as a CSV file for spreadsheets. Both lie
// beside the data files and are named like them (RunReportPath, RunStatisticsPath).
#pragma once

#include "display/RunStatistics.h"
#include "recording/RunReportFormat.h"

#include <string>
#include <vector>

namespace recording {

// Everything a run report shows, gathered by whoever makes it: the run that has just ended, or a
// review from a run's files (which may add notes on what they could not tell).
struct RunReportSensor {
    SensorRunSummary summary;
    std::string dataFile;
    const display::DeltaEHistory* history = nullptr;
    // The process watch's alarms and T² chart of the run that has just ended are shown; a report
    // made again from a run's files leaves them to the run's alarms file.
    bool alarmsOfThisRun = false;
};
struct RunReportContent {
    std::string start, stop;
    // "Parameter 1:<TAB>B17", "Parameter 6:<TAB>Shift = 2".
    std::vector<std::string> parameterLines;
    std::vector<RunReportSensor> sensors;
    // Lines under the title.
    std::vector<std::string> notes;
};

// The report's two files; an empty path leaves that file out. "" on success, else what went wrong
// (one line per file). A file that could not be written whole is removed.
std::string WriteRunReportContent(const RunReportContent& content, const std::string& pdfPath,
                                  const std::string& csvPath);

// Writes the report of the run that has just ended, if it saved its data. A file that cannot be
// written is reported in a message box; the data files are never touched. Returns true when
// both files were written (or there was nothing to write).
bool WriteRunReport();

// The report of the current run's figures into these two files. An empty path leaves that file
// out. Returns "" on success, else what went wrong.
std::string WriteRunReportFiles(const std::string& pdfPath, const std::string& csvPath);

} // namespace recording
