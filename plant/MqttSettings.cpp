#include "plant/MqttSettings.h"

#include "config/Ini.h"
#include "plant/MqttMessage.h"

#include <memory>

namespace plant {
namespace {

constexpr std::string_view kSection = "MQTT";
constexpr int kTextBound = 1024;

struct IniDeleter {
    void operator()(config::IniObject* ini) const { config::Ini_Dispose(ini); }
};

} // namespace

MqttSettingsResult ParseMqttSettings(std::string_view iniBytes, std::string_view defaultStation) {
    MqttSettingsResult r;
    MqttSettings& s = r.settings;
    std::unique_ptr<config::IniObject, IniDeleter> ini(config::Ini_New(0));
    if (!ini || config::Ini_ReadFromBytes(ini.get(), iniBytes) < 0) {
        r.errors.push_back("the file cannot be read as INI text");
        return r;
    }
    auto text = [&](std::string_view tag, std::string* out) {
        std::string v;
        if (config::Ini_GetStringIntoBuffer(ini.get(), kSection, tag, v, kTextBound) == 1) *out = v;
    };
    auto number = [&](std::string_view tag, std::int32_t* out) {
        std::int32_t v = 0;
        int got = config::Ini_GetInt(ini.get(), kSection, tag, v);
        if (got == 1) *out = v;
        if (got < 0) r.errors.push_back(std::string(tag) + " is not a whole number");
        return got == 1;
    };
    std::int32_t v = 0;
    if (number("Enabled", &v)) s.enabled = v == 1;
    text("Host", &s.host);
    if (number("Port", &v)) {
        if (v < 1 || v > 65535)
            r.errors.push_back("Port must be 1..65535");
        else
            s.port = v;
    }
    text("Client id", &s.clientId);
    text("Topic prefix", &s.topicPrefix);
    text("Station", &s.station);
    text("User name", &s.userName);
    text("Password file", &s.passwordFile);
    if (number("TLS", &v)) s.tls = v == 1;
    text("CA file", &s.caFile);
    if (number("Queue limit", &v)) {
        if (v < kMinQueueLimit)
            r.errors.push_back("Queue limit must be at least " + std::to_string(kMinQueueLimit));
        else
            s.queueLimit = v;
    }
    if (number("Keep alive", &v)) {
        if (v < 5 || v > 3600)
            r.errors.push_back("Keep alive must be 5..3600 seconds");
        else
            s.keepAliveSeconds = v;
    }

    if (s.station.empty()) s.station = std::string(defaultStation);
    if (s.clientId.empty()) s.clientId = "kalorix-" + s.station;
    if (s.host.empty()) r.errors.push_back("Host is empty");
    if (!ValidTopicPrefix(s.topicPrefix))
        r.errors.push_back(
            "Topic prefix must be levels of printable ASCII separated by '/', without '+' and '#'");
    if (!ValidTopicLevel(s.station))
        r.errors.push_back("Station must be printable ASCII without '/', '+' and '#'");
    if (s.clientId.size() > 65535) r.errors.push_back("Client id is too long");
    return r;
}

std::string PasswordFromFileText(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

} // namespace plant
