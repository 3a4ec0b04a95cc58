/*
 * Reads a terminal's kernel-held speed via TCGETS2; a failed ioctl yields the default-zero
 * LineSpeed.
 */
#include "line_speed_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace ravel::testing {

LineSpeed ReadLineSpeed(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return {};
  return {(t.c_cflag & CBAUD) == BOTHER, t.c_ospeed};
}

}  // namespace ravel::testing
