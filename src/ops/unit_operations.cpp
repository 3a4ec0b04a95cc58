/*
 * Drives each programming unit through download, blank check, erase, program, verify, read, option
 * and checksum steps, plus address reads and a firmware upgrade. A Start call finds the step's row
 * in kSteps, sets the channel's stage and gauge, logs the message and sends the request. The link
 * then calls the handler registered for that stage with the reply status. Block stages move
 * BlockPos on and resend the same step until BlockEnd, then go to the next area or, with
 * AutoChain, to the next step; each step's handlers finish with EndOperation or Fail. A unit's
 * serial number is patched into the shared main image only while that unit's request is built.
 */
#include "ops/unit_operations.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/format.h"
#include "base/little_endian.h"
#include "job/conversion_library.h"
#include "link/frame_codec.h"
#include "link/request_builders.h"
#include "ops/firmware_requests.h"
#include "ops/option_read_printout.h"

namespace ravel {

// The order must match kSteps, which RowOf indexes by the enum's numeric value.
enum class OperationStep : std::uint8_t {
  Download,
  MainDownload,
  ExtDownload,
  DataDownload,
  AutoProgram,
  BlankCheck,
  Erase,
  Program,
  DataProgram,
  ExtProgram,
  Verify,
  ExtVerify,
  DataVerify,
  ReadMain,
  ReadExt,
  ReadData,
  WriteOption,
  ReadOption,
  ReadChecksum,
};

namespace {

using Step = OperationStep;

// What a step's gauge counts: a timed 1000 steps, or the KB of an area in blocks.
enum class Area : std::uint8_t { Timed, MainToProcess, MainWhole, Ext, Data };

// A row gives the stage the channel takes at Start, where the gauge total comes from, and the log
// line.
struct StepRow {
  Stage stage;
  Area gauge;
  const char* message;
  const char* raMessage;  // the RA wording where it differs
};

// Indexed by Step.
constexpr StepRow kSteps[] = {
    {Stage::JobHeader, Area::Timed, "Start Data Downloading ......", nullptr},
    {Stage::LoadMain, Area::MainToProcess, "Download Main Memory Data ......", nullptr},
    {Stage::LoadExt, Area::Ext, "Start to Download Ext. User Data.......", nullptr},
    {Stage::LoadData, Area::Data, "Start to Donwload Data Flash Data......", nullptr},
    {Stage::BlankCheck, Area::Timed, "开始自动编程,目标芯片空检查......", nullptr},
    {Stage::BlankCheck, Area::Timed, "Do Chip blank checking......", nullptr},
    {Stage::Erase, Area::Timed, "Do Chip Erasing......", nullptr},
    {Stage::ProgramMain, Area::MainToProcess, "Starting Data programming......", nullptr},
    {Stage::ProgramData, Area::Data, "Starting Data Flash Programming......", nullptr},
    {Stage::ProgramExt, Area::Ext, "Starting Extend Data programming......", nullptr},
    {Stage::VerifyMain, Area::Timed, "编程完成，执行校验......", nullptr},
    {Stage::VerifyExt, Area::Timed, "Do Chip Ext. Falsh Data Verification......", nullptr},
    {Stage::VerifyData, Area::Timed, "Do Chip Data Flash Verification......", nullptr},
    {Stage::ReadMain, Area::MainWhole, "Start Read Chip Memory......", nullptr},
    {Stage::ReadExt, Area::Ext, "Start Read Chip Ext. Memory......", "Start Read Chip Boot Memory......"},
    {Stage::ReadData, Area::Data, "Start Read Chip E2 Data Memory......", nullptr},
    {Stage::WriteOption, Area::Timed, "Start Prog Chip Option and COnfiguration Data ......", nullptr},
    {Stage::ReadOption, Area::Timed, "Start Read Chip Option and Configuration Data......", nullptr},
    {Stage::ReadChecksum, Area::Timed, "Do Read Chip Checksum Data......", nullptr},
};

// No bounds check: the step must be a real enumerator for the index to fall inside kSteps.
constexpr const StepRow& RowOf(Step step) { return kSteps[static_cast<std::size_t>(step)]; }

// The step whose request a block stage repeats.
struct BlockStep {
  Stage stage;
  Step step;
};
// Maps each block stage to the step whose request the next block sends. Download and program
// stages map to their start steps; read stages map to their own steps.
constexpr BlockStep kBlockSteps[] = {
    {Stage::LoadMain, Step::MainDownload}, {Stage::LoadExt, Step::ExtDownload},   {Stage::LoadData, Step::DataDownload},
    {Stage::ProgramMain, Step::Program},   {Stage::ProgramExt, Step::ExtProgram}, {Stage::ProgramData, Step::DataProgram},
    {Stage::ReadMain, Step::ReadMain},     {Stage::ReadExt, Step::ReadExt},       {Stage::ReadData, Step::ReadData},
};

// Linear lookup. A stage not in the table falls back to ReadMain.
Step RepeatedStep(Stage stage) {
  for (const BlockStep& b : kBlockSteps)
    if (b.stage == stage) return b.step;
  return Step::ReadMain;
}

// Where a read block lands.
struct ReadTarget {
  Stage stage;
  ImageBuffer Job::*buffer;
  // When set, the chip's MainBase, rounded down to 16 bytes, is added to the buffer offset.
  bool mainBase;
  const char* done;
};
constexpr ReadTarget kReadTargets[] = {
    {Stage::ReadMain, &Job::mainFlash, true, "Main Data has bee read out!"},
    {Stage::ReadExt, &Job::extFlash, false, "Ext Memory Data has bee read out!"},
    {Stage::ReadData, &Job::dataFlash, false, "Data Falsh has bee read out!"},
};

// Verify and checksum replies: byte 9 holds the area flags, 10.. the unit's sums.
constexpr std::size_t kFlagsAt = 9;
constexpr std::size_t kMainSumAt = 10;
constexpr std::size_t kExtSumAt = 14;
constexpr std::size_t kDataSumAt = 18;
// Area verify replies put their result at byte 8, and kAreaMatch there means the sums agreed. The
// chip's sum is still read at kMainSumAt.
constexpr std::size_t kAreaResultAt = 8;
constexpr std::uint8_t kAreaMatch = 6;
// OnBlankCheck treats these two statuses as a not-blank result, not as a failure.
constexpr std::uint8_t kNotBlank = 0x15;
constexpr std::uint8_t kNotBlankAlso = 0xE0;

// Payload bytes a sum reply must hold for the bytes its handler reads.
std::size_t SumReplyBytes(const ControlSetting& cs) {
  // The payload must reach the last 4-byte sum the handler reads, less the packet header. With
  // data flash used, bytes up to offset 22 are needed, which is 22 − kPacketHeaderSize payload
  // bytes.
  if (cs.DataFlashUsed) return kDataSumAt + 4 - kPacketHeaderSize;
  if (cs.ExtAreaUsed) return kExtSumAt + 4 - kPacketHeaderSize;
  return kMainSumAt + 4 - kPacketHeaderSize;
}

}  // namespace

// Allocates the 64 KB address-read buffer and registers one handler per stage, so each reply is
// routed by the channel's UnitStage. Several stages share a handler that branches on the stage
// itself.
UnitOperations::UnitOperations(UnitLink& link, Job& job, Clock& clock, OperationHost& host,
                               const FirmwareState& firmware)
    : link_(link),
      job_(job),
      clock_(clock),
      host_(host),
      firmware_(firmware),
      addressBuffer_(std::make_unique<std::array<std::uint8_t, 0x10000>>()) {
  using Handler = void (UnitOperations::*)(UnitIndex, std::uint8_t);
  const struct {
    Stage stage;
    Handler handler;
  } handlers[] = {
      {Stage::JobHeader, &UnitOperations::OnJobHeader},       {Stage::LoadMain, &UnitOperations::OnDownloadBlock},
      {Stage::LoadExt, &UnitOperations::OnDownloadBlock},     {Stage::LoadData, &UnitOperations::OnDownloadBlock},
      {Stage::BlankCheck, &UnitOperations::OnBlankCheck},     {Stage::Erase, &UnitOperations::OnErase},
      {Stage::ProgramMain, &UnitOperations::OnProgramBlock},  {Stage::ProgramExt, &UnitOperations::OnProgramBlock},
      {Stage::ProgramData, &UnitOperations::OnProgramBlock},  {Stage::VerifyMain, &UnitOperations::OnVerify},
      {Stage::VerifyExt, &UnitOperations::OnAreaVerify},      {Stage::VerifyData, &UnitOperations::OnAreaVerify},
      {Stage::ReadMain, &UnitOperations::OnReadBlock},        {Stage::ReadExt, &UnitOperations::OnReadBlock},
      {Stage::ReadData, &UnitOperations::OnReadBlock},        {Stage::ReadChecksum, &UnitOperations::OnReadChecksum},
      {Stage::WriteOption, &UnitOperations::OnWriteOption},   {Stage::ReadOption, &UnitOperations::OnReadOption},
      {Stage::ReadRange, &UnitOperations::OnAddressMemory},   {Stage::ReadRangeBlocks, &UnitOperations::OnAddressRange},
      {Stage::FirmwareUpgrade, &UnitOperations::OnFirmwareBlock},
  };
  for (const auto& h : handlers) {
    // The lambda captures this, so this object must outlive its registrations on link_.
    link_.handlers().Register(h.stage, [this, fn = h.handler](UnitIndex unit, std::uint8_t status) {
      (this->*fn)(unit, status);
    });
  }
}

// Each public Start call only chooses the step; Start does the rest.
void UnitOperations::StartDownload(UnitIndex unit) { Start(unit, Step::Download); }
void UnitOperations::StartMainDownload(UnitIndex unit) { Start(unit, Step::MainDownload); }
void UnitOperations::StartExtDownload(UnitIndex unit) { Start(unit, Step::ExtDownload); }
void UnitOperations::StartDataFlashDownload(UnitIndex unit) { Start(unit, Step::DataDownload); }
void UnitOperations::StartAutoProgram(UnitIndex unit) { Start(unit, Step::AutoProgram); }
void UnitOperations::StartBlankCheck(UnitIndex unit) { Start(unit, Step::BlankCheck); }
void UnitOperations::StartErase(UnitIndex unit) { Start(unit, Step::Erase); }
void UnitOperations::StartProgram(UnitIndex unit) { Start(unit, Step::Program); }
void UnitOperations::StartDataFlashProgram(UnitIndex unit) { Start(unit, Step::DataProgram); }
void UnitOperations::StartExtProgram(UnitIndex unit) { Start(unit, Step::ExtProgram); }
void UnitOperations::StartVerify(UnitIndex unit) { Start(unit, Step::Verify); }
void UnitOperations::StartExtVerify(UnitIndex unit) { Start(unit, Step::ExtVerify); }
void UnitOperations::StartDataFlashVerify(UnitIndex unit) { Start(unit, Step::DataVerify); }
void UnitOperations::StartReadMain(UnitIndex unit) { Start(unit, Step::ReadMain); }
void UnitOperations::StartReadExt(UnitIndex unit) { Start(unit, Step::ReadExt); }
void UnitOperations::StartReadDataFlash(UnitIndex unit) { Start(unit, Step::ReadData); }
void UnitOperations::StartWriteOptionConfig(UnitIndex unit) { Start(unit, Step::WriteOption); }
void UnitOperations::StartReadOptionConfig(UnitIndex unit) { Start(unit, Step::ReadOption); }
void UnitOperations::StartReadChecksum(UnitIndex unit) { Start(unit, Step::ReadChecksum); }

// The gauge total comes from the row's Area: Timed keeps 1000, and the others use the chip's
// sizes. Ext flash is counted as ExtFlashUnits / 4, so 64 units give 16.
void UnitOperations::Start(UnitIndex unit, Step step) {
  const StepRow& row = RowOf(step);
  const TChipRecord& chip = job_.chip;
  std::uint16_t total = 1000;
  switch (row.gauge) {
    case Area::Timed:
      break;
    case Area::MainToProcess:
      total = chip.MainKBToProcess;
      break;
    case Area::MainWhole:
      total = chip.MainFlashKB;
      break;
    case Area::Ext:
      total = static_cast<std::uint16_t>(chip.ExtFlashUnits / 4);
      break;
    case Area::Data:
      total = chip.DataFlashKB;
      break;
  }
  // The stage is set before the request goes out, because the reply is routed to the handler
  // registered for this stage.
  link_.channel(unit).UnitStage = row.stage;
  // The third argument is true for every area-sized gauge and false for Timed steps.
  link_.BeginOperation(unit, total, row.gauge != Area::Timed);
  // ChipFamily 0x80 and above takes the RA wording where a row has one; only the ReadExt row does.
  const bool ra = job_.settings.ChipFamily >= 0x80;
  link_.LogUnitLine(ra && row.raMessage != nullptr ? row.raMessage : row.message, unit);
  (void)SendStepRequest(unit, step);
}

// While one unit's request is built, the shared image holds that unit's serial number and the
// job its main sums; both are put back when the request has gone out.
class UnitOperations::SerialScope {
 public:
  // Without a serial value the scope does nothing. Otherwise it saves the 4 image bytes at
  // SNAddress and the job's main sums, writes the serial little-endian (0x12345678 becomes 78 56
  // 34 12), and puts the unit's own sums in place.
  SerialScope(Job& job, const UnitSerial& serial) : job_(job), active_(serial.value.has_value()) {
    if (!active_) return;
    at_ = job.mainFlash.data() + job.settings.SNAddress;
    std::copy_n(at_, saved_.size(), saved_.begin());
    savedSums_ = job.mainSums;
    for (std::size_t i = 0; i < 4; ++i) at_[i] = static_cast<std::uint8_t>(*serial.value >> (8 * i));
    job.mainSums = serial.mainSums;
  }
  // Puts back the saved bytes and sums, so other units and later requests see the shared image
  // unchanged.
  ~SerialScope() {
    if (!active_) return;
    std::copy(saved_.begin(), saved_.end(), at_);
    job_.mainSums = savedSums_;
  }
  // Copying is deleted so that the restore can run only once per scope.
  SerialScope(const SerialScope&) = delete;
  SerialScope& operator=(const SerialScope&) = delete;

