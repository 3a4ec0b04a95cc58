/*
 * Implements MemoSpool on a POSIX descriptor. Open creates or opens the file in append mode, takes
 * an exclusive non-blocking flock, and counts the lines already there. Append writes each line
 * with writev, and CopyTo reads from offset 0 with pread, turning LF into CR LF. size_ follows the
 * file's byte length so that a failed append can be cut back; lines_ backs LineCount. Every method
 * returns early while the descriptor is closed, so a failed Open leaves Append, CopyTo, Clear and
 * Remove doing nothing.
 */
#include "settings/memo_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace ravel {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Writes text and a line feed, in one call unless the file takes only part of it; 0, or the
// errno of the failed write.
int AppendLine(int fd, std::string_view text) {
  static const char lineFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(&lineFeed), 1}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    // writev may take only part of the text. The loop resumes from the first byte not yet written.
    const ssize_t put = ::writev(fd, part, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<std::size_t>(put);
    // With a 10-byte text plus LF, if writev returns 7, the first part keeps its last 3 bytes and
    // the LF part is untouched for the next call.
    while (count > 0 && left >= part->iov_len) {
      left -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + left;
      part->iov_len -= left;
    }
  }
  return 0;
}

// Reads up to n bytes at offset; the count, 0 at the end, or -1 with errno set.
ssize_t ReadAt(int fd, char* into, std::size_t n, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
    // Only EINTR is retried; any other error goes back to the caller with errno still set.
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

MemoSpool::~MemoSpool() {
  if (fd_ >= 0) ::close(fd_);
}

std::string MemoSpool::Describe(const char* what, int err) const {
  return Format("Cannot %s \"%s\": %s.", what, file_.string(), std::strerror(err));
}

std::optional<std::string> MemoSpool::Open(const std::filesystem::path& file) {
  // Reopening closes the old descriptor and resets all counters first, so a failed Open always
  // leaves the spool closed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_ = file;
  size_ = lines_ = 0;
  failure_.clear();

  // O_APPEND puts every write at the current end whatever the offset; pread is not affected by it.
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Describe("open", errno);
  // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK, instead of
  // waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Format("\"%s\" is in use by another running program.", file.string());
    return Describe("lock", err);
  }
  struct stat st {};
  // A path that is no regular file, such as a directory or a device, is refused as EINVAL.
  const int statErr = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (statErr != 0) {
    ::close(fd);
    return Describe("open", statErr);
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  std::string error;
  // CountLines reads through fd_ up to size_, so both must be set before it runs.
  if (!CountLines(error)) {
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  return std::nullopt;
}

bool MemoSpool::CountLines(std::string& error) {
  std::vector<char> chunk(kChunkBytes);
  // Starting at '\n' means an empty file needs no repair.
  char last = '\n';
  for (std::uint64_t offset = 0; offset < size_;) {
    const ssize_t got = ReadAt(fd_, chunk.data(), chunk.size(), offset);
    // Reaching the end before size_ bytes were read means the file shrank; this is reported as
    // EIO.
    if (got <= 0) {
      error = Describe("read", got < 0 ? errno : EIO);
      return false;
    }
    lines_ += static_cast<std::uint64_t>(std::count(chunk.data(), chunk.data() + got, '\n'));
    last = chunk[static_cast<std::size_t>(got) - 1];
    offset += static_cast<std::uint64_t>(got);
  }
  if (last == '\n') return true;
  // A line cut short by the end of an earlier run: end it, so the next line starts afresh.
  ++lines_;
  if (const int err = AppendLine(fd_, {}); err != 0) {
    error = Describe("write", err);
    return false;
  }
  // size_ counts the LF just added, so a later truncation in Append does not remove it.
  ++size_;
  return true;
}

std::optional<std::string> MemoSpool::Append(std::string_view text) {
  // After the first failure, calls return nothing, so the failure is reported only once.
  if (fd_ < 0 || !failure_.empty()) return std::nullopt;
  if (const int err = AppendLine(fd_, text); err != 0) {
    // Cut off what part of the line went in, so the spool ends with a whole line.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
    failure_ = Describe("write", err) + " Memo lines from here on are not in the log file.";
    return failure_;
  }
  size_ += text.size() + 1;
  // "a\nb" adds 4 bytes and 2 lines.
  lines_ += 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return std::nullopt;
}

bool MemoSpool::CopyTo(const std::function<bool(std::string_view)>& sink, std::string& error) const {
  if (fd_ < 0) return true;
  std::vector<char> in(kChunkBytes);
  // Twice the input size, because in the worst case every input byte is a LF and gains a CR.
  std::vector<char> out(2 * kChunkBytes);
  char previous = '\n';
  for (std::uint64_t offset = 0;;) {
    const ssize_t got = ReadAt(fd_, in.data(), in.size(), offset);
    if (got < 0) {
      error = Describe("read", errno);
      return false;
    }
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    std::size_t n = 0;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = in[static_cast<std::size_t>(i)];
      // previous carries over between chunks. A CR ending one chunk therefore stops a second CR
      // before the LF that starts the next, and CR LF in the spool stays CR LF.
      if (c == '\n' && previous != '\r') out[n++] = '\r';
      out[n++] = c;
      previous = c;
    }
    if (!sink({out.data(), n})) return false;
  }
  // An empty file leaves previous at '\n', so no line end is added.
  return previous == '\n' || sink("\r\n");
}

bool MemoSpool::Clear(std::string& error) {
  if (fd_ < 0) return true;
  // The descriptor and its lock stay in place; later appends start again at offset 0.
  if (::ftruncate(fd_, 0) != 0) {
    error = Describe("empty", errno);
    return false;
  }
  size_ = lines_ = 0;
  return true;
}

void MemoSpool::Remove() {
  if (fd_ < 0) return;
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
  size_ = lines_ = 0;
}

}  // namespace ravel
