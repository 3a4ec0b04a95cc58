/*
 * Turns each main-window command into started units. A command checks that a chip is chosen, that
 * a file is loaded, that the block table fits and that the serial number can be placed, as that
 * command needs. It collects the page settings, then walks the units and hands each chosen one a
 * UnitOperations starter through StartOn. A failed check shows a message box and comes back as a
 * Refused CommandResult carrying the text. Single steps, Program and Auto, first-unit reads and
 * the firmware upgrade differ in which units they take and which channel fields they reset first.
 */
#include "app/commands.h"

#include "app/main_data.h"
#include "base/format.h"
#include "base/message_line.h"
#include "job/chip_catalogue.h"
#include "ops/block_table.h"
#include "ops/chip_setting_printout.h"

namespace ravel {
namespace {

constexpr std::string_view kAutoNoteText = "注意：RA系列SWD模式下Option数据的烧写还未支持，如有用到，请联系我们!";
constexpr std::string_view kNoDeviceText = "No Device is Connected!";
constexpr UnitIndex kFirstUnit{0};

// Stages that read the image buffers while they run.
constexpr Stage kImageStages[] = {Stage::JobHeader,   Stage::LoadMain,   Stage::LoadExt,    Stage::LoadData,
                                  Stage::ProgramMain, Stage::ProgramExt, Stage::ProgramData, Stage::VerifyMain,
                                  Stage::VerifyExt,   Stage::VerifyData};

}  // namespace

// Idle units never count; a busy unit counts while it is in an Auto chain or its current stage is
// one of kImageStages.
bool ImageInUse(const UnitLink& link) {
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const TUnitChannel& ch = link.channel(UnitIndex(i));
    if (!ch.UnitBusy) continue;
    // An Auto run comes to its program and verify steps later.
    if (ch.AutoChain) return true;
    for (const Stage s : kImageStages)
      if (ch.UnitStage == s) return true;
  }
  return false;
}

ReadRangeResult ApplyAddressDialog(const AddressDialogValues& values, std::uint8_t chipFamily,
                                   AddressReadRange& range) {
  // The result's range is copied back whatever its status. So on EndBelowStart, `range` ends up
  // holding whatever RoundReadRange returned for a range it refused.
  const ReadRange current{range.ReadStartAddress, range.ReadEndAddress, range.ReadLength};
  const ReadMode mode = values.rangeMode ? ReadMode::StartAndEnd : ReadMode::StartAndLength;
  const ReadRangeResult result = RoundReadRange(current, chipFamily, mode, values.start, values.end, values.length);
  range = {result.range.ReadStartAddress, result.range.ReadEndAddress, result.range.ReadLength};
  return result;
}

Commands::Commands(AppCore& app, UnitLink& link, UnitOperations& ops, const FirmwareState& firmware,
                   std::function<bool(UnitIndex)> unitEnabled)
    : app_(app), link_(link), ops_(ops), firmware_(firmware), unitEnabled_(std::move(unitEnabled)) {}

bool Commands::Usable(UnitIndex unit) const {
  // With no unitEnabled_ filter, every connected unit counts as enabled.
  return link_.channel(unit).UnitConnected && (!unitEnabled_ || unitEnabled_(unit));
}

// Works on a copy and returns it, so callers either assign the result back into their own `r` or
// return it straight away; the box only has OK, so its answer is dropped.
CommandResult Commands::Refuse(CommandResult r, MessageKind kind, std::string_view text) {
  (void)app_.console.ShowMessageBox(kind, text, MessageButtons::Ok);
  r.outcome = CommandOutcome::Refused;
  r.refusal = std::string(text);
  return r;
}

bool Commands::ChipMissing(CommandResult& r) {
  // Returns true after refusing, so callers can write `if (ChipMissing(r)) return r;`.
  if (app_.job.ChipSelected) return false;
  r = Refuse(r, MessageKind::Information, kNoChipText);
  return true;
}

bool Commands::FileMissing(CommandResult& r) {
  if (app_.job.FileLoaded) return false;
  r = Refuse(r, MessageKind::Information, kNoFileText);
  return true;
}

