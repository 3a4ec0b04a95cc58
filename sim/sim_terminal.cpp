/*
 * Creates and tears down a raw, non-blocking pseudo-terminal pair for a simulated unit; a failure
 * at any step closes both ends and throws with the errno text.
 */
#include "sim/sim_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ravel {

void SimTerminal::Open() {
  Close();
  // errno is saved first because the close calls inside Close may overwrite it.
  auto fail = [this](const char* what) {
    const int e = errno;
    Close();
    throw std::runtime_error(std::string(what) + ": " + std::strerror(e));
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) fail("cannot create a pseudo terminal");
  char name[128] = {};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0)
    fail("cannot unlock a pseudo terminal");
  portPath_ = name;
  port_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port_ < 0) fail("cannot open the port side of a pseudo terminal");
  termios t{};
  if (::tcgetattr(port_, &t) != 0) fail("cannot read the terminal settings");
  ::cfmakeraw(&t);
  // A read is satisfied by a single byte, with no inter-byte timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(port_, TCSANOW, &t) != 0) fail("cannot make the terminal raw");
}

std::size_t SimTerminal::PortQueued() const {
  int n = 0;
  // An unopened port, a failed ioctl or a negative count are all reported as nothing queued.
  if (port_ < 0 || ::ioctl(port_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

void SimTerminal::Close() {
  if (port_ >= 0) ::close(port_);
  if (master_ >= 0) ::close(master_);
  port_ = -1;
  master_ = -1;
  portPath_.clear();
}

}  // namespace ravel