 private:
  Job& job_;
  bool active_;
  std::uint8_t* at_ = nullptr;
  std::array<std::uint8_t, 4> saved_{};
  AreaChecksums savedSums_;
};

// Stores the value with the job's current sums, then recomputes the sums over the image as patched
// with this unit's number.
void UnitOperations::SetUnitSerialNumber(UnitIndex unit, std::optional<std::uint32_t> value) {
  UnitSerial& serial = serials_[unit.value()];
  serial = {value, job_.mainSums};
  const AddressRange& main = job_.chip.MainRange;
  // The caller keeps the number inside the main flash.
  if (!value || !main.Exists() || std::uint64_t{job_.settings.SNAddress} + 4 > job_.mainFlash.size()) {
    serial.value.reset();
    return;
  }
  // The sums are computed while the number is in the image. When the scope exits it restores the
  // image and the job's sums, so only serial.mainSums keeps the result.
  SerialScope patched(job_, serial);
  // InterfaceCtrl bit 4 clear selects the crc form in ComputeAreaChecksums.
  const bool crc = (job_.settings.InterfaceCtrl & 0x10) == 0;
  serial.mainSums = ComputeAreaChecksums(job_.mainFlash.span(), main.start, main.end, crc);
}

std::optional<std::uint32_t> UnitOperations::UnitSerialNumber(UnitIndex unit) const {
  return serials_[unit.value()].value;
}

// Every request is built under the unit's SerialScope, so header, image and program blocks carry
// this unit's serial and sums. Block steps use the channel's current BlockPos. AutoProgram sends a
// blank check, which starts the chain.
bool UnitOperations::SendStepRequest(UnitIndex unit, Step step) {
  const std::uint16_t block = link_.channel(unit).BlockPos;
  const SerialScope patched(job_, serials_[unit.value()]);
  switch (step) {
    case Step::Download:
      return SendJobHeader(link_, unit, job_, clock_);
    case Step::MainDownload:
      return SendMainImageBlock(link_, unit, job_, block);
    case Step::ExtDownload:
      return SendExtImageBlock(link_, unit, job_, block);
    case Step::DataDownload:
      return SendDataImageBlock(link_, unit, job_, block);
    case Step::AutoProgram:
    case Step::BlankCheck:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::BlankCheck);
    case Step::Erase:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::Erase);
    case Step::Program:
      return SendProgramBlock(link_, unit, job_, clock_, ImageRegion::Main, block);
    case Step::DataProgram:
      return SendProgramBlock(link_, unit, job_, clock_, ImageRegion::Data, block);
    case Step::ExtProgram:
      return SendProgramBlock(link_, unit, job_, clock_, ImageRegion::Ext, block);
    case Step::Verify:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::VerifyMain);
    case Step::ExtVerify:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::VerifyExt);
    case Step::DataVerify:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::VerifyData);
    case Step::ReadMain:
      return SendReadBlock(link_, unit, job_, clock_, ImageRegion::Main, block);
    case Step::ReadExt:
      return SendReadBlock(link_, unit, job_, clock_, ImageRegion::Ext, block);
    case Step::ReadData:
      return SendReadBlock(link_, unit, job_, clock_, ImageRegion::Data, block);
    case Step::WriteOption:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::WriteOption);
    case Step::ReadOption:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::ReadOption);
    case Step::ReadChecksum:
      return SendChipOperation(link_, unit, job_, clock_, ChipOperation::ReadChecksum);
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Most error paths end here: the status is reported and the operation ends as failed.
void UnitOperations::Fail(UnitIndex unit, std::uint8_t status) {
  link_.ReportResult(status, unit);
  link_.EndOperation(unit, true);
}

