/*
 * Turns the files that FindRunFiles found into readings that can be looked up by number or time,
 * and into the content of the run report. The constructor reads the log first, then gives each
 * sensor its settings and opens its data file as far as the header; Load scans the lines, and
 * Follow goes on from where the last scan stopped. The byte offset `taken` links these steps:
 * ScanLines starts there and its end is stored back, so no line is counted twice. Nothing here
 * locks, so callers must keep Load and Follow apart from readers of the same sensors.
 */
#include "review/RunData.h"

#include "display/ColourSpaces.h"
#include "review/Scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace review {

namespace {

// 256 MiB, or 268,435,456 bytes. FileHead cuts a longer log there, so its later events are not
// read.
constexpr std::size_t kMaxLogBytes = std::size_t(256) << 20;

// A line opens with 10 characters of date, one separator that is not looked at, and 8 of time: 10
// + 1 + 8 = 19. The length test comes first because substr throws when it starts past the end.
bool TimeOfLine(std::string_view line, long long* seconds) {
    return line.size() >= 19 && StampSeconds(line.substr(0, 10), line.substr(11, 8), seconds);
}

} // namespace

// The result points into the mapped file, so it holds only while that mapping is kept; Follow
// swaps `map` when the file has grown. A number past the last reading gives an empty line, which
// has no time either.
std::string_view SensorData::LineOf(std::uint64_t r) const {
    if (r >= index.Lines()) return {};
    const std::string_view bytes = Bytes();
    std::size_t next = 0;
    bool complete = false;
    return LineAt(bytes, index.StartOf(r, bytes), &next, &complete);
}

// Works in two steps: a binary search over every kStride-th line, whose starts are quick to find,
// then a walk line by line from the stride before the one found.
std::uint64_t SensorData::ReadingAtOrAfter(long long seconds) const {
    // The search reads lines all over the file: their pages leave memory again (for the events of a
    // long run they would add up to tens of megabytes).
    struct Release {
        const SensorData* s;
        ~Release() { s->ReleasePages(); }
    } release{this};
    const std::uint64_t n = Readings();
    // The time of reading r, or of the next one that has a time (a damaged line has none).
    auto timeFrom = [&](std::uint64_t r, long long* t) {
        // Looks at 64 lines at most, so that a long damaged stretch is not read through at each
        // step of the search.
        for (std::uint64_t k = r; k < n && k < r + 64; ++k)
            if (TimeOfLine(LineOf(k), t)) return true;
        return false;
    };
    // Over the indexed lines first, then line by line within a stride.
    std::uint64_t lo = 0, hi = (n + LineIndex::kStride - 1) / LineIndex::kStride;
    while (lo < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        long long t = 0;
        if (timeFrom(mid * LineIndex::kStride, &t) && t >= seconds)
            hi = mid;
        else
            lo = mid + 1;
    }
    // The wanted reading may lie inside the stride before `lo`, of which only the opening was
    // compared. With lo = 3 the walk starts at reading 2 * kStride, with lo = 0 at reading 0.
    std::uint64_t r = lo > 0 ? (lo - 1) * LineIndex::kStride : 0;
    for (; r < n; ++r) {
        long long t = 0;
        if (TimeOfLine(LineOf(r), &t) && t >= seconds) return r;
    }
    return n;
}

// Only the first line's start is looked up; each further one begins where LineAt says the line
// before it ended. A `to` beyond the last reading is cut back, and an empty range appends nothing.
void SensorData::ParseValues(std::uint64_t from, std::uint64_t to, std::vector<double>* values) const {
    to = std::min(to, Readings());
    if (from >= to) return;
    const std::string_view bytes = Bytes();
    const std::size_t start = index.StartOf(from, bytes);
    std::size_t at = start;
    double v[kSeries];
    for (std::uint64_t r = from; r < to; ++r) {
        std::size_t next = 0;
        bool complete = false;
        const std::string_view line = LineAt(bytes, at, &next, &complete);
        // A damaged line still adds its kSeries values, as NaN, so that reading r stays at (r -
        // from) * kSeries after the old end of `values`.
        if (!ParseSeries(line, header.layout, v))
            for (double& x : v)
                x = std::numeric_limits<double>::quiet_NaN();
        values->insert(values->end(), v, v + kSeries);
        at = next;
    }
    map->DoneWith(start, at - start);
}

