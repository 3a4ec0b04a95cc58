#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace ravel {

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
    error_ = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

std::size_t InputFile::Read(void* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

std::size_t InputFile::ReadFull(void* into, std::size_t n) {
  auto* p = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = Read(p + done, n - done);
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
  error_ = Format("Cannot %s \"%s\": %s.", what, target_.string(), std::strerror(err));
  return false;
}

bool AtomicFileWriter::Open() {
  std::filesystem::path name = target_;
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
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd_, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail("write", errno);
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (::fsync(fd_) != 0) return Fail("write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail("write", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("replace", errno);
  committed_ = true;
  return true;
}

}  // namespace ravel