void UnitOperations::PacketError(UnitIndex unit) { Fail(unit, kStatusPacketError); }

// When the timer fires, the call runs only if the unit is still busy in the same operation
// (OperationSerial) and the same stage. A unit restarted or stopped in the meantime drops the
// call.
void UnitOperations::Defer(UnitIndex unit, int ms, void (UnitOperations::*fn)(UnitIndex)) {
  const TUnitChannel& ch = link_.channel(unit);
  clock_.after(ms, [this, unit, fn, serial = ch.OperationSerial, stage = ch.UnitStage] {
    const TUnitChannel& now = link_.channel(unit);
    if (now.OperationSerial != serial || now.UnitStage != stage || !now.UnitBusy) return;
    (this->*fn)(unit);
  });
}

bool UnitOperations::HasPayload(UnitIndex unit, std::size_t bytes) const {
  return PayloadLength(link_.ReplyPacket(unit)) >= bytes;
}

// Download: job header, main image, ext. and data flash images, then the stand-alone run.

void UnitOperations::OnJobHeader(UnitIndex unit, std::uint8_t status) {
  // A good header reply starts the main image download at its first block.
  if (!IsSuccess(status)) return Fail(unit, status);
  StartMainDownload(unit);
}

void UnitOperations::OnDownloadBlock(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  // The unit writes each main block to its storage before it takes the next; the pause
  // holds only this unit, the others go on.
  if (link_.channel(unit).UnitStage == Stage::LoadMain) return Defer(unit, 20, &UnitOperations::ContinueMainDownload);
  AdvanceDownload(unit);
}

