#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravel {

inline constexpr std::string_view kLineConfigFileName = "RavelLine.ini";

// What the production line around the program is told: the station's name in its records and
// where the result journal goes.
struct LineConfig {
  std::string station;
  bool journalOn = true;
  std::filesystem::path journalFolder;  // used when journalOn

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

// This machine's name, "station" when it has none.
[[nodiscard]] std::string HostName();

}  // namespace ravel
