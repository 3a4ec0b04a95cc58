#include "app/project.h"

#include <memory>

#include "base/format.h"
#include "base/message_line.h"
#include "app/main_data.h"
#include "ops/block_table.h"
#include "ops/chip_setting_printout.h"
#include "job/chip_catalogue.h"
#include "job/chip_selection.h"

namespace ravel {
namespace {

// The file keeps only the option range's start: the end follows the restored RA part.
std::optional<std::uint32_t> OptionRangeEndOf(const Job& job, std::uint32_t /*optionStart*/) {
  if (!IsRaFamily(job.settings.ChipFamily)) return std::nullopt;
  if (const auto range = RaOptionRange(job.chip.ChipName)) return range->end;
  return std::nullopt;
}

}  // namespace

ProjectOutcome LoadProject(AppCore& app, const std::filesystem::path& file, bool batchMode) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return ProjectOutcome::NotFound;
  Job& job = app.job;
  ShowMessageLine(app.console, app.clock,
                  Format("Load Orvane Project file of \"%s\" at ", file.string()) + app.clock.ShortDate());
  ProjectFileInfo info;
  const ProjectReadResult read = ReadProjectFile(file, job, info, {app.console, app.clock, batchMode});
  if (!read.ok()) return ProjectOutcome::Refused;

  const StoredJobHeader header(info.jobHeader);
  job.settings.ChipCtrl = 0;
  RestoreJobFlags(job, info.jobFlags);
  RestoreJobFields(job, header, OptionRangeEndOf);
  SetMCUNameEdit(job, app.Controls(), job.chip.ChipName);
  job.settings.OnlineSN = (info.jobFlags & kJobFlagUserBootArea) != 0;
  job.FileLoaded = true;
  job.ProjectFileName = file.filename().string();
  app.console.SetStatusPanel(2, job.ObjectFileName);
  // The chip change above resets chip values; the stored ones win.
  RestoreJobFields(job, header, OptionRangeEndOf);
  // The views' sums are computed with the project's own kind, not the box as it was.
  app.page.ChkBoxCrcEN = (job.settings.InterfaceCtrl & 0x10) == 0;
  RefreshViews(app);
  // The family set-up runs before the page is set, or it would overwrite the restored
  // interface, CRC and option choices.
  SetupFamilyControls(job, app.Controls());
  ApplySettingsToControls(job, app.page);
  app.page.OnLineSN_Chk = job.settings.OnlineSN;
  FollowCrcChoice(app);
  PrintChipSetting(job, app.console);
  if (!IsRaFamily(job.settings.ChipFamily)) (void)BuildBlockTable(job, app.console);
  return ProjectOutcome::Loaded;
}

ProjectOutcome SaveProject(AppCore& app, const std::filesystem::path& file, std::uint8_t foundCount) {
  Job& job = app.job;
  if (!job.ChipSelected) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "未选择并确认芯片型号！", MessageButtons::Ok);
    return ProjectOutcome::NoChip;
  }
  if (!job.FileLoaded) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "未加载目标文件！", MessageButtons::Ok);
    return ProjectOutcome::NotLoaded;
  }
  PrintChipSetting(job, app.console);
  CollectSettings(app);
  ProjectWriteOptions options;
  options.foundCount = foundCount;
  if (!WriteProjectFile(file, job, options, {app.console, app.clock, false})) return ProjectOutcome::Failed;
  job.ProjectFileName = file.filename().string();
  return ProjectOutcome::Saved;
}

}  // namespace ravel
