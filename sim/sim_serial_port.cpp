/*
 * Connects the SerialPort interface to an in-process SimUnit. Writes go straight into the unit.
 * Pump advances the unit's clock, hands each due delivery to the receive handler, and then closes
 * the port once the unit has hung up.
 */
#include "sim/sim_serial_port.h"

#include "base/format.h"
#include "link/protocol.h"

namespace ravel {

void SimSerialPort::OpenPort() {
  if (open_) throw ECommsError("This serial port already opened");
  if (!unit_.Plugged()) throw ECommsError(Format("Error opening serial port:%s", name_));
  open_ = true;
}

bool SimSerialPort::WriteData(const std::uint8_t* data, std::size_t length) {
  if (!open_ || length == 0) return false;
  unit_.Receive(ByteView(data, length));
  return true;
}

void SimSerialPort::Pump(SimTime now) {
  unit_.AdvanceTo(now);
  std::uint8_t delivery[kMaxDelivery];
  while (open_) {
    const std::size_t n = unit_.TakeOutput(delivery);
    if (n == 0) break;
    if (onReceive_) onReceive_(delivery, n);
  }
  // This runs after the drain, so reply bytes due before the hang-up still reach the handler.
  if (open_ && unit_.HungUp()) {
    unit_.Unplug();
    open_ = false;
    if (onHangup_) onHangup_();
  }
}

}  // namespace ravel
