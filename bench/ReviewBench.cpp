// The review of a big recorded run, measured as a user meets it (under Xvfb, Release build):
//
// 1. The scan alone: the data file's lines into the pyramid, the line index and the statistics,
//    with one thread and with two (MB/s).
// 2. The window: from opening the run to its whole run drawn (seconds, MB/s), the process's peak
//    memory (VmHWM) before and after, and the pyramid's and line index's bytes.
// 3. Zooming and panning: wheel notches from the whole run down to single readings, drags of a
//    range, right-button pans, keys; for each, the time from the user's input to the end of the
//    paint that shows it (median, 95th percentile, worst).
//
//   kx_bench_review FILE [--scan-only | --window-only]
// (make FILE with kx_rungen; bench/review-vs-pandas.sh does it all, the window in a process of its
// own so that its peak memory is its own)
#include "engine/Engine.h"
#include "engine/MappedFile.h"
#include "engine/RangeChart.h"
#include "engine/TestSupport.h"
#include "base/PanelIds.h"
#include "review/DataFile.h"
#include "review/ReviewWindow.h"
#include "review/RunData.h"
#include "review/Scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor seconds of all the process's threads so far: on a machine shared with other work the
// wall time says little, this says what the work itself costs.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The load average over the last minute: above the number of cores, wall times are not the work's.
std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// The largest anonymous (heap, stacks) and file-mapped parts of the process's resident memory,
// sampled every few milliseconds by a thread of its own: which of the two makes the peak.
class RssSampler {
  public:
    RssSampler()
        : startAnon_(StatusKb("RssAnon")), startFile_(StatusKb("RssFile")), thread_([this] {
              while (!stop_.load()) {
                  const long anon = StatusKb("RssAnon"), file = StatusKb("RssFile");
                  anon_.store(std::max(anon_.load(), anon));
                  file_.store(std::max(file_.load(), file));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~RssSampler() {
        stop_ = true;
        thread_.join();
    }
    // The peaks since the last call, in MB.
    void Print(const char* when) {
        std::printf("  peaks %s: heap and stacks %.1f MB, pages of mapped files (program and data) %.1f MB; "
                    "before: %.1f and %.1f MB\n",
                    when, anon_.exchange(0) / 1024.0, file_.exchange(0) / 1024.0, startAnon_ / 1024.0,
                    startFile_ / 1024.0);
    }

  private:
    long startAnon_, startFile_;
    std::atomic<bool> stop_{false};
    std::atomic<long> anon_{0}, file_{0};
    std::thread thread_;
};

void ScanOnly(const std::string& path, int threads) {
    std::string why;
    auto map = rte::MappedFile::Open(path, &why);
    if (!map) return;
    review::Header h;
    review::Problem p;
    std::vector<review::Problem> notes;
    if (review::ReadHeader(map->bytes(), &h, &p, &notes) != review::HeaderResult::Ok) return;
    review::Pyramid pyramid;
    review::LineIndex index;
    display::RunStatistics stats;
    review::ScanSink sink;
    sink.pyramid = &pyramid;
    sink.index = &index;
    sink.stats = &stats;
    sink.tolerance = 1.0;
    review::ScanOptions o;
    o.threads = threads;
    o.doneWith = [&map](std::size_t off, std::size_t len) { map->DoneWith(off, len); };
    RssSampler sampler;
    const auto t = Clock::now();
    const double cpu = CpuSeconds();
    const review::ScanResult r = review::ScanLines(map->bytes(), h.dataOffset, h.layout, sink, o);
    const double s = Since(t), used = CpuSeconds() - cpu;
    std::printf(
        "scan, %d thread%s: %.3f s for %.0f MB (%llu lines): %.0f MB/s; processor %.3f s; pyramid %.1f "
        "MB, line index %.2f MB (load average %s)\n",
        threads, threads == 1 ? "" : "s", s, double(map->size()) / 1e6, (unsigned long long)r.lines,
        double(map->size()) / 1e6 / s, used, double(pyramid.BytesHeld()) / 1e6,
        double(index.BytesHeld()) / 1e6, Load().c_str());
    sampler.Print("of the scan");
}

// The slowest actions, with the view they led to: where the time of an outlier went.
struct Slowest {
    std::vector<std::pair<double, std::string>> worst;
    void Note(double ms, const std::string& what) {
        worst.emplace_back(ms, what);
        std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (worst.size() > 5) worst.pop_back();
    }
    void Print() const {
        for (const auto& [ms, what] : worst)
            std::printf("  slow: %7.2f ms  %s\n", ms, what.c_str());
    }
};
Slowest slowest;

struct Times {
    std::vector<double> ms;
    const char* kind = "";
    int panel = 0;
    void Add(double v) {
        if (v < 0) return;
        ms.push_back(v);
        const review::ViewRange view = review::ReviewView(panel);
        slowest.Note(v, std::string(kind) + " to readings " + std::to_string(std::uint64_t(view.first)) +
                            ".." + std::to_string(std::uint64_t(view.last)) + " (load average " + Load() +
                            ")");
    }
    void Print(const char* what) {
        if (ms.empty()) return;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        std::printf("%-34s %3zu actions: median %6.2f ms, 95%% %6.2f ms, worst %6.2f ms\n", what, s.size(),
                    s[s.size() / 2], s[std::min(s.size() - 1, s.size() * 95 / 100)], s.back());
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kx_bench_review FILE\n", stderr);
        return 2;
    }
    const std::string file = argv[1];
    long long size = 0;
    {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        size = in.tellg();
    }
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode != "--window-only") {
        ScanOnly(file, 1);
        ScanOnly(file, 2);
    }
    if (mode == "--scan-only") return 0;

    if (!rte::InitEngine(argc, argv)) {
        std::fputs("no display: run under xvfb-run\n", stderr);
        return 2;
    }
    rte::SetProjectDir(KX_PANEL_DIR);
    review::RegisterReviewCallbacks();
    rte::testing::ProcessPending();
    const long baseHwm = StatusKb("VmHWM"), baseRss = StatusKb("VmRSS");

    RssSampler sampler;
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    const int panel = review::OpenReview(file, false);
    if (panel < 0) return 1;
    if (!review::WaitUntilReady(panel, 300)) {
        std::fputs("the run was not read within 300 s\n", stderr);
        return 1;
    }
    // Drawn: the chart's paint after the spans were set.
    const unsigned long long before = rte::testing::GetRangeChartTimes(panel, ui::REVIEWP_CHART).paints;
    while (rte::testing::GetRangeChartTimes(panel, ui::REVIEWP_CHART).paints == before)
        rte::ProcessSystemEvents();
    const double open = Since(t0), openCpu = CpuSeconds() - cpu0;
    const long hwm = StatusKb("VmHWM"), rss = StatusKb("VmRSS");
    std::printf("window: %.0f MB, %llu readings, whole run drawn after %.3f s: %.0f MB/s; processor %.3f s "
                "(load average %s)\n",
                double(size) / 1e6, (unsigned long long)review::ReviewReadings(panel), open,
                double(size) / 1e6 / open, openCpu, Load().c_str());
    std::printf("memory: peak %.1f MB (before opening %.1f MB, resident then %.1f MB), resident now %.1f MB; "
                "allowed 64 MB + 2 %% of the file = %.1f MB\n",
                hwm / 1024.0, baseHwm / 1024.0, baseRss / 1024.0, rss / 1024.0,
                64.0 + 0.02 * double(size) / 1048576.0);
    sampler.Print("while opening");

    Times wheel, drag, pan, keys;
    wheel.kind = "wheel", drag.kind = "range", pan.kind = "pan", keys.kind = "key";
    wheel.panel = drag.panel = pan.panel = keys.panel = panel;
    auto last = [&] { return rte::testing::GetRangeChartTimes(panel, ui::REVIEWP_CHART).inputToPaintMs; };
    auto settle = [&] {
        // Until the paint that shows the action has come.
        for (int i = 0; i < 20; ++i)
            rte::testing::ProcessPending();
    };
    const int chart = ui::REVIEWP_CHART;
    // From the whole run down to single readings, at different places.
    for (int round = 0; round < 3; ++round) {
        const double at = 0.2 + 0.3 * round;
        while (review::ReviewView(panel).Width() > 60) {
            rte::testing::UserWheel(panel, chart, at, 1);
            settle();
            wheel.Add(last());
        }
        for (int k = 0; k < 6; ++k) {
            rte::testing::UserPan(panel, chart, k % 2 ? 0.3 : -0.2);
            settle();
            pan.Add(last());
        }
        for (const char* key : {"Left", "Right", "PgUp", "PgDown", "-", "-", "+", "Right"}) {
            rte::testing::UserKey(panel, chart, key);
            settle();
            keys.Add(last());
        }
        while (review::ReviewView(panel).Width() < double(review::ReviewReadings(panel)) * 0.9) {
            rte::testing::UserWheel(panel, chart, at, -2);
            settle();
            wheel.Add(last());
        }
        for (double f : {0.1, 0.4, 0.45, 0.3}) {
            rte::testing::UserDragRange(panel, chart, f, f + 0.1);
            settle();
            drag.Add(last());
        }
        rte::testing::UserKey(panel, chart, "Home");
        settle();
        keys.Add(last());
    }
    wheel.Print("zoom with the wheel");
    drag.Print("zoom to a dragged range");
    pan.Print("pan (right-button drag)");
    keys.Print("keys (arrows, pages, + -, Home)");
    Times all;
    for (Times* t : {&wheel, &drag, &pan, &keys})
        all.ms.insert(all.ms.end(), t->ms.begin(), t->ms.end());
    all.Print("all zooms and pans");
    slowest.Print();
    std::printf("memory after zooming: peak %.1f MB, resident %.1f MB\n", StatusKb("VmHWM") / 1024.0,
                StatusKb("VmRSS") / 1024.0);
    sampler.Print("while zooming");
    review::CloseAllReviews();
    return 0;
}
