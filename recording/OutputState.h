// The output files of a recording run.
#pragma once

#include "base/SensorCount.h"
#include "base/Text.h"

#include <array>
#include <cstdint>
#include <string>

namespace recording {

// Shown by the data printout as every sensor's file after a start with saving off.
inline constexpr std::string_view kSavingDisabled = "Data saving is disabled";

struct OutputState {
    static constexpr PerSensor<int> NoFiles() {
        PerSensor<int> f{};
        for (int& h : f)
            h = -1;
        return f;
    }

    // The file of each sensor (index n - 1), fixed at every recording start.
    PerSensor<Text<260>> outputFilePaths;
    // The names of product parameters 6..10 (index k - 6), copied from the panel at every start;
    // their values for the run are the run texts.
    std::array<Text<100>, 5> parameterNames;
    // The part before the sensor name that every data file's path of the run starts with; the run
    // report's files are named from it.
    std::string runBaseName;
    // The run's report, statistics, log and alarms paths (the data files' names are in
    // outputFilePaths).
    std::string runReportPath, runStatisticsPath, runLogFile, runAlarmsPath;
    // Each sensor's data file, open from the start of the run to its end (-1: none open: saving is
    // off, the sensor is not in the run, or its file could not be made again; the next write tries).
    PerSensor<int> file = NoFiles();
    // The records of each sensor taken in since its file was last written, and when (engine clock
    // seconds) the oldest of them was taken in: they are written in one piece a little later. Kept
    // between writes so that adding a record allocates nothing.
    PerSensor<std::string> pending;
    PerSensor<std::uint32_t> pendingCount{};
    PerSensor<double> pendingSince{};
    // Records written to the file that it has not been asked to put on the disk yet, and when the
    // oldest of them was taken in.
    PerSensor<bool> unsynced{};
    PerSensor<double> unsyncedSince{};
    // When each open file was last compared with the file at its path (engine clock seconds).
    PerSensor<double> pathCheckedAt{};
    // In this run, per sensor: records that could not be written, and how often the file was found
    // missing and made anew with its header.
    PerSensor<std::uint32_t> recordsNotWritten{};
    PerSensor<std::uint32_t> filesRecreated{};
    // Records of the sensor could not be written at the last try (the run log tells when that
    // starts and ends).
    PerSensor<bool> fileFailing{};
    // The run log of the run going on ("" while there is none), and its lines that could not be
    // written.
    std::string runLogPath;
    std::uint32_t runLogLinesLost = 0;
    // The file that WriteFileHeaders could not make at the last start, and why (FileProblemText).
    std::string headerFailure;
    // The date and time texts of the records, built once per second of the clock.
    long long stampSecond = -1;
    std::string stampDate, stampTime;
};

// The output files of the program's run, and a fresh set (a new program run).
OutputState& Output();
void ResetOutput();

} // namespace recording
