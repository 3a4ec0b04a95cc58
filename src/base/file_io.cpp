/*
 * Wraps POSIX file descriptors for three jobs: reading a whole regular file, replacing a file
 * through a temporary sibling that is flushed and renamed over it, and appending with a rollback
 * that truncates back to the old length. Each class owns its descriptor and closes it in its
 * destructor. Open must succeed before Write, and only Commit keeps the result. Failures are kept
 * as text naming the operation, the target and the strerror reason.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace ravel {
namespace {

// Writes all n bytes; 0, or the errno of the failed write.
int WriteFully(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  // A short write resumes from where it stopped, and an interrupted call is retried.
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

std::string Failure(const char* what, const std::filesystem::path& target, int err) {
  return Format("Cannot %s \"%s\": %s.", what, target.string(), std::strerror(err));
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    // After a failed fstat, st is still zero-filled, so S_ISDIR is false and errno is the error
    // reported.
    error_ = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Pipes and devices report size 0, so ReadSmallFile reads them as empty text.
  size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

std::size_t InputFile::Read(void* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    // Any error other than an interruption looks like end of file to the caller.
    if (errno != EINTR) return 0;
  }
}

std::size_t InputFile::ReadFull(void* into, std::size_t n) {
  auto* p = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = Read(p + done, n - done);
    // A zero return ends the loop for both end of file and error, so a short count is the only
    // sign of either.
    if (got == 0) break;
    done += got;
  }
  return done;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFileWriter::Fail(const char* what, int err) {
  error_ = Failure(what, target_, err);
  return false;
}

bool AtomicFileWriter::Open() {
  std::filesystem::path name = target_;
  // Each name joins the process id and an attempt number. O_EXCL refuses a name already in use,
  // and only that case moves on to the next number, for up to 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target_;
    name += Format(".~%d-%d", static_cast<int>(::getpid()), attempt);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return Fail("write", errno);
}

bool AtomicFileWriter::Write(const void* data, std::size_t n) {
  const int err = WriteFully(fd_, data, n);
  return err == 0 || Fail("write", err);
}

bool AtomicFileWriter::Commit() {
  // The rename happens only after the data has been flushed and the descriptor closed without
  // error.
  if (::fsync(fd_) != 0) return Fail("write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  // fd_ is cleared before the check so the destructor cannot close it twice. On failure the
  // destructor removes the temporary, because committed_ is still false.
  if (closed != 0) return Fail("write", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("replace", errno);
  committed_ = true;
  return true;
}

FileAppender::FileAppender(std::filesystem::path target) : target_(std::move(target)) {}

FileAppender::~FileAppender() {
  if (fd_ < 0) return;
  if (!committed_) {
    // Cuts off whatever was appended since Open. The result is ignored because a destructor cannot
    // report it.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(oldSize_));
  }
  ::close(fd_);
}

bool FileAppender::Fail(const char* what, int err) {
  error_ = Failure(what, target_, err);
  return false;
}

bool FileAppender::Open() {
  // O_APPEND puts every write at the current end of the file.
  const int fd = ::open(target_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    missing_ = errno == ENOENT;
    return Fail("append to", errno);
  }
  struct stat st{};
  // An empty file counts as ending with a line feed.
  char last = '\n';
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (st.st_size > 0) {
    // Reads the last byte at an explicit offset; O_APPEND affects only writes.
    const ssize_t got = ::pread(fd, &last, 1, st.st_size - 1);
    if (got != 1) err = got < 0 ? errno : EIO;
  }
  if (err != 0) {
    ::close(fd);
    return Fail("append to", err);
  }
  fd_ = fd;
  oldSize_ = static_cast<std::uint64_t>(st.st_size);
  endsWithLineFeed_ = last == '\n';
  return true;
}

bool FileAppender::Write(const void* data, std::size_t n) {
  const int err = WriteFully(fd_, data, n);
  return err == 0 || Fail("append to", err);
}

bool FileAppender::Commit() {
  if (::fsync(fd_) != 0) return Fail("append to", errno);
  // Nothing is closed here: the destructor closes the descriptor and, once committed, keeps the
  // new bytes.
  committed_ = true;
  return true;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::uint64_t maxBytes, std::string& why) {
  InputFile in;
  if (!in.Open(file)) {
    why = in.error();
    return std::nullopt;
  }
  if (in.size() > maxBytes) {
    why = "it is too large";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(in.size()), '\0');
  // The buffer was sized at Open, so a file that shrinks afterwards is reported as not readable
  // whole.
  if (in.ReadFull(text.data(), text.size()) != text.size()) {
    why = "it cannot be read whole";
    return std::nullopt;
  }
  return text;
}

}  // namespace ravel
