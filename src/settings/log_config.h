#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravel {

inline constexpr std::string_view kLogConfigFileName = "GenLogX.cfg";
inline constexpr std::string_view kDefaultLogName = "RarORe2021.log";
inline constexpr std::string_view kEmptyLogNameText = "请输入有效的Log文件名称！";

// The control values of the log configuration dialog (TLogCfgForm).
struct LogConfig {
  bool CheckBoxLog = true;  // write a log when the program closes
  int RadioGrpCreat = 0;    // 0 the program names the file, 1 the operator does
  int RadioGrpMod = 0;      // operator-named file: 0 new file, 1 replace it, 2 append to it
  std::string EditLogName = std::string(kDefaultLogName);

  bool operator==(const LogConfig&) const = default;
};

// Which of the dialog's controls take input.
struct LogDialogEnables {
  bool RadioGrpCreat = true;
  bool RadioGrpMod = false;
  bool SpeedButtonOP = false;
  bool EditLogName = false;

  bool operator==(const LogDialogEnables&) const = default;
};

struct [[nodiscard]] LogConfigSaveResult {
  bool ok = true;
  std::string message;  // names the file; empty when saved
};

// Reads GenLogX.cfg from appDir (CR LF or LF line ends). A missing file keeps config as it is;
// a file whose first line is not exactly "[ConfigLog]" is ignored as a whole. Then, up to
// "[EndCfg]", whole-line matches "EnLog"/"DnLog", "System"/"Customer", "CusDef0".."CusDef2"
// set the controls and "SpcFile=" gives the rest of its line as the name; other lines are
// skipped. Returns a note for the memo when a file was there but could not be used.
[[nodiscard]] std::optional<std::string> LoadLogConfig(const std::filesystem::path& appDir, LogConfig& config);

// The file's lines as the dialog writes them when it closes, each ended by CR LF.
[[nodiscard]] std::string LogConfigText(const LogConfig& config);

// Saves LogConfigText to GenLogX.cfg in appDir through a temporary file, so a failed save
// keeps the old file.
LogConfigSaveResult WriteLogConfig(const std::filesystem::path& appDir, const LogConfig& config);

// The enabled states after the check box changes, and when the dialog opens: everything goes
// with the check box, and the operator-named file's controls only with RadioGrpCreat item 1.
[[nodiscard]] LogDialogEnables CheckBoxLogClick(const LogConfig& config);

// After the naming choice changes: RadioGrpMod goes back to item 0 and the operator-named
// file's controls follow item 1.
[[nodiscard]] LogDialogEnables RadioGrpCreatClick(LogConfig& config);

// The refusal the OK button shows (the focus then goes to EditLogName), or nothing when the
// dialog may close: an operator-named file needs a name.
[[nodiscard]] std::optional<std::string_view> OKClick(const LogConfig& config);

}  // namespace ravel
