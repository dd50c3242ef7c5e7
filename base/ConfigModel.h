// The configuration model. The configuration itself lives on the configuration panels' controls;
// this header holds the bounds and defaults of its values and the run-time copies that some
// operations read instead of the controls. Each copy is refreshed only at fixed moments (loading,
// saving, recording start, and the panel rules that name it). Pure data: the link layer, the
// sensors and the recording read the copies through Copies() without reaching the panels.
#pragma once

#include "base/Codes.h"
#include "base/SensorCount.h"
#include "base/Text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace config {

inline constexpr int kNumProdParas = 10;
inline constexpr int kNumSaveData = 16;

// Text bounds, counting the terminating zero like the buffers behind them.
inline constexpr int kNameBound = 100;      // sensor name, product parameter text
inline constexpr int kIpAddressBound = 256; // IP address, output directory
inline constexpr int kOutputDirBound = 256;
inline constexpr int kPortNumberBound = 32;
inline constexpr int kFileExtensionBound = 4;

// Values a loaded file lacks take these (a sensor's name takes its label, see SensorLabel).
inline constexpr std::int32_t kDefaultEnabled = 0;
inline constexpr std::uint16_t kDefaultProtocol = Code(Protocol::Rs232);
inline constexpr std::uint16_t kDefaultComPort = 1;
inline constexpr std::uint16_t kDefaultBaudIndex = 1; // 19200 baud
inline constexpr std::string_view kDefaultIpAddress = "";
inline constexpr std::string_view kDefaultPortNumber = "10001";
inline constexpr std::int32_t kDefaultColourSpace = Code(ColourSpace::Lab);
inline constexpr std::int32_t kDefaultFixedSetValue = 0;
inline constexpr double kDefaultSetValue = 0.0;
inline constexpr double kDefaultTolerance = 1.0;
inline constexpr std::int32_t kDefaultProdParaEnabled = 0;
inline constexpr std::string_view kDefaultProdParaText = "";
inline constexpr std::int32_t kDefaultSaveDataToFile = 0;
inline constexpr std::string_view kDefaultOutputDir = "D:";
inline constexpr std::string_view kDefaultFileExtension = "dat";
inline constexpr std::int32_t kDefaultSwitch = 0; // file-name switches and DATA column switches
inline constexpr std::uint16_t kDefaultRecordMode = Code(RecordMode::IntervalCounted);
inline constexpr std::uint16_t kDefaultRecordInterval = 1;
inline constexpr std::uint16_t kDefaultRecordCount = 1000;

// The fixed label of sensor n (1..kSensorCount): "Sensor 1" .. "Sensor 8". It also names the
// sensor's file section and is the name a file without one gives.
inline constexpr PerSensor<std::string_view> kSensorLabels = {"Sensor 1", "Sensor 2", "Sensor 3", "Sensor 4",
                                                              "Sensor 5", "Sensor 6", "Sensor 7", "Sensor 8"};
static_assert(!kSensorLabels.back().empty(), "a label for every sensor");
inline std::string_view SensorLabel(int n) {
    return kSensorLabels.at(static_cast<std::size_t>(n - 1));
}

// Run-time copy of one sensor's settings (index = sensor number - 1). The link fields (protocol,
// COM port, baud rate, IP address) are copied into the sensor's link slot instead.
struct SensorCopy {
    Text<kNameBound> name;
    std::int32_t enabled = kDefaultEnabled;
    std::int32_t colourSpace = kDefaultColourSpace;
    std::int32_t fixedSetValue = kDefaultFixedSetValue;
    double setX = kDefaultSetValue;
    double setY = kDefaultSetValue;
    double setI = kDefaultSetValue;
    double tolerance = kDefaultTolerance;
};

inline PerSensor<SensorCopy> DefaultSensorCopies() {
    PerSensor<SensorCopy> s{};
    for (int n : SensorNumbers())
        s[static_cast<std::size_t>(n - 1)].name = SensorLabel(n);
    return s;
}

struct RunCopies {
    PerSensor<SensorCopy> sensor = DefaultSensorCopies();
    // Product parameters, index k - 1. For k = 6..10 the text is the parameter's name on the panel;
    // a recording start replaces the copy by the value the user enters.
    std::array<std::int32_t, kNumProdParas> prodParaEnabled{};
    std::array<Text<kNameBound>, kNumProdParas> prodParaText{};
    std::int32_t saveDataToFile = kDefaultSaveDataToFile;
    std::array<std::int32_t, kNumSaveData> saveData{}; // index j - 1 for DATAj
    std::uint16_t recordMode = kDefaultRecordMode;
    std::uint16_t recordInterval = kDefaultRecordInterval;
    std::uint16_t recordCount = kDefaultRecordCount;
    // The port-number text on its way between the connection dialog, the files and the groups.
    Text<kPortNumberBound> portNumber{kDefaultPortNumber};
};

// The program's run-time copies, and a fresh set of them (a new program run).
RunCopies& Copies();
void ResetCopies();

} // namespace config
