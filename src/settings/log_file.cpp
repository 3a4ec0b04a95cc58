/*
 * Turns the memo spool into the log file at close, and recovers an earlier run's spool at start.
 * StreamLog pushes the text through a sink callback. That lets SaveLog (an AtomicFileWriter,
 * committed only after every chunk went in) and AppendLog (a FileAppender on the existing file)
 * share one streaming path. WriteLogFile picks a program-named or operator-named target from
 * LogConfig and decides whether the spool is removed. It needs a spool opened earlier by
 * OpenMemoSpool, or it reports NoSpool.
 */
#include "settings/log_file.h"

#include <functional>
#include <system_error>

#include "base/file_io.h"
#include "base/format.h"

namespace ravel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kAppendMode = 2;

using Sink = std::function<bool(std::string_view)>;

// The log's text: an optional first line, the spooled lines, and, when the spool stopped
// early, its failure as the last line, so the log tells that it is incomplete.
bool StreamLog(const MemoSpool& spool, std::string_view firstLine, const Sink& sink, std::string& readError) {
  // The line is written and then CR LF. The && chain stops at the first sink failure, so nothing
  // further is written.
  auto line = [&sink](std::string_view text) { return sink(text) && sink(kLineEnd); };
  // When Append had stopped, its failure text follows the spooled lines, so the log shows where it
  // breaks off.
  return (firstLine.empty() || line(firstLine)) && spool.CopyTo(sink, readError) &&
         (spool.failure().empty() || line(spool.failure()));
}

bool SaveLog(const std::filesystem::path& target, const MemoSpool& spool, std::string_view firstLine,
             std::string& error) {
  AtomicFileWriter out(target);
  const Sink sink = [&out](std::string_view chunk) { return out.Write(chunk.data(), chunk.size()); };
  std::string readError;
  if (out.Open() && StreamLog(spool, firstLine, sink, readError) && out.Commit()) return true;
  // A spool read error is named in preference to the writer's error, because it is why the stream
  // stopped; Commit is never reached in either case.
  error = readError.empty() ? out.error() : readError;
  return false;
}

bool AppendLog(const std::filesystem::path& target, const MemoSpool& spool, std::string& error) {
  FileAppender out(target);
  if (!out.Open()) {
    // Only a missing file falls back to a full save, which starts the new file with "Orvane Log
    // File!". Any other open failure is reported.
    if (out.missing()) return SaveLog(target, spool, kNewLogFirstLine, error);
    error = out.error();
    return false;
  }
  const Sink sink = [&out](std::string_view chunk) { return out.Write(chunk.data(), chunk.size()); };
  std::string readError;
  // If the existing content does not end with a LF, CR LF is written first, so the first spooled
  // line starts a line of its own.
  if ((out.EndsWithLineFeed() || sink(kLineEnd)) && StreamLog(spool, {}, sink, readError) && out.Commit()) {
    return true;
  }
  error = readError.empty() ? out.error() : readError;
  return false;
}

bool Taken(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as taken.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// The stamped name, or with "_2", "_3" ... added when an earlier recovery took it.
std::filesystem::path FreeLogPath(const std::filesystem::path& folder, const Clock& clock, std::string_view stem) {
  constexpr int kMostTries = 1000;
  const std::string name = ProgramLogFileName(clock, stem);
  // Drops the 4 characters of ".log" so that a counter can be inserted before the extension.
  const std::string base = name.substr(0, name.size() - 4);
  std::filesystem::path path = folder / name;
  // Tries "_2" through "_1000". If every one is taken, the "_1000" path is returned anyway.
  for (int n = 2; Taken(path) && n <= kMostTries; ++n) path = folder / Format("%s_%d.log", base, n);
  return path;
}

}  // namespace

std::string ProgramLogFileName(const Clock& clock, std::string_view stem) {
  std::string name = std::string(stem) + "_" + clock.ShortDate() + "_" + clock.LongTime() + ".log";
  for (char& c : name) {
    // "RarORe_2021-05-06_10:23:45.log" becomes "RarORe_2021_05_06_10_23_45.log": no path
    // separators and no colons remain in the name.
    if (c == '-' || c == '/' || c == ':') c = '_';
  }
  return name;
}

std::filesystem::path OperatorLogPath(const std::filesystem::path& appDir, std::string_view name) {
  const std::filesystem::path path(name);
  return path.is_absolute() ? path : appDir / path;
}

std::optional<std::string> OpenMemoSpool(const std::filesystem::path& appDir, const Clock& clock, MemoSpool& spool) {
  // A spool that cannot be opened stays closed, so at close WriteLogFile reports NoSpool.
  if (auto error = spool.Open(appDir / kMemoSpoolFileName)) return *error + " This run writes no log file.";
  if (spool.LineCount() == 0) return std::nullopt;

  const auto folder = appDir / kLogFolderName;
  std::error_code ec;
  // Any failure to create the folder is ignored here; it surfaces as a failed SaveLog.
  std::filesystem::create_directories(folder, ec);
  const auto target = FreeLogPath(folder, clock, "RarORe_recovered");
  std::string error;
  // Clear runs only after the save succeeds, so the lines are never dropped. If Clear fails, they
  // also remain in the spool.
  if (SaveLog(target, spool, {}, error) && spool.Clear(error)) {
    return Format("Memo lines of an earlier run that did not close are saved in \"%s\".", target.string());
  }
  return Format("Memo lines of an earlier run that did not close stay in \"%s\" and go into this run's log. %s",
                spool.file().string(), error);
}

LogWriteResult WriteLogFile(const std::filesystem::path& appDir, const LogConfig& config, MemoSpool& spool,
                            const Clock& clock) {
  LogWriteResult result;
  // Logging off removes the spool and returns status Off.
  if (!config.CheckBoxLog) {
    spool.Remove();
    return result;
  }
  if (!spool.IsOpen()) {
    result.status = LogWriteStatus::NoSpool;
    return result;
  }

  bool written = false;
  if (config.RadioGrpCreat == 0) {
    const auto folder = appDir / kLogFolderName;
    // The path is set before the length check, so the result names the file even when it is not
    // written.
    result.file = folder / ProgramLogFileName(clock);
    // With 6 lines the result is Short and the spool is deleted; with 7 lines the log is written.
    if (spool.LineCount() <= kShortestProgramLog) {
      spool.Remove();
      result.status = LogWriteStatus::Short;
      return result;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    written = SaveLog(result.file, spool, {}, result.detail);
  } else if (config.EditLogName.empty()) {
    result.detail = "No log file name is set.";
  } else {
    result.file = OperatorLogPath(appDir, config.EditLogName);
    written = config.RadioGrpMod == kAppendMode ? AppendLog(result.file, spool, result.detail)
                                                : SaveLog(result.file, spool, {}, result.detail);
  }

  if (written) {
    spool.Remove();
    result.status = LogWriteStatus::Written;
    return result;
  }
  result.status = LogWriteStatus::Failed;
  // A failed append shows no message box; only detail tells why.
  const bool appending = config.RadioGrpCreat == 1 && config.RadioGrpMod == kAppendMode;
  if (!appending) result.message = std::string(kWriteLogErrorText);
  return result;
}

}  // namespace ravel
