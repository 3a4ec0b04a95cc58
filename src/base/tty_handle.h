#pragma once
#include <string>

namespace ravel {

enum class TtyOpenError {
  None,
  CannotOpen,    // missing, a folder, or refused by the kernel
  NoPermission,  // the user may not open it
  NotTerminal,   // opened, but not a terminal device
  InUse,         // another holder has it locked or in exclusive mode
};

// open(2) as the handle calls it; tests put a failing one in its place.
using TtyOpenFunction = int (*)(const char* path, int flags);

// The cause and cure of a refused open, for the operator; empty where there is nothing to add.
[[nodiscard]] std::string TtyOpenAdvice(TtyOpenError error, const std::string& path, const std::string& user);
// The login name of this process's user.
[[nodiscard]] std::string CurrentUserName();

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
  [[nodiscard]] TtyOpenError Open(const std::string& path, TtyOpenFunction openFn = nullptr);
  void Close();

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace ravel
