#pragma once
#include <cstddef>
#include <string>

namespace ravel {

// The unit's end of a pseudo terminal. The terminal is raw from the start (no echo, no line
// editing, no character translation), and the port side is held open too, so the master never
// reports a hang-up while no host has the port open. Both ends are non-blocking.
class SimTerminal {
 public:
  SimTerminal() = default;
  ~SimTerminal() { Close(); }
  SimTerminal(const SimTerminal&) = delete;
  SimTerminal& operator=(const SimTerminal&) = delete;

  // Creates a new terminal; throws std::runtime_error with the reason.
  void Open();
  // Closing both ends takes the port away: a host that has it open sees a hang-up.
  void Close();

  [[nodiscard]] bool IsOpen() const { return master_ >= 0; }
  [[nodiscard]] int master() const { return master_; }
  // Bytes written to the master that the port side has not read yet.
  [[nodiscard]] std::size_t PortQueued() const;
  // The port's device path (/dev/pts/N).
  [[nodiscard]] const std::string& PortPath() const { return portPath_; }

 private:
  int master_ = -1;
  int port_ = -1;
  std::string portPath_;
};

}  // namespace ravel
