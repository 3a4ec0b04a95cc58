/*
 * Opens a serial terminal device for sole use and turns a refused open into advice for the
 * operator. Open closes whatever is held, opens through the given function or open(2), checks that
 * the result is a terminal, takes a non-blocking flock, reads the exclusive flag and only then
 * sets exclusive mode and keeps the descriptor. Close clears the exclusive mode before closing,
 * and the destructor and move assignment both go through it. TtyOpenAdvice and CurrentUserName
 * supply the text the ports listing prints.
 */
#include "base/tty_handle.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ravel {

TtyHandle::~TtyHandle() { Close(); }

// The source is left at -1, so its destructor's Close returns at once and the descriptor is closed
// only by this handle.
TtyHandle::TtyHandle(TtyHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TtyHandle& TtyHandle::operator=(TtyHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep the closed number.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {
int OpenDevice(const char* path, int flags) { return ::open(path, flags); }
}  // namespace

// Only NoPermission and InUse carry advice; every other result, None included, gives an empty
// string, which callers take as nothing to print.
std::string TtyOpenAdvice(TtyOpenError error, const std::string& path, const std::string& user) {
  switch (error) {
    case TtyOpenError::NoPermission:
      return "No permission to open " + path + ": user " + user +
             " is not in group dialout. Run: sudo usermod -aG dialout " + user + ", then log in again.";
    case TtyOpenError::InUse:
      return path + " is held by another program; close that program and search again.";
    default:
      return {};
  }
}

std::string CurrentUserName() {
  // The effective user's password entry comes first, then USER, then the literal "$USER", so the
  // usermod line still reads as a command the operator can fill in.
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  const char* name = std::getenv("USER");
  return name != nullptr ? name : "$USER";
}

TtyOpenError TtyHandle::Open(const std::string& path, TtyOpenFunction openFn) {
  Close();
  const int fd = (openFn != nullptr ? openFn : OpenDevice)(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // errno is read straight after the failed open, before any other call could change it.
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return TtyOpenError::NoPermission;
    if (errno == EBUSY) return TtyOpenError::InUse;
    return TtyOpenError::CannotOpen;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return TtyOpenError::NotTerminal;
  }
  // The lock comes before the exclusive flag, so a refused open never clears the flag of the
  // holder. A flag already set means another program holds the port without a lock.
  int exclusive = 0;
  // The || stops at a refused lock, so the flag is read only while holding the lock; a failed
  // TIOCGEXCL read counts as not exclusive.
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
