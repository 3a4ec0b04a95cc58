#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ravel::testing {

// A pseudo-terminal pair: the program opens the slave by its path, the test is the far side on
// the master. Closing the master hangs the slave up, as pulling a USB adapter does.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      throw std::runtime_error("cannot create a pseudo terminal");
    }
    path_ = name;
  }
  ~PseudoTerminal() { CloseMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int master() const { return master_; }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes every byte, waiting while the terminal is full; false when the far side is gone or
  // nothing could be written for 10 s.
  bool Write(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(master_, data + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{master_, POLLOUT, 0};
      if (::poll(&p, 1, 10000) == 0) return false;
    }
    return true;
  }
  bool Write(const std::vector<std::uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
  bool Write(std::string_view text) {
    return Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Appends whatever the slave side has sent so far; returns the number of bytes taken.
  std::size_t ReadAvailable(std::vector<std::uint8_t>& out) {
    std::size_t total = 0;
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) return total;
      out.insert(out.end(), chunk, chunk + n);
      total += static_cast<std::size_t>(n);
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace ravel::testing
