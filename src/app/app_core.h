#pragma once
#include <cstddef>
#include <cstdint>

#include "app/chip_setting_page.h"
#include "base/clock.h"
#include "base/operator_console.h"
#include "job/chip_selection.h"
#include "job/job.h"

namespace ravel {

// The main window's state without widgets: the job, the page values, the family-dependent
// window state, and where output and time come from. The window and the command line both own one.
// What a hex view shows: rows of 16 bytes from a chip address, read from a buffer index.
struct HexViewRange {
  std::uint32_t firstAddress = 0;
  std::uint32_t rows = 0;
  std::size_t bufferIndex = 0;
};

struct AppCore {
  AppCore(OperatorConsole& c, Clock& k) : console(c), clock(k) {}

  Job job;
  ChipSettingPage page;
  ChipWindowState window;
  HexViewRange mainView;
  HexViewRange dataView;
  HexViewRange extView;  // the ext. flash area, or the option data for RA chips
  OperatorConsole& console;
  Clock& clock;

  [[nodiscard]] ChipControls Controls() { return {page, window, console, clock}; }
};

}  // namespace ravel