bool Commands::BlockTableRefuses(CommandResult& r) {
  // RA chips are never refused here, since PrepareBlockTable builds no table for them. For other
  // families the overflow flag is only current after PrepareBlockTable, so every caller runs that
  // first.
  if (IsRaFamily(app_.job.settings.ChipFamily) || !app_.job.BlockTableOverflow) return false;
  r = Refuse(r, MessageKind::Error,
             Format("The loaded data needs more than %d programming blocks: nothing is started.",
                    static_cast<int>(kMaxProgrammingBlocks)));
  return true;
}

void Commands::PrepareBlockTable() {
  if (!IsRaFamily(app_.job.settings.ChipFamily)) (void)BuildBlockTable(app_.job, app_.console);
}

// Clearing the unit's number for every other starter keeps a number from an earlier Program from
// riding along with a different step.
void Commands::StartOn(UnitIndex unit, CommandResult& r, Starter starter) {
  // Only Program and Auto with on-line serial numbers set a number of the unit's own.
  if (starter != &UnitOperations::StartProgram && starter != &UnitOperations::StartAutoProgram)
    ops_.SetUnitSerialNumber(unit, std::nullopt);
  (ops_.*starter)(unit);
  r.started[unit.value()] = true;
  r.outcome = CommandOutcome::Started;
}

CommandResult Commands::SingleStep(Needs needs, Starter starter, bool resetRx) {
  CommandResult r;
  // Settings are collected before the checks, so they are taken even when the command is then
  // refused.
  CollectSettings(app_);
  if (needs == Needs::FileAndChip && FileMissing(r)) return r;
  if (ChipMissing(r)) return r;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex unit(i);
    TUnitChannel& ch = link_.channel(unit);
    // A unit in the middle of Auto keeps its chain, or its chip would end unverified.
    if (!Usable(unit) || ch.UnitBusy) continue;
    ch.AutoChain = false;
    // The option-config commands pass false and keep the unit's received length.
    if (resetRx) ch.RxLength = 0;
    StartOn(unit, r, starter);
  }
  return r;
}

CommandResult Commands::Download() {
  CommandResult r;
  // A fresh tag per download from clock_.Random(256). Like the printout below, it comes before the
  // checks, so a refused download still changes the tag and prints the setting.
  app_.job.settings.DownloadTag = static_cast<std::uint8_t>(app_.clock.Random(256));
  PrepareBlockTable();
  PrintChipSetting(app_.job, app_.console);
  CollectSettings(app_);
  if (FileMissing(r) || ChipMissing(r) || BlockTableRefuses(r)) return r;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex unit(i);
    TUnitChannel& ch = link_.channel(unit);
    // A unit halfway through its firmware upgrade would be left without firmware.
    if (!Usable(unit) || (ch.UnitBusy && ch.UnitStage == Stage::FirmwareUpgrade)) continue;
    ch.RxLength = 0;
    StartOn(unit, r, &UnitOperations::StartDownload);
  }
  return r;
}

CommandResult Commands::BlankCheck() { return SingleStep(Needs::Chip, &UnitOperations::StartBlankCheck); }
CommandResult Commands::Erase() { return SingleStep(Needs::Chip, &UnitOperations::StartErase); }
CommandResult Commands::Verify() { return SingleStep(Needs::FileAndChip, &UnitOperations::StartVerify); }
CommandResult Commands::DataFlashProgram() {
  return SingleStep(Needs::FileAndChip, &UnitOperations::StartDataFlashProgram);
}
CommandResult Commands::DataFlashVerify() {
  return SingleStep(Needs::FileAndChip, &UnitOperations::StartDataFlashVerify);
}
CommandResult Commands::ExtProgram() { return SingleStep(Needs::FileAndChip, &UnitOperations::StartExtProgram); }
CommandResult Commands::ExtVerify() { return SingleStep(Needs::FileAndChip, &UnitOperations::StartExtVerify); }

