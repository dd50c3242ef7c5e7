// Reading PDFs back with poppler-utils, for the tests of the printouts and the run report.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kxtest {

// Output of a command (paths come from mkdtemp and hold no quote).
inline std::string RunCommand(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The text of a PDF, or of one page of it (page 0: all), laid out as on the page.
inline std::string PageText(const std::filesystem::path& pdf, int page = 0) {
    const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return RunCommand("pdftotext -layout" + range + " '" + pdf.string() + "' - 2>&1");
}

} // namespace kxtest