// Re-arms the watchdog at 500 after the 20 ms pause, then moves to the next block.
void UnitOperations::ContinueMainDownload(UnitIndex unit) {
  link_.channel(unit).Watchdog = 500;
  AdvanceDownload(unit);
}

// BlockPos counts KB (OnReadBlock multiplies it by 1024), so each block is 4 KB. The gauge leads
// by 3: after the first block BlockPos is 4 and the gauge shows 7.
void UnitOperations::AdvanceDownload(UnitIndex unit) {
  TUnitChannel& ch = link_.channel(unit);
  ch.BlockPos = static_cast<std::uint16_t>(ch.BlockPos + 4);
  link_.SetGaugePosition(unit, ch.BlockPos + 3);
  if (ch.BlockPos < ch.BlockEnd) {
    (void)SendStepRequest(unit, RepeatedStep(ch.UnitStage));
    return;
  }
  const ControlSetting& cs = job_.settings;
  const Stage stage = ch.UnitStage;
  // After main comes ext if used, otherwise data if used; after ext comes data if used; after
  // data, or with neither, the download finishes.
  if (stage == Stage::LoadMain && cs.ExtAreaUsed) return StartExtDownload(unit);
  if (stage != Stage::LoadData && cs.DataFlashUsed) return StartDataFlashDownload(unit);
  FinishDownload(unit);
}

