/*
 * Makes a run's PDF and CSV report from its recorded files in one pass: find the files, stop if
 * there is nothing to read or a report exists, load, build the content, write. Each outcome leaves
 * its text in *out, with the notes about the files in front.
 */
#include "review/ReviewReport.h"

#include "recording/RunReport.h"
#include "review/RunData.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace review {

int WriteReportAgain(const std::string& path, std::string* out) {
    RunData run(path);
    const RunFiles& files = run.Files();
    std::string notes;
    for (const Problem& p : run.Problems())
        notes += "note: " + ProblemText(p) + "\n";
    if (files.prefix.empty() || run.Sensors().empty()) {
        *out = notes + "no report: no data file of a run was found from " + path + "\n";
        return 1;
    }
    const std::string pdf = files.PathOf(Sibling::Report), csv = files.PathOf(Sibling::Statistics);
    std::string existing;
    for (const std::string& f : {pdf, csv}) {
        std::error_code ec;
        if (std::filesystem::exists(f, ec)) existing += "  " + f + "\n";
    }
    // Checked before Load, so a refusal costs no reading of the data lines.
    if (!existing.empty()) {
        *out = notes +
               "no report: the run's report files exist already and are not replaced (remove or rename "
               "them first):\n" +
               existing;
        return 1;
    }
    // hardware_concurrency may return 0 when it cannot tell; the bounds then give one thread, and
    // never more than two.
    run.Load(int(std::max(1u, std::min(2u, std::thread::hardware_concurrency()))), nullptr, nullptr, false);
    const recording::RunReportContent content = run.ReportContent();
    // Problems found while reading the lines (damaged lines) are notes too.
    notes.clear();
    for (const Problem& p : run.Problems())
        notes += "note: " + ProblemText(p) + "\n";
    for (const std::string& n : content.notes)
        notes += "note: " + n + "\n";
    // An empty text from the writer means that it succeeded.
    const std::string problems = recording::WriteRunReportContent(content, pdf, csv);
    if (!problems.empty()) {
        *out = notes + "the report could not be written:\n" + problems;
        return 1;
    }
    *out = notes + "written: " + pdf + "\nwritten: " + csv + "\n";
    return 0;
}

} // namespace review
