/*
 * Reads and writes the log dialog's settings file and works out which dialog controls are enabled.
 * LoadLogConfig reads the whole file into one string, capped at 64 KiB. It checks the first line
 * against "[ConfigLog]", then passes each later line up to "[EndCfg]" to ApplyLine, which changes
 * only the fields that line names. LogConfigText writes the same keywords back, and WriteLogConfig
 * saves that text through AtomicFileWriter. The click handlers compute the enabled flags from a
 * LogConfig the caller keeps.
 */
#include "settings/log_config.h"

#include <cstdint>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/format.h"

namespace ravel {
namespace {

constexpr std::string_view kBeginLine = "[ConfigLog]";
constexpr std::string_view kEndLine = "[EndCfg]";
constexpr std::string_view kNamePrefix = "SpcFile=";
constexpr std::string_view kModeLines[] = {"CusDef0", "CusDef1", "CusDef2"};
// Far above what the dialog writes; keeps a stray large file from being read into memory.
constexpr std::uint64_t kMaxConfigBytes = 64 * 1024;

// The next line of text at pos, without its LF or CR LF; false at the end.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  // Empty text gives no line at all; a last line without a LF is still returned. "a\r\nb" gives
  // "a", then "b", then false.
  if (pos >= text.size()) return false;
  const std::size_t end = text.find('\n', pos);
  line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// Only exact whole-line matches count, so " EnLog" or "enlog" is skipped. A later line overrides
// an earlier one for the same field. "SpcFile=" with nothing after it gives an empty name.
void ApplyLine(std::string_view line, LogConfig& config) {
  if (line == "EnLog") config.CheckBoxLog = true;
  if (line == "DnLog") config.CheckBoxLog = false;
  if (line == "System") config.RadioGrpCreat = 0;
  if (line == "Customer") config.RadioGrpCreat = 1;
  for (int item = 0; item < 3; ++item) {
    if (line == kModeLines[item]) config.RadioGrpMod = item;
  }
  if (line.starts_with(kNamePrefix)) config.EditLogName = std::string(line.substr(kNamePrefix.size()));
}

}  // namespace

std::optional<std::string> LoadLogConfig(const std::filesystem::path& appDir, LogConfig& config) {
  const auto path = appDir / kLogConfigFileName;
  std::error_code ec;
  // The error_code form reports false on a failed check as well, so such a file is handled like a
  // missing one.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;

  InputFile file;
  if (!file.Open(path)) {
    return Format("\"%s\" cannot be read (%s); the log settings are kept.", path.string(), file.error());
  }
  // Checked before the buffer is allocated, so an oversized file never reaches memory.
  if (file.size() > kMaxConfigBytes) {
    return Format("\"%s\" is too large for a log configuration; the log settings are kept.", path.string());
  }
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  // A short read is refused before any parsing, so config is still untouched.
  if (file.ReadFull(text.data(), text.size()) != text.size()) {
    return Format("\"%s\" cannot be read; the log settings are kept.", path.string());
  }

  std::size_t pos = 0;
  std::string_view line;
  if (!NextLine(text, pos, line) || line != kBeginLine) {
    return Format("\"%s\" does not begin with %s and is ignored.", path.string(), kBeginLine);
  }
  while (NextLine(text, pos, line) && line != kEndLine) ApplyLine(line, config);
  return std::nullopt;
}

std::string LogConfigText(const LogConfig& config) {
  std::string text;
  auto add = [&text](std::string_view line) {
    text += line;
    text += "\r\n";
  };
  add(kBeginLine);
  add(config.CheckBoxLog ? "EnLog" : "DnLog");
  // Mode and name are written only for RadioGrpCreat 1; any other value writes "System", which
  // loads back as 0.
  if (config.RadioGrpCreat == 1) {
    add("Customer");
    add(Format("CusDef%d", config.RadioGrpMod));
    add(std::string(kNamePrefix) + config.EditLogName);
  } else {
    add("System");
  }
  add(kEndLine);
  return text;
}

LogConfigSaveResult WriteLogConfig(const std::filesystem::path& appDir, const LogConfig& config) {
  const std::string text = LogConfigText(config);
  AtomicFileWriter out(appDir / kLogConfigFileName);
  // Short-circuiting means Commit runs only after Open and the write succeed; otherwise the
  // writer's error becomes the message.
  if (!out.Open() || !out.Write(text.data(), text.size()) || !out.Commit()) return {false, out.error()};
  return {};
}

LogDialogEnables CheckBoxLogClick(const LogConfig& config) {
  // With CheckBoxLog true and RadioGrpCreat 1, all four flags are true. With CheckBoxLog false,
  // all four are false.
  const bool operatorNamed = config.CheckBoxLog && config.RadioGrpCreat == 1;
  return {config.CheckBoxLog, operatorNamed, operatorNamed, operatorNamed};
}

LogDialogEnables RadioGrpCreatClick(LogConfig& config) {
  // The mode is reset before the flags are computed, so every change of naming choice starts again
  // at "new file".
  config.RadioGrpMod = 0;
  return CheckBoxLogClick(config);
}

std::optional<std::string_view> OKClick(const LogConfig& config) {
  if (config.RadioGrpCreat == 1 && config.EditLogName.empty()) return kEmptyLogNameText;
  return std::nullopt;
}

}  // namespace ravel