// The operation is ended as a success before the host is told. Only then is the unit sent the
// run-stand-alone request.
void UnitOperations::FinishDownload(UnitIndex unit) {
  link_.EndOperation(unit, false);
  host_.DownloadSucceeded(unit);
  link_.LogUnitLine("Download Success!", unit);
  (void)SendRunStandalone(link_, unit);
}

// Blank check, erase, program, verify.

void UnitOperations::OnBlankCheck(UnitIndex unit, std::uint8_t status) {
  // Success with flags 0 means blank. Success with any flag, or status kNotBlank or kNotBlankAlso,
  // means not blank. Any other status fails. With AutoChain, blank leads to program and not blank
  // to erase; without it, not blank ends the operation as failed.
  const bool chain = link_.channel(unit).AutoChain;
  if (IsSuccess(status)) {
    if (!HasPayload(unit, 2)) return PacketError(unit);
    const std::uint8_t flags = link_.ReplyPacket(unit)[kFlagsAt];
    if (flags == 0) {
      link_.LogUnitLine("Current Chip is blank!", unit);
      if (chain) return StartProgram(unit);
      return link_.EndOperation(unit, false);
    }
    // The per-area lines appear only when the reply carried flags: bit 0 is main, bit 1 ext, bit 2
    // data.
    link_.LogUnitLine((flags & 1) ? "Mian Flash is not blank!" : "Mian Flash is blank!", unit);
    link_.LogUnitLine((flags & 2) ? "Extend Flash is not blank!" : "Extend Flash is blank!", unit);
    link_.LogUnitLine((flags & 4) ? "Data Flash is not blank!" : "Data Flash is blank!", unit);
  } else if (status != kNotBlank && status != kNotBlankAlso) {
    return Fail(unit, status);
  }
  link_.LogUnitLine("Chip is not blank!", unit);
  if (chain) return StartErase(unit);
  link_.EndOperation(unit, true);
}

void UnitOperations::OnErase(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  link_.LogUnitLine("Chip has been erased!", unit);
  // In an auto chain the erase goes straight on to programming.
  if (link_.channel(unit).AutoChain) return StartProgram(unit);
  link_.EndOperation(unit, false);
}

void UnitOperations::OnProgramBlock(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  TUnitChannel& ch = link_.channel(unit);
  const Stage stage = ch.UnitStage;
  // Re-armed on each accepted block.
  ch.Watchdog = 1000;
  ch.BlockPos = static_cast<std::uint16_t>(ch.BlockPos + 4);
  // Same 4 KB stepping as the download. The gauge leads by 4 for main and shows BlockPos itself
  // for ext and data.
  link_.SetGaugePosition(unit, ch.BlockPos + (stage == Stage::ProgramMain ? 4 : 0));
  if (ch.BlockPos < ch.BlockEnd) {
    (void)SendStepRequest(unit, RepeatedStep(stage));
    return;
  }
  const ControlSetting& cs = job_.settings;
  // Area order is main, then ext, then data. After the last used area, AutoChain goes on to
  // verify; otherwise the operation ends.
  if (stage == Stage::ProgramMain && cs.ExtAreaUsed) return StartExtProgram(unit);
  if (stage != Stage::ProgramData && cs.DataFlashUsed) return StartDataFlashProgram(unit);
  if (ch.AutoChain) return StartVerify(unit);
  link_.EndOperation(unit, false);
  link_.LogUnitLine(stage == Stage::ProgramData ? "Data Flash write success!" : "Programming Success!", unit);
}

