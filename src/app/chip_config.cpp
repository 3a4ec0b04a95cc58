#include "app/chip_config.h"

#include "app/main_data.h"
#include "ops/chip_setting_printout.h"

namespace ravel {

ChipConfigOutcome ButtonCfgClick(AppCore& app, const ChipConfigDialogRunner& showDialog) {
  Job& job = app.job;
  if (!job.ChipSelected) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "请选择并确认芯片型号！", MessageButtons::Ok);
    return {};
  }
  const ChipConfigDialog dialog = ChipConfigDialogFor(job.settings.ChipFamily);
  const ChipConfigOutcome outcome = showDialog(dialog);

  if (outcome.optionChanged) ComputeOptionChecksums(job);
  if (outcome.applied && dialog != ChipConfigDialog::TRH85xCfgFrm) {
    // Otherwise the option data that decide whether anything is written stay as they were
    // before the dialog, and a new access window would never reach the chip.
    FillOptionView(app);
    job.settings.WriteOptionAfterVerify = (job.settings.AreaCtrl & 0x80) != 0;
  }
  app.page.ChkBoxErsCFG = (job.settings.ProtectCtrl & 0x04) != 0;
  PrintChipSetting(job, app.console);
  return outcome;
}

}  // namespace ravel