// The log must be read before the loop, as ApplySettings looks there first. Missing files get an
// entry too, so that the sensor is still reported and Follow can open the file if it appears.
RunData::RunData(const std::string& path) : files_(FindRunFiles(path)) {
    ReadLog();
    for (const RunDataFile& f : files_.data) {
        auto s = std::make_unique<SensorData>();
        s->file = f;
        s->pyramid.Clear();
        ApplySettings(*s);
        if (f.present) OpenDataFile(*s);
        sensors_.push_back(std::move(s));
    }
}

void RunData::ReadLog() {
    if (!files_.Present(Sibling::Log)) return;
    const std::string& path = files_.PathOf(Sibling::Log);
    // The size is taken before the bytes are read. If the log grows in between, the next Follow
    // sees a different size and reads it again; the other way round that growth could be missed.
    logSize_ = rte::StampOfFile(path).size;
    log_ = ReadRunLog(FileHead(path, kMaxLogBytes), path);
}

void RunData::ApplySettings(SensorData& s) const {
    const int n = s.file.number;
    // The log's settings win over those of the statistics file. Its table has a slot for each of
    // the sensors 1 to 8, so the number is checked before it becomes an index.
    if (n >= 1 && n <= 8 && log_.sensors[std::size_t(n - 1)].settingsKnown) {
        s.settingsKnown = true;
        s.settings = log_.sensors[std::size_t(n - 1)].settings;
        return;
    }
    for (const CsvSensor& c : files_.csvSensors)
        if (c.number == n && c.settingsKnown) {
            s.settingsKnown = true;
            s.settings = c.settings;
            return;
        }
}

void RunData::OpenDataFile(SensorData& s) {
    std::string why;
    s.map = rte::MappedFile::Open(s.file.path, &why);
    s.stamp = rte::StampOfFile(s.file.path);
    if (!s.map) {
        s.problems.push_back({s.file.path, 0, "cannot be read: " + why});
        return;
    }
    Problem p;
    std::vector<Problem> notes;
    const HeaderResult r = ReadHeader(s.map->bytes(), &s.header, &p, &notes);
    for (Problem& n : notes) {
        n.file = s.file.path;
        s.problems.push_back(n);
    }
    if (r != HeaderResult::Ok) {
        // A file just made gets its header in a moment: it is tried again while the run goes on.
        if (r == HeaderResult::NotOurs || s.map->size() > 0 || Ended()) {
            p.file = s.file.path;
            s.problems.push_back(p);
        }
        return;
    }
    s.readable = true;
    s.taken = s.header.dataOffset;
    // Room for the readings the file seems to hold, judged by its first line.
    std::size_t next = 0;
    bool complete = false;
    const std::string_view first = LineAt(s.map->bytes(), s.taken, &next, &complete);
    if (complete && !first.empty()) {
        // The 2 allows for the line end. With 1,000,000 bytes after the header and a first line of
        // 98 characters this gives 1,000,000 / 100 + 1 = 10,001, and a sixteenth more makes
        // 10,626. It only sets the room reserved, not how many lines are read.
        const std::uint64_t estimate = (s.map->size() - s.taken) / (first.size() + 2) + 1;
        s.pyramid.Reserve(estimate + estimate / 16);
        s.index.Reserve(estimate + estimate / 16);
    }
}

std::uint64_t RunData::BytesToLoad() const {
    std::uint64_t total = 0;
    for (const auto& s : sensors_)
        if (s->readable) total += s->map->size() - s->taken;
    return total;
}

