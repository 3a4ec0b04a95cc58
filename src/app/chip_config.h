#pragma once
#include <cstdint>
#include <functional>

#include "app/app_core.h"

namespace ravel {

// The three chip configuration dialogs, by the chip family they serve.
enum class ChipConfigDialog : std::uint8_t { TRH85xCfgFrm, TRAxxCfgFrm, TRA6M4xCfgFM };

[[nodiscard]] constexpr ChipConfigDialog ChipConfigDialogFor(std::uint8_t chipFamily) {
  if (chipFamily < 0x80) return ChipConfigDialog::TRH85xCfgFrm;
  if (chipFamily >= 0xA0) return ChipConfigDialog::TRA6M4xCfgFM;
  return ChipConfigDialog::TRAxxCfgFrm;
}

// What a configuration dialog reports when it has closed.
struct ChipConfigOutcome {
  bool applied = false;        // its values went into the job (OK, or Cancel where it applies)
  bool optionChanged = false;  // and some option buffer byte changed
};

// Shows the dialog modally and reports how it closed.
using ChipConfigDialogRunner = std::function<ChipConfigOutcome(ChipConfigDialog)>;

// The "芯片配置设置" button: without a chosen chip the information box "请选择并确认芯片型号！";
// otherwise the family's dialog. After it closes: a changed option buffer gets its two sums
// again; after an RA dialog applied, the option data are examined again as the option view
// does, so the write flag follows what the dialog set; then ChkBoxErsCFG := ProtectCtrl bit 2,
// and the chip settings are printed. Returns what the dialog reported.
ChipConfigOutcome ButtonCfgClick(AppCore& app, const ChipConfigDialogRunner& showDialog);

}  // namespace ravel
