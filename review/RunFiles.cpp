/*
 * Finds all files of a run from the name of one of them. FindRunFiles takes the name apart into
 * prefix, sensor or sibling name, and an optional number, then puts the sibling names together
 * from the same prefix and number. The data files come from the run's log; when that yields none,
 * the folder is searched and each candidate is checked against the sensor name in its own header.
 * The statistics file is read before this, since it can tell sensor numbers the search cannot.
 * Failures become entries in `problems`, and the result holds whatever was found up to then.
 */
#include "review/RunFiles.h"

#include "display/ColourSpaces.h"
#include "review/EventLog.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

namespace review {

namespace fs = std::filesystem;

namespace {

// Directory entries looked at for a run's data files when no log names them.
constexpr std::size_t kMaxCandidates = 5000;
// The head of a data file holds its whole header.
constexpr std::size_t kHeaderBytes = 64 * 1024;
// The same bound as RunData uses when it reads the log, so both see the same part of a very long
// one.
constexpr std::size_t kMaxLogBytes = std::size_t(256) << 20;

// The size test must come first, as the subtraction would wrap round for a longer `end`. An empty
// `end` matches everything.
bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "_2", "_17": the unattended runs' numbering at the end of `stem`, or "".
std::string_view NumberAtEnd(std::string_view stem) {
    // The underscore belongs to the result, so that prefix, name and number can be joined again
    // without a separator. "x_17" gives "_17"; "x17", "17" and "x_" give "".
    std::size_t i = stem.size();
    while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9')
        --i;
    if (i == stem.size() || i == 0 || stem[i - 1] != '_') return {};
    return stem.substr(i - 1);
}

// The file name's parts: stem and extension (without the dot; "" when none).
void SplitName(std::string_view name, std::string_view* stem, std::string_view* extension) {
    // Only the last dot counts: "a.b.csv" gives "a.b" and "csv". Both results point into `name`,
    // which must outlive them.
    const std::size_t dot = name.rfind('.');
    *stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    *extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string Join(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : (fs::path(directory) / name).string();
}

bool Exists(const std::string& path) {
    // With an error code, a path that cannot be looked up counts as absent and does not throw. A
    // folder of that name counts as absent too.
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

// The sensor name in the header of a data file; false when the file is none of this program (why
// in *problem, if given).
bool DataFileName(const std::string& path, std::string* name, Problem* problem = nullptr) {
    // FileHead gives the same empty text for a file that cannot be opened and for an empty one, so
    // ReadHeader decides about both. `name` is written only on success.
    const std::string head = FileHead(path, kHeaderBytes);
    Header h;
    Problem p;
    std::vector<Problem> notes;
    if (ReadHeader(head, &h, &p, &notes) != HeaderResult::Ok) {
        if (problem) *problem = p;
        return false;
    }
    *name = h.sensorName;
    return true;
}

// Takes one field off the front of `line` together with the comma after it, and returns false when
// nothing is left. In quotes, commas are text and a doubled quote stands for one: from "a ""b"",
// c",5 it takes a "b", c and leaves 5.
bool TakeCsvField(std::string_view& line, std::string* field) {
    field->clear();
    if (line.empty()) return false;
    if (line.front() == '"') {
        std::size_t i = 1;
        for (; i < line.size(); ++i) {
            if (line[i] != '"') {
                *field += line[i];
                continue;
            }
            if (i + 1 < line.size() && line[i + 1] == '"') {
                *field += '"';
                ++i;
                continue;
            }
            break;
        }
        // `i` stands on the closing quote, or at the end of the line when there is none; the
        // minimum keeps the second case within the line.
        line.remove_prefix(std::min(line.size(), i + 1));
    } else {
        const std::size_t comma = line.find(',');
        *field = std::string(line.substr(0, comma));
        line.remove_prefix(comma == std::string_view::npos ? line.size() : comma);
    }
    if (!line.empty() && line.front() == ',') line.remove_prefix(1);
    return true;
}

// The whole text has to be a number: "12 " and "" fail. from_chars reads a decimal point whatever
// the locale is, which strtod would not.
bool Number(const std::string& text, double* v) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

std::string FileHead(const std::string& path, std::size_t max) {
    // Opened at its end, the stream's position is the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    in.seekg(0);
    std::string bytes(std::min<std::size_t>(max, std::size_t(size)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // The read can come up short, for example when the file shrinks meanwhile; the zero bytes it
    // did not fill are cut off.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

std::vector<CsvSensor> ReadStatisticsCsv(std::string_view bytes) {
    std::vector<CsvSensor> out;
    std::size_t at = 0;
    bool header = true;
    while (at < bytes.size()) {
        std::size_t next = 0;
        bool complete = false;
        std::string_view line = LineAt(bytes, at, &next, &complete);
        at = next;
        if (header) {
            header = false;
            // Without these 12 characters the file is taken to be something else, and no sensor is
            // returned.
            if (line.substr(0, 12) != "Sensor,Name,") return {};
            continue;
        }
        std::vector<std::string> f;
        std::string field;
        while (TakeCsvField(line, &field))
            f.push_back(field);
        // The fields used are number, name, colour space, three set values and tolerance; further
        // columns are ignored. A shorter line is passed over without a report.
        if (f.size() < 7) continue;
        CsvSensor s;
        double number = 0;
        if (!Number(f[0], &number) || number < 1 || number > 8) continue;
        s.number = int(number);
        s.name = f[1];
        bool known = false;
        for (const display::ColourSpaceInfo& c : display::kColourSpaces)
            if (c.reportName == f[2]) {
                s.settings.colourSpace = Code(c.code);
                known = true;
            }
        // Settings count only if the colour space and all four numbers are understood. Otherwise
        // the sensor is still returned, as its number and name help to number the data files.
        known = known && Number(f[3], &s.settings.setValues[0]) && Number(f[4], &s.settings.setValues[1]) &&
                Number(f[5], &s.settings.setValues[2]) && Number(f[6], &s.settings.tolerance);
        s.settingsKnown = known;
        out.push_back(s);
    }
    return out;
}

// Tells a data file by its header, not by its extension, and only then tries the names of the
// other kinds. The early returns leave `data` with just the opened file, or empty if that is no
// data file.
RunFiles FindRunFiles(const std::string& path) {
    RunFiles run;
    run.opened = path;
    const fs::path p(path);
    run.directory = p.parent_path().string();
    const std::string fileName = p.filename().string();
    std::string_view stem, extension;
    SplitName(fileName, &stem, &extension);

    // A data file tells its sensor's name; the run's other files are named by kind.
    std::string sensorName;
    std::string dataExtension;
    bool isData = false;
    Problem notData;
    if (DataFileName(path, &sensorName, &notData)) {
        isData = true;
        dataExtension = std::string(extension);
        std::string_view number;
        // The sensor's whole name is tried before a number is split off, because the name may
        // itself end like one. In "Run_Lab_2" the sensor "Lab_2" leaves no number and the sensor
        // "Lab" leaves "_2"; the prefix is "Run_" in both cases.
        if (EndsWith(stem, sensorName))
            number = {};
        else if (std::string_view n = NumberAtEnd(stem);
                 !n.empty() && EndsWith(stem.substr(0, stem.size() - n.size()), sensorName))
            number = n;
        else {
            run.problems.push_back({path, 0,
                                    "the file's name does not end in its sensor's name \"" + sensorName +
                                        "\" (it has been renamed?): the run's other files cannot be found"});
            run.data.push_back({path, {}, sensorName, 1, true});
            run.numbersGuessed = true;
            return run;
        }
        const std::string_view before = stem.substr(0, stem.size() - number.size() - sensorName.size());
        run.prefix = Join(run.directory, std::string(before));
        run.number = std::string(number);
    } else {
        bool found = false;
        for (const SiblingInfo& s : kSiblings) {
            if (extension != s.extension) continue;
            std::string_view number;
            if (!EndsWith(stem, s.name)) {
                number = NumberAtEnd(stem);
                if (number.empty() || !EndsWith(stem.substr(0, stem.size() - number.size()), s.name))
                    continue;
            }
            const std::string_view before = stem.substr(0, stem.size() - number.size() - s.name.size());
            // The name must follow an underscore, and something must precede it; otherwise any
            // file whose name merely ends in the same word would pass for part of a run.
            if (before.empty() || before.back() != '_') continue;
            run.prefix = Join(run.directory, std::string(before));
            run.number = std::string(number);
            found = true;
            break;
        }
        if (!found) {
            if (!Exists(path))
                run.problems.push_back({path, 0, "the file does not exist or cannot be read"});
            else
                run.problems.push_back({path, notData.line,
                                        notData.text + " (nor is it a run's log, statistics or report: "
                                                       "\"..._events.log\", \"..._Run statistics.csv\", "
                                                       "\"..._Run report.pdf\")"});
            return run;
        }
    }
    // The prefix includes the folder here, so a file named by its sensor alone leaves nothing or a
    // path ending in a separator, and is refused as well.
    if (isData && (run.prefix.empty() || run.prefix.back() != '_')) {
        run.problems.push_back({path, 0,
                                "the file is not named like a run's data file (\"<first part>_<sensor "
                                "name>.<extension>\"): the run's other files cannot be found"});
        run.data.push_back({path, {}, sensorName, 1, true});
        run.numbersGuessed = true;
        return run;
    }
    for (std::size_t k = 0; k < kSiblings.size(); ++k) {
        // The path is filled in even for an absent file: RunData names the missing log by it.
        run.siblingPath[k] = run.prefix + std::string(kSiblings[k].name) + run.number + "." +
                             std::string(kSiblings[k].extension);
        run.siblingPresent[k] = Exists(run.siblingPath[k]);
    }
    if (run.Present(Sibling::Statistics))
        run.csvSensors = ReadStatisticsCsv(FileHead(run.PathOf(Sibling::Statistics), kHeaderBytes));

    // The data files: as the run's log names them, in the run's folder as it is now.
    if (run.Present(Sibling::Log)) {
        const RunLogContents log =
            ReadRunLog(FileHead(run.PathOf(Sibling::Log), kMaxLogBytes), run.PathOf(Sibling::Log));
        for (const LogSensor& s : log.sensors) {
            // Slots of the log's table without a number or a file belong to no recorded sensor.
            if (s.number == 0 || s.file.empty()) continue;
            RunDataFile f;
            f.recordedPath = s.file;
            f.sensorName = s.name;
            f.number = s.number;
            // The file beside the log is preferred to the recorded path, so a run copied or moved
            // to another folder opens its own files. If neither exists, the path beside the log is
            // the one reported.
            const std::string here = Join(run.directory, fs::path(s.file).filename().string());
            f.path = Exists(here) ? here : s.file;
            f.present = Exists(f.path);
            if (!f.present) {
                f.path = here;
                run.problems.push_back({f.path, 0,
                                        "the data file of Sensor " + std::to_string(s.number) + " (" +
                                            s.name + "), which the run's log names, is missing"});
            }
            run.data.push_back(f);
        }
    }
    if (run.data.empty()) {
        // No log: the folder's files named like the run's data files, each checked by its header.
        std::map<std::string, std::string> found; // name -> path
        std::error_code ec;
        const std::string prefixName = fs::path(run.prefix).filename().string();
        std::size_t looked = 0;
        // An error when opening or advancing ends the search without throwing, and what was found
        // so far is kept.
        for (fs::directory_iterator it(run.directory.empty() ? fs::path(".") : fs::path(run.directory), ec),
             end;
             !ec && it != end && looked < kMaxCandidates; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::string_view s, e;
            SplitName(name, &s, &e);
            if (name.substr(0, prefixName.size()) != prefixName) continue;
            // The extension is known only when a data file was opened; from a log, statistics or
            // report file any extension is looked at.
            if (!dataExtension.empty() && e != dataExtension) continue;
            if (!run.number.empty() ? !EndsWith(s, run.number) : false) continue;
            bool sibling = false;
            for (const SiblingInfo& k : kSiblings)
                sibling = sibling || (e == k.extension && s == prefixName + std::string(k.name) + run.number);
            if (sibling) continue;
            // Counted only after the name tests, since from here on each candidate costs reading a
            // file's head. Other files in a crowded folder do not use up the bound.
            ++looked;
            std::string sensor;
            const std::string full = Join(run.directory, name);
            if (!DataFileName(full, &sensor)) continue;
            // The name must match exactly, which keeps out other runs with the same prefix. For
            // prefix "A_" without a number, "A_Lab_2" of sensor "Lab" is refused, because "A_Lab"
            // is expected.
            if (std::string(s) != prefixName + sensor + run.number) continue;
            found[sensor] = full;
        }
        for (const auto& [name, file] : found) {
            RunDataFile f;
            f.path = file;
            f.sensorName = name;
            for (const CsvSensor& c : run.csvSensors)
                if (c.name == name) f.number = c.number;
            run.data.push_back(f);
        }
        // Numbers no file told: in the order of the names, after those told.
        int next = 1;
        for (RunDataFile& f : run.data) {
            if (f.number != 0) continue;
            run.numbersGuessed = true;
            auto used = [&](int n) {
                return std::any_of(run.data.begin(), run.data.end(),
                                   [n](const RunDataFile& g) { return g.number == n; });
            };
            // Skips numbers already given. If the statistics file told 2 for B, then A gets 1 and
            // C gets 3. `next` need not go back, as numbers are only added.
            while (used(next))
                ++next;
            f.number = next;
        }
        // The opened file has proved to be a data file, so it is shown even when the search did
        // not come upon it.
        if (run.data.empty() && isData) run.data.push_back({path, {}, sensorName, 1, true});
    }
    // RunData builds its sensors in this order, so they are listed and reported by number.
    std::sort(run.data.begin(), run.data.end(),
              [](const RunDataFile& a, const RunDataFile& b) { return a.number < b.number; });
    return run;
}

} // namespace review
