#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravel {

inline constexpr std::string_view kLineConfigFileName = "RavelLine.ini";

inline constexpr std::uint16_t kDefaultMqttPort = 1883;

// A broker's address as "HOST[:PORT]" gives it; a host in brackets may hold colons.
struct BrokerAddress {
  std::string host;
  std::uint16_t port = kDefaultMqttPort;

  bool operator==(const BrokerAddress&) const = default;
};

// Nothing for a text that is no HOST[:PORT] with a port of 1..65535.
[[nodiscard]] std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text);

// The station's link to an MQTT broker; off without a broker. Files are taken from the program
// folder when relative; the password is only ever read from its file.
struct MqttConfig {
  std::optional<BrokerAddress> broker;
  std::string user;
  std::filesystem::path passwordFile;
  std::filesystem::path tlsCa;
  std::filesystem::path tlsCert;
  std::filesystem::path tlsKey;
  bool commands = false;

  bool operator==(const MqttConfig&) const = default;
};

// What the production line around the program is told: the station's name in its records,
// where the result journal goes and the MQTT broker it reports to.
struct LineConfig {
  std::string station;
  bool journalOn = true;
  std::filesystem::path journalFolder;  // used when journalOn
  MqttConfig mqtt;

  bool operator==(const LineConfig&) const = default;
};

struct LineConfigLoad {
  LineConfig config;
  std::optional<std::string> note;  // for the memo: a file that was there but could not be read
};

// Reads RavelLine.ini from appDir: "key=value" lines (keys in any case, blanks around either
// side dropped; section lines, comment lines beginning with ";" or "#" and unknown keys
// skipped).
// "station=" names the station, the host's name when absent or empty; "journal=" is "on",
// "off" or a folder, a relative one taken from appDir; the journal is on in appDir's "journal"
// folder by default. A missing file gives the defaults.
[[nodiscard]] LineConfigLoad LoadLineConfig(const std::filesystem::path& appDir, std::string_view hostName);

// Applies a journal choice: "on" (any case) the program folder's "journal" folder, "off", or
// the folder to write to, a relative one taken from base. False for an empty choice.
[[nodiscard]] bool ChooseJournal(LineConfig& config, std::string_view choice, const std::filesystem::path& appDir,
                                 const std::filesystem::path& base);

// "Journal: on, FOLDER" or "Journal: off", as the memo and the log dialog show the choice.
[[nodiscard]] std::string JournalChoiceText(const LineConfig& config);

// "MQTT: off", or "MQTT: HOST:PORT, station NAME, commands on|off".
[[nodiscard]] std::string MqttChoiceText(const LineConfig& config);

// This machine's name, "station" when it has none.
[[nodiscard]] std::string HostName();

}  // namespace ravel
