#include "base/tty_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace ravel {

TtyHandle::~TtyHandle() { Close(); }

TtyHandle::TtyHandle(TtyHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TtyHandle& TtyHandle::operator=(TtyHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TtyOpenError TtyHandle::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TtyOpenError::CannotOpen;
  if (!::isatty(fd)) {
    ::close(fd);
    return TtyOpenError::NotTerminal;
  }
  // The lock comes before the exclusive flag, so a refused open never clears the flag of the
  // holder. A flag already set means another program holds the port without a lock.
  int exclusive = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)) {
    ::close(fd);
    return TtyOpenError::InUse;
  }
  (void)::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return TtyOpenError::None;
}

void TtyHandle::Close() {
  if (fd_ < 0) return;
  (void)::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ravel
