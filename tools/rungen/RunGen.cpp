// Makes the files of a recorded run as the program writes them, of any size: the data files (the
// program's own header and line writers), the run log with its settings and gap lines, for the
// review's benchmark and screenshots. Never commit what it makes.
//
//   kx_rungen DIR [--prefix P] [--sensors N] [--readings N | --bytes N] [--rate HZ] [--columns all|demo]
//             [--gaps K] [--spikes K] [--damaged K] [--no-stop] [--seed S] [--start "MM-DD-YYYY HH:MM:SS"]
//
// --bytes makes each data file about that size (1e9 for the benchmark's 1 GB file).
#include "recording/OutputFormat.h"
#include "recording/OutputFormatPaths.h"
#include "recording/RunReportFormat.h"
#include "sensors/LinkGaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes synthetic run files: one data file per sensor with made-up readings, then one run log
// that matches them. Command-line values fill Options; main lays out the sensors, walks each one's
// readings along a simulated clock and formats them with the recording writers, while gaps add log
// lines and push the clock on. The log text gathers in one string that goes to disk last, because
// counts and end time are known only after the data files. One random engine serves the sensors in
// turn, so the same options and seed repeat the same values.
struct Options {
    std::string dir;
    std::string prefix = "Batch A_";
    int sensors = 2;
    std::uint64_t readings = 20000;
    double bytes = 0;
    double rate = 50.0;
    bool allColumns = true;
    int gaps = 3;
    int spikes = 5;
    int damaged = 0;
    bool stop = true;
    unsigned seed = 7;
    std::string start = "03-25-2014 14:07:09";
};

int Usage() {
    std::fputs(
        "usage: kx_rungen DIR [--prefix P] [--sensors N] [--readings N | --bytes N] [--rate HZ]\n"
        "                 [--columns all|demo] [--gaps K] [--spikes K] [--damaged K] [--no-stop] [--seed S]\n"
        "                 [--start \"MM-DD-YYYY HH:MM:SS\"]\n",
        stderr);
    return 2;
}

// Seconds since 1970 of a "MM-DD-YYYY HH:MM:SS" text, and back.
long long Seconds(const std::string& s) {
    const int month = std::stoi(s.substr(0, 2)), day = std::stoi(s.substr(3, 2)),
              year = std::stoi(s.substr(6, 4));
    // Years are counted from March, so a leap day falls at the end of its year; January and
    // February belong to the year before.
    const long long y = year - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Days since 1 March. The 153 and 5 reproduce the run of 31 and 30 day months: April, month 1,
    // gives (153 + 2) / 5 = 31 days before it.
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 lie between 1 March of year 0 and 1 January 1970. For
    // 03-25-2014: era 5, yoe 14, doy 24, doe 5137, so 730485 + 5137 - 719468 = 16154 days.
    const long long days = era * 146097 + doe - 719468;
    return ((days * 24 + std::stoi(s.substr(11, 2))) * 60 + std::stoi(s.substr(14, 2))) * 60 +
           std::stoi(s.substr(17, 2));
}