void UnitOperations::OnVerify(UnitIndex unit, std::uint8_t status) {
  TUnitChannel& ch = link_.channel(unit);
  // The gauge is filled before the status check, so even a failed verify shows full.
  link_.SetGaugePosition(unit, ch.gauge.max);
  // Only a data reply carries the comparison.
  if (status != kStatusOk) return Fail(unit, status);
  const ControlSetting& cs = job_.settings;
  // The payload needed depends on which areas are used. A reply too short to reach the last sum
  // read is a packet error.
  if (!HasPayload(unit, SumReplyBytes(cs))) return PacketError(unit);
  const ByteView reply = link_.ReplyPacket(unit);
  const std::uint8_t flags = reply[kFlagsAt];
  if (flags == 0) {
    link_.LogUnitLine("Chip Verify Success!", unit);
    if (!ch.AutoChain) return link_.EndOperation(unit, false);
    // In a chain, a good verify goes on to the option write only when WriteOptionAfterVerify is
    // set, as the config dialogs decide.
    if (cs.WriteOptionAfterVerify) return StartWriteOptionConfig(unit);
    link_.LogUnitLine("Programming Success!", unit);
    return link_.EndOperation(unit, false);
  }
  // On a mismatch the operation ends as failed first. Each used area is then reported: its flag
  // bit chooses between a line with the chip's sum from the reply and the buffer's chip32 sum, or
  // a success line.
  link_.EndOperation(unit, true);
  const char* const kError = "%s CheckSum Error,Chip=0x%0.8x,Buffer=0x%0.8x!";
  link_.LogUnitLine((flags & 1) ? Format(kError, "Main Flash", LoadLe32(&reply[kMainSumAt]), job_.mainSums.chip32)
                                : std::string("Main Falsh Verify Success!"),
                    unit);
  if (cs.ExtAreaUsed)
    link_.LogUnitLine((flags & 2) ? Format(kError, "Ext. Flash", LoadLe32(&reply[kExtSumAt]), job_.extSums.chip32)
                                  : std::string("Extend Falsh Verify Success!"),
                      unit);
  if (cs.DataFlashUsed)
    link_.LogUnitLine((flags & 4) ? Format(kError, "Data Flash", LoadLe32(&reply[kDataSumAt]), job_.dataSums.chip32)
                                  : std::string("Data Falsh Verify Success!"),
                      unit);
  link_.LogUnitLine("Chip Verify Failed!", unit);
}

// Serves both VerifyExt and VerifyData, telling them apart by the channel's stage. Whichever area
// it was, the chip's sum is read at kMainSumAt.
void UnitOperations::OnAreaVerify(UnitIndex unit, std::uint8_t status) {
  if (status != kStatusOk) return Fail(unit, status);
  if (!HasPayload(unit, kMainSumAt + 4 - kPacketHeaderSize)) return PacketError(unit);
  const bool ext = link_.channel(unit).UnitStage == Stage::VerifyExt;
  const ByteView reply = link_.ReplyPacket(unit);
  if (reply[kAreaResultAt] == kAreaMatch) {
    link_.LogUnitLine(ext ? "Ext. Flash Verify Success!" : "Data Flash Verify Success!", unit);
    return link_.EndOperation(unit, false);
  }
  link_.EndOperation(unit, true);
  link_.LogUnitLine(Format("%s CheckSum Error,Chip=0x%0.8x,Buffer=0x%0.8x!", ext ? "Ext. Flash" : "Data Flash",
                           LoadLe32(&reply[kMainSumAt]), ext ? job_.extSums.chip32 : job_.dataSums.chip32),
                    unit);
}

// Reads.

void UnitOperations::OnReadBlock(UnitIndex unit, std::uint8_t status) {
  // A read reply must carry exactly kMaxReplyData bytes; anything else is a packet error.
  if (!IsSuccess(status)) return Fail(unit, status);
  if (PayloadLength(link_.ReplyPacket(unit)) != kMaxReplyData) return PacketError(unit);
  TUnitChannel& ch = link_.channel(unit);
  const Stage stage = ch.UnitStage;
  // A stage missing from kReadTargets falls back to the main target.
  const ReadTarget* target = &kReadTargets[0];
  for (const ReadTarget& t : kReadTargets)
    if (t.stage == stage) target = &t;

  ch.Watchdog = 1000;
  ImageBuffer& buffer = job_.*target->buffer;
  // Byte offset = BlockPos × 1024, plus MainBase with its low 4 bits cleared for main. Example:
  // BlockPos 8 and MainBase 0x1003 give 0x2000 + 0x1000 = 0x3000.
  const std::size_t at = std::size_t{ch.BlockPos} * 1024 + (target->mainBase ? (job_.chip.MainBase & ~0xFu) : 0);
  // Data past the buffer end is dropped and a block crossing it is cut to fit, but the read still
  // advances to the next block.
  if (at < buffer.size()) {
    const ByteView data = link_.ReplyPacket(unit).subspan(kPacketHeaderSize, kMaxReplyData);
    std::memcpy(buffer.data() + at, data.data(), std::min(data.size(), buffer.size() - at));
  }
  ch.BlockPos = static_cast<std::uint16_t>(ch.BlockPos + 4);
  link_.SetGaugePosition(unit, ch.BlockPos);
  if (ch.BlockPos < ch.BlockEnd) {
    (void)SendStepRequest(unit, RepeatedStep(stage));
    return;
  }
  // A completed main read marks the job's file as loaded.
  if (stage == Stage::ReadMain) job_.FileLoaded = true;
  link_.LogUnitLine(target->done, unit);
  link_.EndOperation(unit, false);
  // Tells the host which buffer was refilled. Any stage other than main or ext is reported as data
  // flash.
  switch (stage) {
    case Stage::ReadMain:
      host_.MainFlashReadBack();
      break;
    case Stage::ReadExt:
      host_.ExtFlashReadBack();
      break;
    default:
      host_.DataFlashReadBack();
      break;
  }
}

