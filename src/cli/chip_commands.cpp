/*
 * Runs the chips and chip commands. chips lists the series from ChipSeriesList, or the parts of
 * one series picked by name or by index. chip reads its arguments, builds a fresh CliSession,
 * selects the part through SelectListedChip and prints the job's chip record. SelectListedChip
 * makes the two calls the dialog's OK and the window's chip change make, in that order, so the
 * printed record matches what the window would hold for the same part.
 */
#include <iostream>
#include <optional>
#include <string>

#include "app/app_core.h"
#include "base/format.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "job/chip_catalogue.h"

namespace ravel::cli {
namespace {

// A range that does not exist prints "none"; otherwise both ends are printed in hex with the two
// dots between them.
std::string RangeText(const AddressRange& r) {
  if (!r.Exists()) return "none";
  return Format("0x%0.8x..0x%0.8x", r.start, r.end);
}

// Fields come from two records that the selection fills: job.settings for family, index, control
// bytes, option rows and clocks, job.chip for sizes, ranges, chip parameters and option sums.
void PrintChipRecord(const Job& job) {
  const ControlSetting& cs = job.settings;
  const TChipRecord& c = job.chip;
  std::cout << "Chip:            " << c.ChipName << '\n'
            << Format("Family/index:    0x%0.2x / %d\n", cs.ChipFamily, cs.ChipIndex)
            << Format("Main flash:      %d KB  %s (to process: %d KB)\n", c.MainFlashKB, RangeText(c.MainRange),
                      c.MainKBToProcess)
            << Format("Data flash:      %d KB  %s (%d units of 256 bytes)\n", c.DataFlashKB, RangeText(c.DataRange),
                      c.DataFlashUnits)
            << Format("Ext. flash:      %d units of 256 bytes  %s%s\n", c.ExtFlashUnits, RangeText(c.ExtRange),
                      c.UserBootAreaFlag ? " (user boot area)" : "")
            << Format("Option:          %d rows  %s\n", cs.OptionRows, RangeText(c.OptionRange))
            << Format("Control bytes:   Interface %0.2x Area %0.2x Protect %0.2x Fill %0.2x Chip %0.2x Option %0.2x\n",
                      cs.InterfaceCtrl, cs.AreaCtrl, cs.ProtectCtrl, cs.FillCtrl, cs.ChipCtrl, cs.OptionCtrl)
            << Format("Clocks:          %d / %d%s\n", cs.ClockIndex, cs.CpuClockIndex,
                      c.Supply3V3Only ? "  (3.3 V supply only)" : "")
            << Format("Chip parameters: %d, %d, %d, %d, %d\n", c.ChipParam1, c.ChipParam2, c.ChipParam3, c.ChipParam4,
                      c.ChipParam5)
            << Format("ID code length:  %d\n", c.IdCodeLength)
            << Format("Option sums:     CRC16 0x%0.4x  SUM16 0x%0.4x\n", c.OptionCrc16, c.OptionSum16);
}

}  // namespace

// Selects a listed part exactly as the chip dialog's OK and the window's chip change do.
bool SelectListedChip(AppCore& app, const std::string& part, const std::string& series) {
  const auto choice = FindChipChoice(part, series);
  // An empty series only drops the "in series" part of the message.
  if (!choice) {
    std::cerr << "unknown part \"" << part << "\"" << (series.empty() ? "" : " in series \"" + series + "\"")
              << " (ravel300rx-cli chips lists them)\n";
    return false;
  }
  // The choice is applied to the job first, and then the selection is applied with the app's
  // controls.
  BitBtnOKClick(app.job, *choice);
  ApplyChipSelection(app.job, app.Controls());
  return true;
}

int RunChips(const std::vector<std::string>& args) {
  // Help is recognised only as the first argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "usage: ravel300rx-cli chips [SERIES]\n"
                 "Without SERIES lists the 22 series (index, code, part count, name);\n"
                 "with SERIES (its name or index) lists its parts in order (ChipIndex, name).\n";
    return 0;
  }
  const auto list = ChipSeriesList();
  if (args.empty()) {
    for (std::size_t i = 0; i < list.size(); ++i)
      std::cout << Format("%2d  0x%0.2x  %3d  %s\n", i, list[i].code, list[i].parts.size(), list[i].name);
    return 0;
  }
  // The name is tried first; only an argument made wholly of digits is then read as an index, so
  // "3" picks list[3], while an index past the end stays unknown.
  std::optional<std::size_t> index = FindSeriesIndex(args[0]);
  // The empty check is needed because find_first_not_of on an empty string also returns npos,
  // which would hand an empty string to stoul.
  if (!index && !args[0].empty() && args[0].find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long n = std::stoul(args[0]);
    if (n < list.size()) index = n;
  }
  if (!index) {
    std::cerr << "unknown series \"" << args[0] << "\" (ravel300rx-cli chips lists them)\n";
    return 1;
  }
  const auto& s = list[*index];
  // The position printed is the one the help calls ChipIndex.
  for (std::size_t i = 0; i < s.parts.size(); ++i) std::cout << Format("%3d  %s\n", i, s.parts[i]);
  return 0;
}

int RunChip(const std::vector<std::string>& args) {
  std::string part, series;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::cout << "usage: ravel300rx-cli chip [--series NAME] PART\n"
                   "Selects the part as the chip dialog does, prints the window's memo lines,\n"
                   "then the chip record: sizes, ranges, control bytes, chip parameters, option sums.\n";
      return 0;
    }
    // A trailing --series with no value falls through to the error branch, because it starts with
    // "--".
    if (args[i] == "--series" && i + 1 < args.size()) {
      series = args[++i];
    } else if (part.empty() && args[i].rfind("--", 0) != 0) {
      part = args[i];
    } else {
      std::cerr << "chip: unexpected argument \"" << args[i] << "\"\n";
      return 2;
    }
  }
  if (part.empty()) {
    std::cerr << "usage: ravel300rx-cli chip [--series NAME] PART\n";
    return 2;
  }
  // The session is built only once the arguments are known to be good, so every run starts from a
  // new job.
  CliSession session;
  AppCore& app = *session.app;
  if (!SelectListedChip(app, part, series)) return 1;
  // The blank line separates the memo lines the selection prints from the record.
  std::cout << '\n';
  PrintChipRecord(app.job);
  return 0;
}

}  // namespace ravel::cli
