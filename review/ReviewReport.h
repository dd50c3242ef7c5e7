// The run report made again from a run's files, without a window (KalorixMonitoring --report FILE):
// for a run whose report was lost, or that an older version recorded.
#pragma once

#include <string>

namespace review {

// Finds the run of `path` (any of its files), reads its data files and log, and writes
// "<prefix>Run report<number>.pdf" and "<prefix>Run statistics<number>.csv" beside them. Existing
// report files are never replaced. Returns 0 when both were written (what was written, and what the
// files could not tell, in *out), else 1 with the reason in *out. Needs the engine (the report
// layer) to be started.
int WriteReportAgain(const std::string& path, std::string* out);

} // namespace review