CommandResult Commands::WriteOptionConfig() {
  (void)app_.console.ShowMessageBox(MessageKind::Information, kAutoNoteText, MessageButtons::Ok);
  return SingleStep(Needs::FileAndChip, &UnitOperations::StartWriteOptionConfig, false);
}

CommandResult Commands::ReadOptionConfig() {
  return SingleStep(Needs::Chip, &UnitOperations::StartReadOptionConfig, false);
}

bool Commands::SerialNumberRefuses(CommandResult& r) {
  const ControlSetting& cs = app_.job.settings;
  if (!cs.OnlineSN) return false;
  // The number goes into the image: never under a unit that programs from it, never outside it.
  if (ImageInUse(link_)) {
    r = Refuse(r, MessageKind::Information, kImageInUseText);
    return true;
  }
  // Widened to 64 bits so the sum cannot wrap. With MainFlashKB 256 the buffer holds 262144 bytes:
  // an address of 0x3FFFC passes (ending exactly at 262144), while 0x3FFFD is refused.
  if (std::uint64_t{cs.SNAddress} + 4 > std::uint64_t{app_.job.chip.MainFlashKB} * 1024) {
    r = Refuse(r, MessageKind::Error,
               Format("The serial number address 0x%0.8x lies outside the main flash.", cs.SNAddress));
    return true;
  }
  return false;
}

void Commands::StartProgramming(CommandResult& r, Starter starter, bool autoChain) {
  ControlSetting& cs = app_.job.settings;
  // Each chip gets a number of its own: the first the next one, each further one an increment on.
  std::uint32_t next = cs.SNValue;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex unit(i);
    TUnitChannel& ch = link_.channel(unit);
    if (!Usable(unit) || ch.UnitBusy) continue;
    ch.RxLength = 0;
    ch.AutoChain = autoChain;
    std::optional<std::uint32_t> serial;
    // Without on-line numbers the unit gets nullopt, which clears any number it held. The callback
    // fires before the start, so Engine can hold the number until the operation begins.
    if (cs.OnlineSN) serial = next += cs.SNIncrement;
    ops_.SetUnitSerialNumber(unit, serial);
    if (serial && SerialNumberWritten) SerialNumberWritten(unit, *serial);
    StartOn(unit, r, starter);
  }
  // When no unit started, SNValue stays as it was and the same numbers are handed out next time.
  if (!cs.OnlineSN || !r.any()) return;
  // The shared image, the view and the edit show the last number used.
  cs.SNValue = next;
  app_.page.SNEdit = Format("0x%0.8x", cs.SNValue);
  std::uint8_t* at = app_.job.mainFlash.data() + cs.SNAddress;
  // Little-endian: 0x12345678 is stored as 78 56 34 12. SerialNumberRefuses has already held
  // SNAddress + 4 within MainFlashKB * 1024.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(cs.SNValue >> (8 * i));
  const AddressRange& main = app_.job.chip.MainRange;
  ShowMainChecksums(app_, main.start, main.end);
  // The indices are inclusive: the four bytes from SNAddress to SNAddress + 3.
  if (MainBytesChanged) MainBytesChanged(cs.SNAddress, cs.SNAddress + 3);
}

CommandResult Commands::Program() {
  CommandResult r;
  // Unlike Download and Auto, file and chip are checked before the table is built, and settings
  // are collected only once the table passes.
  if (FileMissing(r) || ChipMissing(r)) return r;
  PrepareBlockTable();
  if (BlockTableRefuses(r)) return r;
  CollectSettings(app_);
  if (SerialNumberRefuses(r)) return r;
  StartProgramming(r, &UnitOperations::StartProgram, false);
  return r;
}

CommandResult Commands::AutoProgram() {
  CommandResult r;
  // Printout, table, settings and note all come before any check, so a refused Auto still does
  // them.
  PrintChipSetting(app_.job, app_.console);
  PrepareBlockTable();
  CollectSettings(app_);
  (void)app_.console.ShowMessageBox(MessageKind::Information, kAutoNoteText, MessageButtons::Ok);
  if (FileMissing(r) || ChipMissing(r) || BlockTableRefuses(r)) return r;
  if (SerialNumberRefuses(r)) return r;
  StartProgramming(r, &UnitOperations::StartAutoProgram, true);
  return r;
}

