#pragma once
#include <string>

namespace ravel {

enum class TtyOpenError {
  None,
  CannotOpen,   // missing, a folder, no permission, or refused by the kernel
  NotTerminal,  // opened, but not a terminal device
  InUse,        // another holder has it locked or in exclusive mode
};

// A terminal device held exclusively: opened without becoming the controlling terminal and
// without waiting for carrier, locked with flock() (which also stops a second process running
// as root, where TIOCEXCL does not) and put into exclusive mode. Closing clears the exclusive
// mode first: on a pseudo terminal it would outlive the close and refuse the next ordinary open.
class TtyHandle {
 public:
  TtyHandle() = default;
  ~TtyHandle();
  TtyHandle(TtyHandle&& other) noexcept;
  TtyHandle& operator=(TtyHandle&& other) noexcept;
  TtyHandle(const TtyHandle&) = delete;
  TtyHandle& operator=(const TtyHandle&) = delete;

  // Closes what is held, then opens path (read-write, non-blocking). Nothing is held on failure.
  [[nodiscard]] TtyOpenError Open(const std::string& path);
  void Close();

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace ravel
