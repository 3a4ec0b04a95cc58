#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/serial_port.h"
#include "sim/sim_unit.h"

namespace ravel {

// A SerialPort wired straight to a SimUnit in the same process, for deterministic host tests:
// writes reach the unit at once, and Pump moves the unit's clock and hands what it sent to the
// receive handler, one delivery (at most 2048 bytes) per call. A unit that hangs up closes the
// port and raises the hang-up event.
class SimSerialPort final : public SerialPort {
 public:
  SimSerialPort(SimUnit& unit, std::string name) : unit_(unit), name_(std::move(name)) {}

  // Raises ECommsError "Error opening serial port:NAME" when the unit is unplugged.
  void OpenPort() override;
  void ClosePort() override { open_ = false; }
  [[nodiscard]] bool IsOpen() const override { return open_; }
  [[nodiscard]] bool WriteData(const std::uint8_t* data, std::size_t length) override;
  // Writes reach the unit at once.
  bool Drain(int) override { return true; }
  [[nodiscard]] const std::string& CommName() const override { return name_; }
  void SetCommName(const std::string& name) override { name_ = name; }

  void Pump(SimTime now);
  [[nodiscard]] SimUnit& Unit() { return unit_; }

 private:
  SimUnit& unit_;
  std::string name_;
  bool open_ = false;
};

}  // namespace ravel