namespace {

// The sink points into `s`, which must stay in place until the scan is over. Tolerance and hue
// handling are set only when the settings are known, so ApplySettings has to run before this.
ScanSink SinkOf(SensorData& s) {
    ScanSink sink;
    sink.pyramid = &s.pyramid;
    sink.index = &s.index;
    sink.stats = &s.stats;
    sink.history = &s.history;
    if (s.settingsKnown) {
        sink.tolerance = s.settings.tolerance;
        sink.hueAngle =
            display::ColourSpaceOf(s.settings.colourSpace).formula == display::DeltaEFormula::ChromaHue;
    }
    sink.problems = &s.problems;
    sink.damaged = &s.damaged;
    // Counts on from the lines already indexed: after 12 header lines and 500 readings the next
    // line is number 513.
    sink.firstLineNumber = s.LineNumberOf(s.index.Lines());
    sink.file = s.file.path;
    return sink;
}

} // namespace

void RunData::Load(int threads, const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* progress,
                   bool lowPriority) {
    // Lowers the calling thread itself and does not raise it again, so this is meant for a thread
    // started for loading.
    if (lowPriority) rte::LowerThisThreadPriority();
    for (auto& sp : sensors_) {
        SensorData& s = *sp;
        if (!s.readable) continue;
        if (cancel && cancel->load()) return;
        // The scan's callback holds its own reference, which keeps the mapping alive as long as
        // the callback exists.
        const std::shared_ptr<const rte::MappedFile> map = s.map;
        ScanOptions o;
        o.threads = threads;
        o.cancel = cancel;
        o.progress = progress;
        o.doneWith = [map](std::size_t offset, std::size_t length) { map->DoneWith(offset, length); };
        if (lowPriority) o.onThreadStart = [] { rte::LowerThisThreadPriority(); };
        map->WillReadInOrder(s.taken, map->size() - s.taken);
        const ScanResult r = ScanLines(map->bytes(), s.taken, s.header.layout, SinkOf(s), o);
        // Also stored after a cancelled scan, so that `taken` stays in step with what the sink has
        // received.
        s.taken = r.end;
        s.incomplete = r.end < map->size();
    }
}

bool RunData::Follow(std::size_t maxBytes) {
    bool changed = false;
    if (files_.Present(Sibling::Log)) {
        const long long size = rte::StampOfFile(files_.PathOf(Sibling::Log)).size;
        if (size != logSize_) {
            ReadLog();
            changed = true;
        }
    }
    for (auto& sp : sensors_) {
        SensorData& s = *sp;
        if (s.replaced) continue;
        const rte::FileStamp now = rte::StampOfFile(s.file.path);
        if (now.size < 0) continue;
        if (!s.map) {
            OpenDataFile(s);
            changed = true;
            if (!s.readable) continue;
        }
        // Offsets in the index refer to the old content, so a file with another identity, or one
        // shorter than what was taken in, is given up for good: `replaced` is not reset.
        if (now.identity != s.stamp.identity || std::size_t(now.size) < s.taken) {
            s.replaced = true;
            s.problems.push_back({s.file.path, 0,
                                  "the file has been replaced or cut short while it was shown: what was read "
                                  "before stays, nothing more is read"});
            changed = true;
            continue;
        }
        if (std::size_t(now.size) == s.map->size() && s.readable) continue;
        std::string why;
        std::shared_ptr<const rte::MappedFile> map = rte::MappedFile::Open(s.file.path, &why);
        if (!map) continue;
        s.map = map;
        s.stamp = now;
        changed = true;
        if (!s.readable) {
            // The header is tried afresh, so what the earlier try reported is dropped first and
            // does not pile up.
            s.problems.clear();
            OpenDataFile(s);
            if (!s.readable) continue;
        }
        ApplySettings(s);
        ScanOptions o;
        o.threads = 1;
        o.doneWith = [map](std::size_t offset, std::size_t length) { map->DoneWith(offset, length); };
        // The part begins at byte 0, not at `taken`, so that line starts remain offsets in the
        // file. With taken = 1000 and maxBytes = 500 the scan covers bytes 1000 to 1499.
        const std::string_view part = map->bytes().substr(0, std::min(map->size(), s.taken + maxBytes));
        const ScanResult r = ScanLines(part, s.taken, s.header.layout, SinkOf(s), o);
        s.taken = r.end;
        s.incomplete = r.end < map->size();
    }
    return changed;
}