CommandResult Commands::ReadOnFirstUnit(Starter starter) {
  CommandResult r;
  if (ChipMissing(r)) return r;
  if (!Usable(kFirstUnit)) return Refuse(r, MessageKind::Warning, "请刷新并连接设备！");
  TUnitChannel& ch = link_.channel(kFirstUnit);
  // A busy first unit gives NothingStarted with no message.
  if (ch.UnitBusy) return r;
  // Read-back data lands in the buffers other units may be programming from.
  if (ImageInUse(link_)) return Refuse(r, MessageKind::Information, kImageInUseText);
  CollectSettings(app_);
  ch.RxLength = 0;
  ch.AutoChain = false;
  StartOn(kFirstUnit, r, starter);
  return r;
}

CommandResult Commands::ReadMainFlash() { return ReadOnFirstUnit(&UnitOperations::StartReadMain); }
CommandResult Commands::ReadDataFlash() { return ReadOnFirstUnit(&UnitOperations::StartReadDataFlash); }
CommandResult Commands::ReadExtFlash() { return ReadOnFirstUnit(&UnitOperations::StartReadExt); }
CommandResult Commands::ReadChipChecksum() { return ReadOnFirstUnit(&UnitOperations::StartReadChecksum); }

CommandResult Commands::AddressRead(bool rangeMode, const AddressPrompt& prompt) {
  CommandResult r;
  if (ChipMissing(r)) return r;
  if (!Usable(kFirstUnit)) return Refuse(r, MessageKind::Information, "请连接好设备！");
  AddressReadRange& range = ops_.addressRead;
  // The dialog opens pre-filled with the last range. A missing prompt or a cancel returns
  // NothingStarted.
  AddressDialogValues values{rangeMode, range.ReadStartAddress, range.ReadEndAddress, range.ReadLength};
  if (!prompt || !prompt(values)) return r;
  const ReadRangeResult applied = ApplyAddressDialog(values, app_.job.settings.ChipFamily, range);
  if (applied.status == ReadRangeStatus::EndBelowStart)
    return Refuse(r, MessageKind::Information, ReadRangeMessage(applied));
  // A shortened range is only reported as a line and the read goes on. The new range is already
  // stored, so it stays even when the busy check below stops the read.
  if (applied.status == ReadRangeStatus::Shortened) ShowMessageLine(app_.console, app_.clock, ReadRangeMessage(applied));
  CollectSettings(app_);
  TUnitChannel& ch = link_.channel(kFirstUnit);
  if (ch.UnitBusy) return r;
  ch.AutoChain = false;
  ch.RxLength = 0;
  StartOn(kFirstUnit, r, rangeMode ? &UnitOperations::StartReadAddressRange : &UnitOperations::StartReadAddressMemory);
  return r;
}

CommandResult Commands::ReadAddressMemory(const AddressPrompt& prompt) { return AddressRead(false, prompt); }
CommandResult Commands::ReadSpecificMemory(const AddressPrompt& prompt) { return AddressRead(true, prompt); }

CommandResult Commands::DoFirmwareUpgrade(const std::function<void()>& readFirmwareFile) {
  CommandResult r;
  // Reading the file again first means a file replaced since start-up is the one used.
  if (readFirmwareFile) readFirmwareFile();
  if (!firmware_.FirmwareLoaded || link_.FoundCount == 0) return Refuse(r, MessageKind::Information, kNoDeviceText);
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex unit(i);
    TUnitChannel& ch = link_.channel(unit);
    if (!Usable(unit)) continue;
    // A busy unit is skipped with a line in its log instead of being interrupted.
    if (ch.UnitBusy) {
      link_.LogUnitLine("Busy: its firmware is not upgraded now.", unit);
      continue;
    }
    ch.RxLength = 0;
    StartOn(unit, r, &UnitOperations::StartFirmwareUpgrade);
  }
  return r;
}

}  // namespace ravel