// The inverse of Seconds. date needs room for 11 characters and time for 9, closing zero included,
// and t must not be negative, since / and % round towards zero.
void Stamp(long long t, char* date, char* time) {
    const long long days = t / 86400, secs = t % 86400;
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For doe 5137: (5137 - 3) / 365 = 14, which
    // leaves doy 24, mp 0 and so March 25.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    auto put = [](char* at, long long v, int digits) {
        for (int k = digits - 1; k >= 0; --k, v /= 10)
            at[k] = char('0' + v % 10);
    };
    put(date, m, 2);
    date[2] = '-';
    put(date + 3, d, 2);
    date[5] = '-';
    put(date + 6, y, 4);
    date[10] = '\0';
    put(time, secs / 3600, 2);
    time[2] = ':';
    put(time + 3, secs / 60 % 60, 2);
    time[5] = ':';
    put(time + 6, secs % 60, 2);
    time[8] = '\0';
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    Options o;
    o.dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop does not take it for an option; a missing value
        // ends the program with the usage text.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::exit(Usage());
            }
            return argv[++i];
        };
        if (a == "--prefix")
            o.prefix = next();
        else if (a == "--sensors")
            o.sensors = std::stoi(next());
        else if (a == "--readings")
            o.readings = std::stoull(next());
        else if (a == "--bytes")
            o.bytes = std::stod(next());
        else if (a == "--rate")
            o.rate = std::stod(next());
        else if (a == "--columns")
            o.allColumns = next() == "all";
        else if (a == "--gaps")
            o.gaps = std::stoi(next());
        else if (a == "--spikes")
            o.spikes = std::stoi(next());
        else if (a == "--damaged")
            o.damaged = std::stoi(next());
        else if (a == "--no-stop")
            o.stop = false;
        else if (a == "--seed")
            o.seed = unsigned(std::stoul(next()));
        else if (a == "--start")
            o.start = next();
        else
            return Usage();
    }
    if (o.sensors < 1 || o.sensors > 8 || o.rate <= 0) return Usage();
    std::filesystem::create_directories(o.dir);
    const std::string base = (std::filesystem::path(o.dir) / o.prefix).string();

    // The demo choice saves eight of the 16 columns: the first seven and index 9, Int 10.
    std::array<bool, 16> save{};
    for (int j = 0; j < 16; ++j)
        save[std::size_t(j)] = o.allColumns || j < 7 || j == 9;
    const std::array<std::string_view, 16> titles = {
        "CSX",   "CSY",    "CSI",    "Value 4", "Value 5", "Value 6", "delta E", "Int 8",
        "Int 9", "Int 10", "Int 11", "Int 12",  "Int 13",  "Int 14",  "Int 15",  "Int 16"};
    const long long t0 = Seconds(o.start);
    std::string log;
    // Lines stand in the order of the calls: the gaps of sensor 1 come before those of sensor 2
    // even where their times are later.
    auto logLine = [&](long long t, const std::string& text) {
        char date[11], time[9];
        Stamp(t, date, time);
        log += std::string(date) + " " + time + "\t" + text + "\r\n";
    };
    logLine(t0, "Run started (triggered mode)");
    // Drops the last character of the prefix, so "Batch A_" gives "Batch A". An empty prefix works
    // too: size() - 1 wraps to the largest value and substr returns an empty text.
    logLine(t0, "Parameter 1: " + o.prefix.substr(0, o.prefix.size() - 1));
    struct Sensor {
        std::string name;
        std::array<double, 3> set;
        std::uint64_t readings;
        std::vector<std::uint64_t> gapsAt;
    };
    std::vector<Sensor> sensors;
    std::mt19937_64 rng(o.seed);
    for (int n = 1; n <= o.sensors; ++n) {
        Sensor s;
        s.name = "Line " + std::to_string(n);
        s.set = {20.0 - 5 * n, 10.0 + 3 * n, 50.0 + n};
        s.readings = o.readings;
        sensors.push_back(s);
        logLine(t0, "Sensor " + std::to_string(n) + " (" + s.name + "): TCP 127.0.0.1:1000" +
                        std::to_string(n) + ", line check \"KX\", file " +
                        recording::SensorFilePath(base, s.name, "dat"));
    }
    for (int n = 1; n <= o.sensors; ++n) {
        recording::SensorSettings st;
        st.colourSpace = 1;
        st.setValues = sensors[std::size_t(n - 1)].set;
        st.tolerance = 1.0;
        logLine(t0, "Sensor " + std::to_string(n) + " (" + sensors[std::size_t(n - 1)].name +
                        "): " + recording::SettingsLogText(st, false));
    }
    long long tEnd = t0;
    for (int n = 1; n <= o.sensors; ++n) {
        Sensor& s = sensors[std::size_t(n - 1)];
        const std::string path = recording::SensorFilePath(base, s.name, "dat");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        recording::HeaderInfo h;
        h.sensorName = s.name;
        h.parameterEnabled[0] = true;
        const std::string p1 = o.prefix.substr(0, o.prefix.size() - 1);
        h.runTexts[0] = p1;
        h.saveColumn = save;
        for (int j = 0; j < 16; ++j)
            h.columnTitles[std::size_t(j)] = titles[std::size_t(j)];
        std::string buf;
        recording::AppendHeader(buf, h);
        out << buf;
        buf.clear();
        std::normal_distribution<double> noise(0.0, 0.12);
        std::uniform_int_distribution<int> ints(-32768, 32767);
        // Where the gaps and spikes fall; a damaged line now and then.
        std::vector<std::uint64_t> spikes, damaged;
        // With a size given the count is open and the size check ends the loop. span then only
        // estimates the lines, at 130 bytes each, to spread the events: 1e9 bytes give 7692307.
        const std::uint64_t total = o.bytes > 0 ? ~std::uint64_t(0) : s.readings;
        const std::uint64_t span = o.bytes > 0 ? std::uint64_t(o.bytes / 130.0) : s.readings;
        // With 20000 readings and 5 spikes sensor 1 gets 20000 * 1 / 11 + 17 = 1835, then 5471 and
        // so on. The term with n shifts the sensors against each other; a position past the end is
        // never reached.
        for (int k = 0; k < o.spikes; ++k)
            spikes.push_back(span * std::uint64_t(2 * k + 1) / std::uint64_t(2 * o.spikes + 1) +
                             17 * std::uint64_t(n));
        for (int k = 0; k < o.gaps; ++k)
            s.gapsAt.push_back(span * std::uint64_t(k + 1) / std::uint64_t(o.gaps + 1) +
                               31 * std::uint64_t(n));
        // Dividing by damaged + 2 keeps the last one well before the end of a long file: 3 in
        // 20000 fall at 4005, 8005 and 12005.
        for (int k = 0; k < o.damaged; ++k)
            damaged.push_back(span * std::uint64_t(k + 1) / std::uint64_t(o.damaged + 2) + 5);
        double t = double(t0);
        std::size_t written = buf.size();
        std::size_t gapIndex = 0;
        std::uint64_t i = 0;
        for (; i < total; ++i) {
            // written grows only at a flush, so the size is checked in steps of a little over 1
            // MiB, and even a small --bytes gives a file of about that size.
            if (o.bytes > 0 && double(written) >= o.bytes) break;
            // Only the next gap is compared, so the positions must rise strictly.
            if (gapIndex < s.gapsAt.size() && i == s.gapsAt[gapIndex]) {
                // A drop-out of 2.5 s: no readings meanwhile; the log tells.
                sensors::LinkGap g;
                g.kind = gapIndex % 2 == 0 ? sensors::GapKind::DropOut : sensors::GapKind::Silence;
                g.readingsBefore = i;
                g.seconds = 2.5;
                g.period = 1.0 / o.rate;
                g.endedByFrame = g.kind == sensors::GapKind::Silence;
                g.open = false;
                const std::string who = "Sensor " + std::to_string(n) + " (" + s.name + "): ";
                if (g.kind == sensors::GapKind::DropOut) {
                    // The casts cut to whole seconds. With the default options sensor 1 meets its
                    // first gap at reading 5031, 100.62 s into the run, so the lines are stamped
                    // 100 and 103 s after the start.
                    logLine((long long)t,
                            who + "drop-out: the connection was closed by the sensor; next try in 1.0 s");
                    logLine((long long)(t + 2.5), who + sensors::GapLogText(g));
                    logLine((long long)(t + 2.5),
                            who + "reconnected after 2.5 s (try 2), line check \"KX\"; autosend on");
                } else {
                    logLine((long long)(t + 2.0), who + "silent: no frame for 2.0 s; line check in 1.0 s");
                    logLine((long long)(t + 2.5), who + sensors::GapLogText(g));
                    logLine((long long)(t + 2.5), who + "frames again after 2.5 s of silence");
                }
                // The clock jumps but i does not, so no reading is lost: reading i is written
                // after the gap.
                t += 2.5;
                ++gapIndex;
            }
            const double phase = double(i) / 5000.0;
            // The wave runs between 0.2 and 0.5, and half the noise hardly ever lifts it to the
            // logged tolerance of 1.0; a spike gives 1.7 for sensor 1. The noise is drawn for
            // spikes too, so they do not shift the random values that follow.
            double de = 0.35 + 0.15 * std::sin(phase + n) + std::fabs(noise(rng)) * 0.5;
            if (std::find(spikes.begin(), spikes.end(), i) != spikes.end()) de = 1.6 + 0.1 * n;
            double reals[7] = {s.set[0] + noise(rng),
                               s.set[1] + noise(rng),
                               s.set[2] + 0.3 * std::sin(phase),
                               0.5 + noise(rng),
                               1.5 + noise(rng),
                               2.5 + noise(rng),
                               de};
            std::int16_t ints9[9];
            for (auto& v : ints9)
                v = std::int16_t(ints(rng));
            // A running number that returns to 0 after 32767. With seven reals in front this is
            // column index 9, the one integer column the demo choice saves.
            ints9[2] = std::int16_t(i & 0x7FFF);
            char date[11], time[9];
            Stamp((long long)t, date, time);
            // Too few fields, and an x where a number belongs. The random values were drawn all
            // the same, and the line counts as a reading.
            if (std::find(damaged.begin(), damaged.end(), i) != damaged.end()) {
                buf += std::string(date) + "\t" + time + "\t12.3\tx\r\n";
            } else {
                recording::AppendDataLine(buf, std::string_view(date, 10), std::string_view(time, 8), save,
                                          reals, ints9);
            }
            t += 1.0 / o.rate;
            if (buf.size() > (1 << 20)) {
                written += buf.size();
                out << buf;
                buf.clear();
            }
        }
        written += buf.size();
        out << buf;
        s.readings = i;
        tEnd = std::max(tEnd, (long long)t);
        std::printf("%s: %llu readings, %.0f bytes\n", path.c_str(), (unsigned long long)i, double(written));
    }
    if (o.stop) {
        logLine(tEnd, "Run stopped");
        for (int n = 1; n <= o.sensors; ++n) {
            const Sensor& s = sensors[std::size_t(n - 1)];
            logLine(tEnd, "Sensor " + std::to_string(n) + " (" + s.name + "): good frames " +
                              std::to_string(s.readings) + ", bad header CRCs 0, bad payload CRCs 0");
            recording::SensorSettings st;
            st.colourSpace = 1;
            st.setValues = s.set;
            st.tolerance = 1.0;
            logLine(tEnd, "Sensor " + std::to_string(n) + " (" + s.name +
                              "): " + recording::SettingsLogText(st, true));
        }
    }
    // The temporary stream closes at the end of the statement, which flushes the log.
    std::ofstream(recording::RunLogPath(base), std::ios::binary | std::ios::trunc) << log;
    return 0;
}