std::vector<Problem> RunData::Problems() const {
    std::vector<Problem> all = files_.problems;
    all.insert(all.end(), log_.problems.begin(), log_.problems.end());
    if (!files_.Present(Sibling::Log) && !files_.prefix.empty())
        all.push_back(
            {files_.PathOf(Sibling::Log), 0,
             "the run's log is missing: no events, no gaps, and the sensors' settings only from the "
             "statistics file if there is one"});
    for (const auto& s : sensors_) {
        all.insert(all.end(), s->problems.begin(), s->problems.end());
        if (s->damaged > s->problems.size())
            all.push_back({s->file.path, 0,
                           std::to_string(s->damaged) + " damaged lines in all (the first are listed)"});
        if (s->incomplete && s->readable)
            all.push_back({s->file.path, s->LineNumberOf(s->Readings()),
                           Ended() ? "the last line is cut short (the file ends inside it): it is not shown"
                                   : "the last line is not complete yet (being written, or cut short)"});
    }
    return all;
}

// The content points to statistics, history and gaps held by this object, so it must be used
// before they change or the object goes.
recording::RunReportContent RunData::ReportContent() const {
    recording::RunReportContent c;
    c.notes.push_back("Made again from the run's files.");
    // Start and stop as the run's log stamped them.
    c.start = log_.start;
    c.stop = log_.stop;
    if (!log_.started)
        c.notes.push_back("The run's start is not known (no run log, or it lacks its first line).");
    if (log_.started && !log_.stopped) {
        c.stop = log_.lastStamp;
        c.notes.push_back("The run's log has no stop (the run had not ended, or ended without one): "
                          "Stop is the time of its last line.");
    }
    // The product parameters as the data files' headers have them (the report's lines exactly).
    bool fromHeader = false;
    // The first readable sensor's header supplies the parameters for the whole run; the log's are
    // the fallback.
    for (const auto& s : sensors_)
        if (s->readable && !fromHeader) {
            c.parameterLines = s->header.parameterLines;
            fromHeader = true;
        }
    if (!fromHeader) c.parameterLines = log_.parameterLines;
    bool settingsMissing = false, gapsMissing = false;
    for (const auto& sp : sensors_) {
        const SensorData& s = *sp;
        recording::RunReportSensor r;
        recording::SensorRunSummary& sum = r.summary;
        sum.number = s.file.number;
        sum.name = s.readable ? std::string_view(s.header.sensorName) : std::string_view(s.file.sensorName);
        sum.settingsKnown = s.settingsKnown;
        sum.colourSpace = s.settings.colourSpace;
        sum.setValues = s.settings.setValues;
        sum.tolerance = s.settings.tolerance;
        sum.stats = &s.stats;
        const int n = s.file.number;
        const LogSensor* ls = n >= 1 && n <= 8 ? &log_.sensors[std::size_t(n - 1)] : nullptr;
        sum.gaps = ls && ls->gapsKnown ? &ls->gaps : nullptr;
        settingsMissing = settingsMissing || !s.settingsKnown;
        gapsMissing = gapsMissing || !sum.gaps;
        // The path the log recorded is preferred, so the report names the file where the run wrote
        // it even if the folder has since moved.
        r.dataFile = s.file.recordedPath.empty() ? s.file.path : s.file.recordedPath;
        r.history = &s.history;
        c.sensors.push_back(r);
    }
    if (settingsMissing)
        c.notes.push_back(
            "Colour space, set values and tolerance are not known where neither the run's log nor "
            "its statistics file has them; readings out of tolerance and Cpk are then left out.");
    if (gapsMissing)
        c.notes.push_back("Drop-outs and silences are not known where the run's log does not list them.");
    if (files_.numbersGuessed)
        c.notes.push_back("The sensors' numbers are not known (no run log or statistics file): they are "
                          "counted in the order of their names.");
    return c;
}

} // namespace review
