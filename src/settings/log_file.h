#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "settings/log_config.h"
#include "settings/memo_spool.h"

namespace ravel {

inline constexpr std::string_view kLogFolderName = "RXxLogS";
inline constexpr std::string_view kMemoSpoolFileName = "InfoMemo.spool";
inline constexpr std::string_view kWriteLogErrorText = "Write Log File error!";
inline constexpr std::string_view kNewLogFirstLine = "Orvane Log File!";
// A program-named log is written only for more memo lines than this.
inline constexpr std::uint64_t kShortestProgramLog = 6;

// stem + "_" + short date + "_" + long time + ".log" with every "-", "/" and ":" made "_":
// "RarORe_2021_05_06_10_23_45.log".
[[nodiscard]] std::string ProgramLogFileName(const Clock& clock, std::string_view stem = "RarORe");

// Where EditLogName points: a bare or relative name lies in appDir, a full path stays.
[[nodiscard]] std::filesystem::path OperatorLogPath(const std::filesystem::path& appDir, std::string_view name);

// At start-up: opens InfoMemo.spool in appDir. Lines left in it by a run that did not close
// are saved as RXxLogS/RarORe_recovered_<date>_<time>.log (a free name, never an older
// file's), whatever the log settings; should that fail, they stay in the spool and go into
// this run's log. Returns the memo text for a recovery or a spool that cannot be used.
[[nodiscard]] std::optional<std::string> OpenMemoSpool(const std::filesystem::path& appDir, const Clock& clock,
                                                       MemoSpool& spool);

enum class LogWriteStatus {
  Off,      // logging is switched off
  Short,    // a program-named log would hold 6 lines or fewer
  NoSpool,  // the spool could not be opened at start-up, so no lines were kept
  Written,
  Failed,
};

struct [[nodiscard]] LogWriteResult {
  LogWriteStatus status = LogWriteStatus::Off;
  std::filesystem::path file;  // the log written or tried
  std::string message;         // for a message box: "Write Log File error!", or empty
  std::string detail;          // why it failed, naming the file
};

// At close: the spooled memo lines, each ended by CR LF (what the users' Windows tools
// expect), go to the program-named log in RXxLogS (more than 6 lines only) or to the
// operator's file: replaced for RadioGrpMod items 0 and 1, extended for item 2 (a new file
// starts with "Orvane Log File!"). Replacements go through a temporary file; a failed append
// leaves the old content. A failure shows "Write Log File error!", except in append mode.
// The text streams from the spool in fixed-size chunks. The spool is removed when logging is
// off or nothing had to be written or the log was written; after a failure it stays for the
// next start to recover.
LogWriteResult WriteLogFile(const std::filesystem::path& appDir, const LogConfig& config, MemoSpool& spool,
                            const Clock& clock);

}  // namespace ravel
