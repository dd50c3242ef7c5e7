// The MQTT settings file "MqttSettings.cfg" (INI, section [MQTT]) beside the other settings files,
// read with the same INI reader as they are (quoted values, escapes, long values split over
// "<key> Line0001", "<key> Line0002", ... lines). Publishing is off unless the file exists and says
// "Enabled = 1". The password itself is never in this file: it names a file that holds it.
#pragma once

#include "base/SettingsFiles.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plant {

inline constexpr std::string_view kMqttSettingsFile = ui::kMqttSettingsFile;
// One hour of eight sensors at ten readings a second, with room to spare.
inline constexpr std::int32_t kDefaultQueueLimit = 300000;
inline constexpr std::int32_t kMinQueueLimit = 100;
// The longest time a batch of measurements may gather (a minute).
inline constexpr std::int32_t kMaxBatchMs = 60000;
// The longest text value taken; the INI reader reads the first 1024 characters of a line.
inline constexpr std::size_t kMaxMqttText = 1023;

struct MqttSettings {
    bool enabled = false;
    std::string host = "localhost";
    int port = 0;         // 0: 1883, or 8883 with TLS
    std::string clientId; // "" = "kalorix-<station>"
    std::string topicPrefix = "kalorix";
    std::string station;  // "" = the computer's host name
    std::string userName; // "" = no user name and no password
    std::string passwordFile;
    bool tls = false;
    std::string caFile; // "" = the system's certificate authorities
    std::int32_t queueLimit = kDefaultQueueLimit;
    int keepAliveSeconds = 15;
    // 0: one message per measurement on ".../measurement"; N: one message per sensor every N ms
    // with all its measurements of that time, on ".../measurements".
    int batchMs = 0;

    int effectivePort() const { return port != 0 ? port : (tls ? 8883 : 1883); }
};

struct MqttSettingsResult {
    MqttSettings settings;
    // What is wrong with the file, one line each, naming the key, its value and what is expected;
    // publishing stays off when there is anything.
    std::vector<std::string> errors;
    // What is odd but changes nothing (a key this file does not have), one line each.
    std::vector<std::string> notes;
    // There is no file: publishing is off, and nothing needs saying.
    bool missing = false;
};

// Reads the settings from INI text. `defaultStation` stands in for a missing station.
MqttSettingsResult ParseMqttSettings(std::string_view iniBytes, std::string_view defaultStation);

// Reads the file at `path`: no file at all is `missing`; one that cannot be read (a directory, no
// permission, a broken link) is an error that says why.
MqttSettingsResult ReadMqttSettingsFile(const std::string& path, std::string_view defaultStation);

// The password in a password file: its first line, without the line end.
std::string PasswordFromFileText(std::string_view text);

} // namespace plant
