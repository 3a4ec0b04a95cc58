#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravel {

inline constexpr std::string_view kJournalFolderName = "journal";

// The columns of a journal file, in order; the header line names them.
inline constexpr std::array<std::string_view, 12> kJournalColumns = {
    "time", "station", "unit", "port", "operation", "result", "message", "serial", "checksum", "project",
    "seconds", "crc",
};

// One unit result as the journal keeps it: each field is the text it has in the file.
struct JournalRecord {
  std::string time;  // ISO 8601 local time with its offset; its date chooses the day's file
  std::string station;
  std::string unit;       // 1..10
  std::string port;
  std::string operation;  // "program", "auto", "stand-alone", ...
  std::string result;     // "OK" or "NG"
  std::string message;    // the unit's last line
  std::string serial;     // the serial number written, "0x%0.8x", or empty
  std::string checksum;   // the job's main checksum, "0x%0.8x", or empty without a file
  std::string project;    // the job's project file name, or empty
  std::string seconds;    // the operation's duration, "12.345"

  bool operator==(const JournalRecord&) const = default;
};

// "journal-2026-12-12.csv" for the date "2026-12-12".
[[nodiscard]] std::string JournalFileName(std::string_view date);

// The header line, with its CR LF.
[[nodiscard]] std::string JournalHeader();

// The record as one line: its fields as RFC 4180 has them (quoted when they hold a comma, a
// quote or a line break, quotes doubled), where a CR or CR LF inside a field is written as LF so
// that CR LF only ever ends a record; then the CRC-32 of everything before the last comma as
// eight hex digits; then CR LF.
[[nodiscard]] std::string JournalLine(const JournalRecord& record);

// The record of one line given without its CR LF; nothing for a line that is no whole record:
// cut short by a crash, a wrong CRC, the wrong number of fields, a CR (never written inside a
// record), or the header.
[[nodiscard]] std::optional<JournalRecord> ParseJournalLine(std::string_view line);

struct JournalContents {
  std::vector<JournalRecord> records;
  std::size_t skipped = 0;  // lines that are no whole record; empty lines and the header aside
  std::string error;        // why the file could not be read; empty when it was
};

// The whole records of a journal file in their order; torn and damaged lines are skipped and
// counted, and never hide a record before or after them.
[[nodiscard]] JournalContents ReadJournal(const std::filesystem::path& file);

// Appends records to one CSV file per day in a folder, made when missing. Each append opens the
// day's file, writes the whole line with one write to a descriptor opened with O_APPEND under an
// advisory lock, and flushes it to the disk before it closes the file, so a crash loses at most
// the record being written. A line left without its CR LF by a crash (here or in another
// program on the same folder) is ended first, its open quote closed, so the next record starts
// on a line of its own. A failure is told once by `notice` until an append works again, which
// is told too; the caller goes on either way.
class Journal {
 public:
  using Notice = std::function<void(std::string_view text)>;

  Journal(std::filesystem::path folder, Notice notice);

  // False when the record could not be written.
  bool Append(const JournalRecord& record);

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  [[nodiscard]] std::optional<std::string> Write(const std::filesystem::path& file, std::string_view line);
  void Failed(const std::string& why);
  void Worked(const std::filesystem::path& file);

  std::filesystem::path folder_;
  Notice notice_;
  std::string told_;  // the failure last told, until an append works again
  std::size_t lost_ = 0;
};

}  // namespace ravel
