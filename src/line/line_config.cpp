/*
 * Loads the station's line settings from RavelLine.ini in the program folder. It starts from
 * defaults: the host name as station and the journal on in the program folder's journal folder.
 * Each key=value line then overwrites a setting in file order, so a later line for the same key
 * wins. A missing file silently leaves the defaults, while an unreadable, oversized or short-read
 * file leaves them with a note for the memo. ChooseJournal takes a separate base for relative
 * folders, and the file passes appDir for both.
 */
#include "line/line_config.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "base/file_io.h"
#include "base/format.h"
#include "line/journal.h"

namespace ravel {
namespace {

// Far above what the file holds; keeps a stray large file from being read into memory.
constexpr std::uint64_t kMaxConfigBytes = 64 * 1024;

// Strips spaces, tabs and CRs from both ends, so CR LF files parse like LF ones. An all-blank
// string gives an empty view.
std::string_view Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Lower-cases ASCII only, so key matching does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An empty value stays an empty path instead of becoming appDir. An absolute value replaces appDir
// under the / operator.
std::filesystem::path FromAppDir(std::string_view value, const std::filesystem::path& appDir) {
  if (value.empty()) return {};
  return appDir / std::filesystem::path(value);
}

void ApplyLine(std::string_view line, LineConfigLoad& load, const std::filesystem::path& appDir) {
  LineConfig& config = load.config;
  line = Trim(line);
  const std::size_t equals = line.find('=');
  // Skips blank lines, lines whose first character is [, ; or #, and lines without =. So "station"
  // alone is ignored, while "station=" reaches the checks with an empty value.
  if (line.empty() || line.find_first_of("[;#") == 0 || equals == std::string_view::npos) return;
  const std::string key = Lower(Trim(line.substr(0, equals)));
  const std::string_view value = Trim(line.substr(equals + 1));
  // An empty value keeps the host name.
  if (key == "station" && !value.empty()) config.station = value;
  // appDir serves as both the program folder and the base. An empty value leaves the journal
  // choice as it was.
  if (key == "journal") (void)ChooseJournal(config, value, appDir, appDir);
  MqttConfig& mqtt = config.mqtt;
  if (key == "broker") {
    // An empty broker= turns MQTT off without a note. A non-empty value that fails to parse sets
    // the note, and a later bad line replaces an earlier note.
    mqtt.broker = ParseBrokerAddress(value);
    if (!mqtt.broker && !value.empty())
      load.note = Format("RavelLine.ini: broker=%s is no HOST[:PORT]; MQTT is off.", std::string(value));
  }
  if (key == "user") mqtt.user = value;
  if (key == "password_file") mqtt.passwordFile = FromAppDir(value, appDir);
  if (key == "tls_ca") mqtt.tlsCa = FromAppDir(value, appDir);
  if (key == "tls_cert") mqtt.tlsCert = FromAppDir(value, appDir);
  if (key == "tls_key") mqtt.tlsKey = FromAppDir(value, appDir);
  // Only "on", in any case, turns commands on; every other value, empty included, turns them off.
  if (key == "commands") mqtt.commands = Lower(value) == "on";
}

}  // namespace

LineConfigLoad LoadLineConfig(const std::filesystem::path& appDir, std::string_view hostName) {
  LineConfigLoad load;
  load.config.station = hostName;
  load.config.journalFolder = appDir / kJournalFolderName;
  const auto path = appDir / kLineConfigFileName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return load;
  InputFile file;
  if (!file.Open(path)) {
    load.note = Format("\"%s\" cannot be read (%s); the line settings are the defaults.", path.string(), file.error());
    return load;
  }
  if (file.size() > kMaxConfigBytes) {
    load.note = Format("\"%s\" is too large for a line configuration and is ignored.", path.string());
    return load;
  }
  // The file is read whole into a buffer of its reported size. A short read gives the defaults
  // with a note, never a partial configuration.
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  if (file.ReadFull(text.data(), text.size()) != text.size()) {
    load.note = Format("\"%s\" cannot be read; the line settings are the defaults.", path.string());
    return load;
  }
  for (std::size_t at = 0; at < text.size();) {
    // The last line needs no newline: find gives npos, min makes it text.size(), and at then steps
    // past the end and stops the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    ApplyLine(std::string_view(text).substr(at, end - at), load, appDir);
    at = end + 1;
  }
  return load;
}

bool ChooseJournal(LineConfig& config, std::string_view choice, const std::filesystem::path& appDir,
                   const std::filesystem::path& base) {
  if (choice.empty()) return false;
  const std::string word = Lower(choice);
  // Every word except "off" turns the journal on. Example: "Logs" with base /opt/ravel gives
  // /opt/ravel/Logs. "OFF" turns the journal off and keeps the previous folder.
  config.journalOn = word != "off";
  if (word == "on") config.journalFolder = appDir / kJournalFolderName;
  if (word != "on" && word != "off") config.journalFolder = base / std::filesystem::path(choice);
  return true;
}

std::string JournalChoiceText(const LineConfig& config) {
  if (!config.journalOn) return "Journal: off";
  return "Journal: on, " + config.journalFolder.string();
}

std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text) {
  BrokerAddress address;
  std::string_view rest;
  // A bracketed host runs to the first ], so "[::1]:1884" gives host "::1" and port 1884. Without
  // brackets the host ends at the first colon.
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    address.host = text.substr(0, colon);
    if (colon != std::string_view::npos) rest = text.substr(colon);
  }
  if (address.host.empty() || address.host.find_first_of(" \t[]") != std::string::npos) return std::nullopt;
  // With no port given, the port keeps kDefaultMqttPort.
  if (rest.empty()) return address;
  // The port must be a colon followed by one to five digits. A bare ":" and six or more digits are
  // refused before the sum could overflow. "h:0" and "h:70000" fail the range check below.
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

std::string MqttChoiceText(const LineConfig& config) {
  const MqttConfig& m = config.mqtt;
  if (!m.broker) return "MQTT: off";
  return Format("MQTT: %s:%d, station %s, commands %s", m.broker->host, static_cast<int>(m.broker->port), config.station,
                m.commands ? "on" : "off");
}

std::string HostName() {
  std::array<char, 256> name{};
  // Passes one byte less than the buffer, so the zero-filled last byte always ends the name. A
  // failure or an empty name gives "station".
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "station";
  return name.data();
}

}  // namespace ravel
