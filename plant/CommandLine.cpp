/*
 * Turns the program's arguments into options or a single error line. ParseCommandLine goes through
 * the arguments once, hands each --param text to TakeParam, which converts and checks it, and
 * stops at the first error. Rules about combinations wait until all arguments are read, so the
 * order of options doesn't matter to them. On an error the options may be partly filled, so a
 * caller must look at the error first.
 */
#include "plant/CommandLine.h"

#include "recording/OutputFormatPaths.h"

#include <cstdint>

namespace plant {
namespace {

constexpr std::size_t kMaxAnswer = 99;

// "K=TEXT" into parameter number and answer, or an error.
std::string TakeParam(std::string_view value, Options* o) {
    // The first '=' splits off the key, so the text may itself hold one: "6=a=b" gives key 6 and
    // text "a=b".
    const std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return "--param needs K=TEXT with K = 6..10, e.g. --param 6=B17 (got \"" + std::string(value) + "\")";
    const std::string_view key = value.substr(0, eq);
    int k = 0;
    // At most two digits reach stoi, so it can neither throw nor overflow; any other key leaves k
    // at 0, which the range check refuses. "06" passes as 6.
    if (key.size() <= 2 && key.find_first_not_of("0123456789") == std::string_view::npos)
        k = std::stoi(std::string(key));
    if (k < 6 || k > 10)
        return "--param " + std::string(key) +
               ": only product parameters 6..10 are asked at the start of a run";
    std::string text;
    if (!Latin1FromUtf8(value.substr(eq + 1), &text))
        return "--param " + std::string(key) +
               ": the text holds a character that the data files cannot store";
    // Counted after the conversion, so an umlaut is one character here although it came as two
    // bytes.
    if (text.size() > kMaxAnswer) return "--param " + std::string(key) + ": at most 99 characters";
    if (recording::HasForbiddenChar(text))
        return "--param " + std::string(key) + ": don't use the signs / \\ : . * ? \" < > |";
    if (recording::HasControlChar(text))
        return "--param " + std::string(key) +
               ": don't use control characters (line breaks, tabs and the like)";
    // Parameter 6 goes to slot 0 and 10 to slot 4. An empty answer fills its slot too, so a second
    // --param for that number is refused even then.
    auto& slot = o->param[std::size_t(k - 6)];
    if (slot) return "--param " + std::string(key) + " is given twice";
    slot = text;
    return {};
}

} // namespace

// Converts in one pass; on false, out holds the characters before the offending one, so callers
// must not use it.
bool Latin1FromUtf8(std::string_view utf8, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        if (b < 0x80) {
            out->push_back(char(b));
            ++i;
            continue;
        }
        // Two-byte sequences reach U+07FF; only U+0080..U+00FF (lead bytes C2, C3) fit 8-bit text.
        if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            const auto c = static_cast<std::uint8_t>(utf8[i + 1]);
            if ((c & 0xC0) != 0x80) return false;
            // The lead byte gives the top two bits, the next byte the low six: C3 A9 becomes 0xC0
            // | 0x29 = 0xE9.
            out->push_back(char(((b & 0x1F) << 6) | (c & 0x3F)));
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--name=value" and "--name value" both work for options that take a value.
        auto value = [&](std::string_view name, std::string* v) -> bool {
            // The '=' must follow the name directly: "--param=6=B17" yields "6=B17", while
            // "--params" falls through as unknown.
            if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
                *v = a.substr(name.size() + 1);
                return true;
            }
            if (a != name) return false;
            if (i + 1 >= args.size()) {
                // True here means that the option was recognised, not that v is set; it keeps the
                // chain below from calling the option unknown.
                r.error = std::string(name) + " needs a value (see --help)";
                return true;
            }
            *v = args[++i];
            // Taking the next argument moved i past it, whatever it looks like: "--review
            // --record" reads --record as the file name.
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--record") {
            o.record = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (value("--param", &v)) {
            // The error is tested first so that a missing value keeps its own message instead of a
            // complaint about an empty text.
            if (r.error.empty()) r.error = TakeParam(v, &o);
        } else if (value("--settings-dir", &v)) {
            if (r.error.empty() && v.empty()) r.error = "--settings-dir needs a directory";
            o.settingsDir = v;
        } else if (value("--review", &v)) {
            if (r.error.empty() && v.empty()) r.error = "--review needs a file of a recorded run";
            o.review = v;
        } else if (value("--report", &v)) {
            if (r.error.empty() && v.empty()) r.error = "--report needs a file of a recorded run";
            o.report = v;
        } else {
            r.error = "unknown option \"" + a + "\" (see --help)";
        }
        if (!r.error.empty()) return r;
    }
    // Help wins over the combination rules below, but a faulty argument has already returned its
    // error above.
    if (o.help) return r;
    if (o.headless && !o.record) {
        r.error = "--headless needs --record: without a window the program can only record";
        return r;
    }
    // Each bool adds 0 or 1, so two of the three make 2 and are refused.
    if (!o.review.empty() + !o.report.empty() + o.record > 1) {
        r.error = "--review, --report and --record go one at a time";
        return r;
    }
    bool anyParam = false;
    for (const auto& p : o.param)
        anyParam = anyParam || p.has_value();
    if (anyParam && !o.record) r.error = "--param answers the questions of a run started with --record";
    return r;
}

// The range 6..10 and the refused signs are repeated here by hand, so a change to the checks needs
// one here too.
std::string UsageText() {
    return "Usage: KalorixMonitoring [options]\n"
           "\n"
           "Without options the program opens its window; the startup configuration\n"
           "(StartupFile.cfg) is loaded as always.\n"
           "\n"
           "Options:\n"
           "  --record            start a recording run at once with the startup configuration.\n"
           "                      The sensors are connected all at once. Its questions are\n"
           "                      answered the safe way: a sensor that cannot be reached still\n"
           "                      gets its file and is tried again during the run, existing data\n"
           "                      files are never overwritten (a number is appended to the new\n"
           "                      files' names).\n"
           "  --param K=TEXT      the answer for product parameter K (6..10) of that run; not\n"
           "                      given = empty. The signs / \\ : . * ? \" < > | are refused.\n"
           "  --headless          no window (no display needed), for a system service; needs\n"
           "                      --record. The program ends when the run ends.\n"
           "  --settings-dir DIR  keep the settings files (StartupFile.cfg, MqttSettings.cfg, ...)\n"
           "                      in DIR instead of beside the program.\n"
           "  --review FILE       look at a recorded run in its review window: FILE is any of its\n"
           "                      files (a data file, its _events.log, its _Run statistics.csv).\n"
           "                      Only reads the run's files; a run still being recorded is followed.\n"
           "  --report FILE       write the run report of a recorded run again from its files\n"
           "                      (_Run report.pdf and _Run statistics.csv beside them), without a\n"
           "                      window; existing report files are not replaced. Exit status 1\n"
           "                      when nothing was written.\n"
           "  -h, --help          show this text.\n"
           "\n"
           "SIGTERM or SIGINT (Ctrl+C) ends a run the normal way: autosend off, files complete,\n"
           "exit status 0. Exit status 2: a wrong command line; 1: the run could not start (the\n"
           "startup configuration cannot record, an output file cannot be made: a line on stderr\n"
           "says which file and why). A relative output directory is taken from the working\n"
           "directory.\n";
}

} // namespace plant