void UnitOperations::OnReadChecksum(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  const ControlSetting& cs = job_.settings;
  if (!HasPayload(unit, SumReplyBytes(cs))) return PacketError(unit);
  // The payload size is checked before anything is shown, so a short reply never reaches the sum
  // reads below.
  link_.SetGaugePosition(unit, link_.channel(unit).gauge.max);
  link_.EndOperation(unit, false);
  const ByteView reply = link_.ReplyPacket(unit);
  link_.LogUnitLine(Format("Mian Flash CheckSum   = 0x%0.8x.", LoadLe32(&reply[kMainSumAt])), unit);
  if (cs.ExtAreaUsed)
    link_.LogUnitLine(Format("Extend Flash CheckSum = 0x%0.8x.", LoadLe32(&reply[kExtSumAt])), unit);
  if (cs.DataFlashUsed) {
    link_.LogUnitLine(Format("Data Flash CheckSum   = 0x%0.8x.", LoadLe32(&reply[kDataSumAt])), unit);
    link_.LogUnitLine("Read CheckSum Success!", unit);
  }
}

void UnitOperations::OnWriteOption(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  link_.LogUnitLine("Write Chip Option and Config Success!", unit);
  link_.EndOperation(unit, false);
}

// The operation is ended before the option readout is printed from the reply.
void UnitOperations::OnReadOption(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  link_.EndOperation(unit, false);
  PrintOptionReadResult(job_, link_.ReplyPacket(unit), unit, link_.console(), link_.clock());
}

// The two address reads of unit C1.

void UnitOperations::StartReadAddressMemory(UnitIndex unit) {
  // A single-request read: the count is capped at kLargestAddressRead, and the gauge is a timed
  // 500.
  TUnitChannel& ch = link_.channel(unit);
  ch.UnitStage = Stage::ReadRange;
  link_.console().AppendMemoLine("");
  link_.BeginOperation(unit, 500, false);
  link_.LogUnitLine("Do Read Specifical Address Memory......", unit);
  const auto count = std::min(addressRead.ReadLength, kLargestAddressRead);
  (void)SendReadAddressRange(link_, unit, job_, clock_, addressRead.ReadStartAddress, count);
}

void UnitOperations::OnAddressMemory(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  // The dump prints count / 16 lines of 16 bytes, but 16 lines when count is under 16. Count 100
  // gives 6 lines (96 bytes); count 8 gives 16 lines.
  const std::size_t count = std::min(addressRead.ReadLength, kLargestAddressRead);
  const std::size_t lines = count / 16 == 0 ? 16 : count / 16;
  // The dump never shows bytes the unit did not send.
  if (!HasPayload(unit, lines * 16)) return PacketError(unit);
  link_.EndOperation(unit, false);
  OperatorConsole& console = link_.console();
  console.AppendMemoLine("> Read Address Memory Data below: ");
  const ByteView data = link_.ReplyPacket(unit).subspan(kPacketHeaderSize);
  for (std::size_t k = 0; k < lines; ++k) {
    // Each line starts with the address of its first byte and adds an extra gap after every fourth
    // byte.
    std::string line = Format("0x%0.8x : ", static_cast<std::uint32_t>(addressRead.ReadStartAddress + 16 * k));
    for (std::size_t i = 0; i < 16; ++i) {
      line += Format("%0.2x ", data[16 * k + i]);
      if (i % 4 == 3) line += "  ";
    }
    console.AppendMemoLine(line);
  }
}

