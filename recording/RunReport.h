// The run report written when a recording run with saved data ends: a PDF with the product
// parameters, the run's start and stop and, per sensor, its settings, statistics and a chart of
// its delta E over the whole run; and the same statistics as a CSV file for spreadsheets. Both lie
// beside the data files and are named like them (RunReportPath, RunStatisticsPath).
#pragma once

#include <string>

namespace recording {

// Writes the report of the run that has just ended, if it saved its data. A file that cannot be
// written is reported in a message box; the data files are never touched. Returns true when
// both files were written (or there was nothing to write).
bool WriteRunReport();

// The report of the current run's figures into these two files. An empty path leaves that file
// out. Returns "" on success, else what went wrong.
std::string WriteRunReportFiles(const std::string& pdfPath, const std::string& csvPath);

} // namespace recording
