#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "pseudo_terminal.h"
#include "settings/device_config.h"
#include "temp_folder.h"

namespace ravel::testing {

// A root with sys/class/tty, sys/devices and dev laid out as Linux has them, whose device
// nodes lead to pseudo terminals. Each adapter sits on a USB device below a root hub that has
// a "serial" of its own, as real hubs do.
class FakeDeviceTree {
 public:
  struct Port {
    std::string name;    // ttyUSB0
    std::string driver;  // ftdi_sio, cp210x, cdc_acm, ...
    std::string serial;  // the USB device's serial attribute; none when empty
    std::string byId;    // the by-id link's name; none when empty
    bool node = true;    // a device node (a pseudo terminal) exists
  };

  FakeDeviceTree() {
    std::filesystem::create_directories(root_ / "sys/class/tty");
    std::filesystem::create_directories(root_ / "dev/serial/by-id");
    const auto hub = root_ / "sys/devices/usb1";
    std::filesystem::create_directories(hub);
    WriteFile(hub / "idVendor", "1d6b\n");
    WriteFile(hub / "serial", "0000:00:14.0\n");
  }
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;
  ~FakeDeviceTree() {
    for (auto& [name, fd] : holders_) ::close(fd);
  }

  [[nodiscard]] const std::filesystem::path& root() const { return root_.path(); }
  [[nodiscard]] SerialDeviceTree tree() const { return SerialDeviceTree::Under(root_.path()); }
  [[nodiscard]] std::string Node(const std::string& name) const { return (root_ / "dev" / name).string(); }
  [[nodiscard]] std::string ById(const std::string& link) const {
    return (root_ / "dev/serial/by-id" / link).string();
  }

  void Add(const Port& p) {
    const auto usb = root_ / "sys/devices/usb1" / ("1-" + std::to_string(++usbDevices_));
    const auto device = usb / (usb.filename().string() + ":1.0") / p.name;
    std::filesystem::create_directories(device);
    WriteFile(usb / "idVendor", "0403\n");
    if (!p.serial.empty()) WriteFile(usb / "serial", p.serial + "\n");
    std::filesystem::create_symlink("../../../../../bus/usb-serial/drivers/" + p.driver, device / "driver");
    const auto entry = root_ / "sys/class/tty" / p.name;
    std::filesystem::create_directories(entry);
    std::filesystem::create_symlink(device, entry / "device");
    if (!p.byId.empty()) std::filesystem::create_symlink("../../" + p.name, ById(p.byId));
    if (!p.node) return;
    ptys_.push_back(std::make_unique<PseudoTerminal>());
    std::filesystem::create_symlink(ptys_.back()->path(), Node(p.name));
  }
  // A tty class entry without a device behind it (a virtual console).
  void AddWithoutDevice(const std::string& name) { std::filesystem::create_directories(root_ / "sys/class/tty" / name); }

  // Another program opens the port and locks it, as a terminal program does.
  [[nodiscard]] bool Hold(const std::string& name) {
    const int fd = ::open(Node(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    holders_[name] = fd;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  }

 private:
  TempFolder root_;
  int usbDevices_ = 0;
  std::vector<std::unique_ptr<PseudoTerminal>> ptys_;
  std::map<std::string, int> holders_;
};

// A port of the fake tree; what is left out as Port says.
[[nodiscard]] inline FakeDeviceTree::Port Tty(std::string name, std::string driver, std::string serial = {},
                                              std::string byId = {}, bool node = true) {
  return {std::move(name), std::move(driver), std::move(serial), std::move(byId), node};
}

}  // namespace ravel::testing