void UnitOperations::StartReadAddressRange(UnitIndex unit) {
  TUnitChannel& ch = link_.channel(unit);
  const std::uint32_t start = addressRead.ReadStartAddress;
  // An end below the start is treated as the start, which gives a 1-byte read.
  const std::uint32_t end = std::max(addressRead.ReadEndAddress, start);
  // The range is counted in 32 bits: a whole 64 KB range must not wrap to nothing.
  addressBytes_ = std::min<std::uint32_t>(end - start + 1, static_cast<std::uint32_t>(addressBuffer_->size()));
  // The gauge total is the KB count rounded up: 2500 bytes give 3.
  const auto blocks = static_cast<std::uint16_t>((addressBytes_ + 1023) / 1024);
  ch.UnitStage = Stage::ReadRangeBlocks;
  link_.console().AppendMemoLine("");
  link_.BeginOperation(unit, blocks, true);
  link_.LogUnitLine("Do Read Chip Specifical Address Memory......", unit);
  (void)SendAddressRangeBlock(unit);
}

bool UnitOperations::SendAddressRangeBlock(UnitIndex unit) {
  // The offset comes from BlockPos in KB. The last request asks only for the bytes left, so the
  // requests together cover exactly addressBytes_.
  const std::uint32_t offset = std::uint32_t{link_.channel(unit).BlockPos} * 1024;
  const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(kLargestAddressRead, addressBytes_ - offset));
  return SendReadAddressRange(link_, unit, job_, clock_, addressRead.ReadStartAddress + offset, count);
}

void UnitOperations::OnAddressRange(UnitIndex unit, std::uint8_t status) {
  if (!IsSuccess(status)) return Fail(unit, status);
  TUnitChannel& ch = link_.channel(unit);
  const std::uint32_t offset = std::uint32_t{ch.BlockPos} * 1024;
  // Recomputes the same count as the request, so the copy never passes addressBytes_.
  const std::uint32_t count = std::min<std::uint32_t>(kLargestAddressRead, addressBytes_ - offset);
  if (!HasPayload(unit, count)) return PacketError(unit);
  std::memcpy(addressBuffer_->data() + offset, link_.ReplyPacket(unit).data() + kPacketHeaderSize, count);
  ch.BlockPos = static_cast<std::uint16_t>(ch.BlockPos + 4);
  link_.SetGaugePosition(unit, ch.BlockPos);
  if (ch.BlockPos < ch.BlockEnd) {
    (void)SendAddressRangeBlock(unit);
    return;
  }
  link_.LogUnitLine("Read Chip Specific Address Range Data Success!", unit);
  link_.EndOperation(unit, false);
  // The whole range is saved to kAddressReadFileName in the program folder. A failed save is only
  // logged; the read has already ended as a success.
  const std::filesystem::path file = host_.ProgramFolder() / kAddressReadFileName;
  const FileResult saved = DoSaveBufferToBinFileRT(file, AddressReadBytes(), 0, addressBytes_ - 1);
  if (!saved.ok()) link_.LogUnitLine(saved.message, unit);
}

ByteView UnitOperations::AddressReadBytes() const { return {addressBuffer_->data(), addressBytes_}; }

// Firmware upgrade.

void UnitOperations::StartFirmwareUpgrade(UnitIndex unit) {
  // Does nothing without loaded firmware. The unit is marked pending and connected before the
  // first block, and the gauge counts blocks from FirmwareBlockCount, starting at 2.
  if (!firmware_.FirmwareLoaded) return;
  TUnitChannel& ch = link_.channel(unit);
  host_.FirmwareUpgradeStarted(unit);
  ch.UpgradePending = true;
  ch.UnitConnected = true;
  ch.UnitStage = Stage::FirmwareUpgrade;
  const std::uint16_t blocks = FirmwareBlockCount(firmware_.EndAddress);
  link_.BeginOperation(unit, blocks, true);
  ch.TimedProgress = false;
  ch.Watchdog = 500;
  link_.SetGaugePosition(unit, 2);
  link_.LogUnitLine("开始升级编程器固件......", unit);
  (void)SendFirmwareBlock(link_, unit, firmware_, 0, clock_);
}

void UnitOperations::OnFirmwareBlock(UnitIndex unit, std::uint8_t status) {
  // A refused block ends the upgrade: the unit keeps its loader and is upgraded at the next
  // search, rather than being told to finish an image it does not hold.
  if (!IsSuccess(status)) {
    Fail(unit, status);
    host_.FirmwareUpgradeEnded(unit, false);
    return;
  }
  TUnitChannel& ch = link_.channel(unit);
  // Firmware blocks move BlockPos by 1, not 4, and the gauge by one per accepted block.
  link_.SetGaugePosition(unit, ch.gauge.position + 1);
  ch.BlockPos = static_cast<std::uint16_t>(ch.BlockPos + 1);
  if (ch.BlockPos < ch.BlockEnd) {
    (void)SendFirmwareBlock(link_, unit, firmware_, ch.BlockPos, clock_);
    return;
  }
  // Pending is cleared only after every block was accepted; the failure path above leaves it set.
  ch.UpgradePending = false;
  (void)SendFirmwareDone(link_, unit);
  link_.LogUnitLine("Firmware 1 Upgrade Completed!", unit);
  link_.EndOperation(unit, false);
  host_.FirmwareUpgradeEnded(unit, true);
}

}  // namespace ravel
