#include "line/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/file_io.h"
#include "base/format.h"
#include "job/checksums.h"

namespace ravel {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::size_t kCrcDigits = 8;
// A torn line is looked for this far back; no record comes near it.
constexpr std::size_t kTailWindow = 64 * 1024;

std::uint32_t LineCrc(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Crc32ReflectedUpdate(0xFFFFFFFFu, bytes, text.size()) ^ 0xFFFFFFFFu;
}

void AddField(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '"') {
      line += "\"\"";
    } else if (c == '\r') {
      line += '\n';
      if (i + 1 < field.size() && field[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  line += '"';
}

// Splits a line of RFC 4180 fields; false when a quote stands where none may.
bool SplitFields(std::string_view line, std::vector<std::string>& fields) {
  std::size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at >= line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          ++at;
          break;
        }
      }
      if (at < line.size() && line[at] != ',') return false;
    } else {
      const std::size_t end = std::min(line.find(',', at), line.size());
      field = line.substr(at, end - at);
      if (field.find('"') != std::string::npos) return false;
      at = end;
    }
    fields.push_back(std::move(field));
    if (at >= line.size()) return true;
    ++at;  // the comma
  }
}

std::string Failure(const char* what, const std::filesystem::path& path, int err) {
  return Format("Journal: cannot %s \"%s\": %s.", what, path.string(), std::strerror(err));
}

// Writes all of text; 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Makes the day's file with its header in one step: written and flushed beside it, then linked
// into place, so no reader ever sees a file without its whole header, and a file another
// program made meanwhile is kept.
std::optional<std::string> CreateWithHeader(const std::filesystem::path& file) {
  std::filesystem::path temp = file;
  temp += Format(".~%d", static_cast<int>(::getpid()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failure("create", temp, errno);
  int err = WriteAll(fd, JournalHeader());
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err == 0 && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) err = errno;
  ::unlink(temp.c_str());
  if (err != 0) return Failure("create", file, err);
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    [[maybe_unused]] const int synced = ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

// What must go before the next record: nothing when the file ends with a whole line, the
// header for an empty file, else the end of a torn line (with a quote when it stopped inside a
// quoted field, so that no reader runs on into the records after it). 0, or the errno of the
// failed read.
int TornLineEnd(int fd, std::uint64_t size, std::string& end) {
  end.clear();
  if (size == 0) {
    end = JournalHeader();
    return 0;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTailWindow));
  std::string tail(n, '\0');
  const ssize_t got = ::pread(fd, tail.data(), n, static_cast<off_t>(size - n));
  if (got != static_cast<ssize_t>(n)) return got < 0 ? errno : EIO;
  if (tail.ends_with(kRecordEnd)) return 0;
  const std::size_t lineEnd = tail.rfind(kRecordEnd);
  const std::string_view torn =
      std::string_view(tail).substr(lineEnd == std::string::npos ? 0 : lineEnd + kRecordEnd.size());
  if (std::count(torn.begin(), torn.end(), '"') % 2 != 0) end = "\"";
  end += kRecordEnd;
  return 0;
}

}  // namespace

std::string JournalFileName(std::string_view date) { return "journal-" + std::string(date) + ".csv"; }

std::string JournalHeader() {
  std::string header;
  for (const std::string_view column : kJournalColumns) {
    if (!header.empty()) header += ',';
    header += column;
  }
  return header + std::string(kRecordEnd);
}

std::string JournalLine(const JournalRecord& r) {
  std::string line;
  for (const std::string* field : {&r.time, &r.station, &r.unit, &r.port, &r.operation, &r.result, &r.message,
                                   &r.serial, &r.checksum, &r.project, &r.seconds}) {
    if (field != &r.time) line += ',';
    AddField(line, *field);
  }
  line += Format(",%0.8x", LineCrc(line));
  return line + std::string(kRecordEnd);
}

std::optional<JournalRecord> ParseJournalLine(std::string_view line) {
  // The writer makes every CR inside a field LF: a CR here is damage, and a record read
  // from it would not be written back as it was.
  if (line.find('\r') != std::string_view::npos) return std::nullopt;
  const std::size_t comma = line.rfind(',');
  if (comma == std::string_view::npos || line.size() - comma - 1 != kCrcDigits) return std::nullopt;
  std::uint32_t crc = 0;
  for (const char c : line.substr(comma + 1)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    crc = crc << 4 | static_cast<std::uint32_t>(digit);
  }
  if (crc != LineCrc(line.substr(0, comma))) return std::nullopt;
  std::vector<std::string> f;
  if (!SplitFields(line.substr(0, comma), f) || f.size() != kJournalColumns.size() - 1) return std::nullopt;
  return JournalRecord{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

JournalContents ReadJournal(const std::filesystem::path& file) {
  JournalContents contents;
  InputFile in;
  if (!in.Open(file)) {
    contents.error = in.error();
    return contents;
  }
  std::string text(static_cast<std::size_t>(in.size()), '\0');
  text.resize(in.ReadFull(text.data(), text.size()));
  const std::string header = JournalHeader();
  const std::string_view headerLine = std::string_view(header).substr(0, header.size() - kRecordEnd.size());
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find(kRecordEnd);
    // The last piece without its CR LF is a line a crash cut short.
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + kRecordEnd.size());
    if (line.empty() || line == headerLine) continue;
    if (auto record = ParseJournalLine(line); record && end != std::string_view::npos) {
      contents.records.push_back(std::move(*record));
    } else {
      ++contents.skipped;
    }
  }
  return contents;
}

Journal::Journal(std::filesystem::path folder, Notice notice)
    : folder_(std::move(folder)), notice_(std::move(notice)) {}

bool Journal::Append(const JournalRecord& record) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    Failed(Failure("make the folder", folder_, ec.value()));
    return false;
  }
  const std::filesystem::path file = folder_ / JournalFileName(std::string_view(record.time).substr(0, 10));
  if (const auto failure = Write(file, JournalLine(record))) {
    Failed(*failure);
    return false;
  }
  Worked(file);
  return true;
}

std::optional<std::string> Journal::Write(const std::filesystem::path& file, std::string_view line) {
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (auto failure = CreateWithHeader(file)) return failure;
    fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return Failure("open", file, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Two programs journaling into one folder end a torn line only once.
  if (::flock(fd, LOCK_EX) != 0) return Failure("lock", file, errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return Failure("open", file, errno);
  if (!S_ISREG(st.st_mode)) return Failure("open", file, EINVAL);
  std::string text;
  if (const int err = TornLineEnd(fd, static_cast<std::uint64_t>(st.st_size), text); err != 0)
    return Failure("read", file, err);
  text += line;
  // One write unless the disk takes only part of it; a failed record is cut off again, which
  // the lock makes safe: nobody else appended meanwhile.
  int err = WriteAll(fd, text);
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (err == 0) return std::nullopt;
  [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
  return Failure("write", file, err);
}

void Journal::Failed(const std::string& why) {
  ++lost_;
  if (why == told_) return;
  told_ = why;
  if (notice_) notice_(why + " Results are not journaled until it works again.");
}

void Journal::Worked(const std::filesystem::path& file) {
  if (lost_ == 0) return;
  if (notice_)
    notice_(Format("Journal: writing to \"%s\" again; %d result(s) were not journaled.", file.string(), lost_));
  lost_ = 0;
  told_.clear();
}

}  // namespace ravel
