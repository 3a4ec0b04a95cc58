#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/unit_index.h"
#include "job/firmware_file.h"
#include "job/job.h"
#include "link/unit_link.h"

namespace ravel {

// What the operations need from the main window, which owns the views, the files and the
// batch state.
class OperationHost {
 public:
  virtual ~OperationHost() = default;
  // A read-back filled a buffer: checksums and views of that area.
  virtual void MainFlashReadBack() = 0;
  virtual void ExtFlashReadBack() = 0;
  virtual void DataFlashReadBack() = 0;
  virtual void DownloadSucceeded(UnitIndex unit) = 0;
  virtual void FirmwareUpgradeStarted(UnitIndex unit) = 0;
  // A firmware upgrade ended; a failed unit stays in its loader.
  virtual void FirmwareUpgradeEnded(UnitIndex unit, bool passed) = 0;
  // Where "RdAdrQV.BIN" is written.
  [[nodiscard]] virtual std::filesystem::path ProgramFolder() const = 0;
};

// The range of the two address reads (stages 61 and 63), set by the address dialog.
struct AddressReadRange {
  std::uint32_t ReadStartAddress = 0;
  std::uint32_t ReadEndAddress = 0;
  std::uint16_t ReadLength = 256;
};

inline constexpr std::string_view kAddressReadFileName = "RdAdrQV.BIN";
// One reply carries at most this many bytes, so no address request asks for more.
inline constexpr std::uint16_t kLargestAddressRead = 4096;

// A step an operation starts with or chains to.
enum class OperationStep : std::uint8_t;

// The step starters and result handlers of every operation, for all ten units. Each unit
// runs its chain on its own, one request out at a time, driven by its replies; the handlers
// are registered in the unit link's stage table by the constructor.
class UnitOperations {
 public:
  UnitOperations(UnitLink& link, Job& job, Clock& clock, OperationHost& host, const FirmwareState& firmware);
  UnitOperations(const UnitOperations&) = delete;
  UnitOperations& operator=(const UnitOperations&) = delete;

  void StartDownload(UnitIndex unit);
  void StartMainDownload(UnitIndex unit);
  void StartExtDownload(UnitIndex unit);
  void StartDataFlashDownload(UnitIndex unit);
  void StartAutoProgram(UnitIndex unit);
  void StartBlankCheck(UnitIndex unit);
  void StartErase(UnitIndex unit);
  void StartProgram(UnitIndex unit);
  void StartDataFlashProgram(UnitIndex unit);
  void StartExtProgram(UnitIndex unit);
  void StartVerify(UnitIndex unit);
  void StartExtVerify(UnitIndex unit);
  void StartDataFlashVerify(UnitIndex unit);
  void StartReadMain(UnitIndex unit);
  void StartReadExt(UnitIndex unit);
  void StartReadDataFlash(UnitIndex unit);
  void StartWriteOptionConfig(UnitIndex unit);
  void StartReadOptionConfig(UnitIndex unit);
  void StartReadChecksum(UnitIndex unit);
  // Stage 61: ReadLength bytes (at most one reply's worth) from ReadStartAddress, dumped to the memo.
  void StartReadAddressMemory(UnitIndex unit);
  // Stage 63: ReadStartAddress..ReadEndAddress in 4 KB requests, saved as "RdAdrQV.BIN".
  void StartReadAddressRange(UnitIndex unit);
  // Stage 160; nothing without a loaded firmware file.
  void StartFirmwareUpgrade(UnitIndex unit);

  // On-line serial numbers: the number this unit writes into its chip. The unit's image differs
  // from the shared one in those four bytes at SNAddress, and so do the main sums its requests
  // carry; nothing: the shared image as it stands.
  void SetUnitSerialNumber(UnitIndex unit, std::optional<std::uint32_t> value);
  [[nodiscard]] std::optional<std::uint32_t> UnitSerialNumber(UnitIndex unit) const;

  AddressReadRange addressRead;
  // Bytes of the last range read, from ReadStartAddress.
  [[nodiscard]] ByteView AddressReadBytes() const;

 private:
  void Start(UnitIndex unit, OperationStep step);
  bool SendStepRequest(UnitIndex unit, OperationStep step);
  void Fail(UnitIndex unit, std::uint8_t status);
  void PacketError(UnitIndex unit);
  // Runs fn after ms unless the unit's operation has ended or moved on meanwhile.
  void Defer(UnitIndex unit, int ms, void (UnitOperations::*fn)(UnitIndex));
  [[nodiscard]] bool HasPayload(UnitIndex unit, std::size_t bytes) const;

  void OnJobHeader(UnitIndex unit, std::uint8_t status);
  void OnDownloadBlock(UnitIndex unit, std::uint8_t status);
  void ContinueMainDownload(UnitIndex unit);
  void AdvanceDownload(UnitIndex unit);
  void FinishDownload(UnitIndex unit);
  void OnBlankCheck(UnitIndex unit, std::uint8_t status);
  void OnErase(UnitIndex unit, std::uint8_t status);
  void OnProgramBlock(UnitIndex unit, std::uint8_t status);
  void OnVerify(UnitIndex unit, std::uint8_t status);
  void OnAreaVerify(UnitIndex unit, std::uint8_t status);
  void OnReadBlock(UnitIndex unit, std::uint8_t status);
  void OnReadChecksum(UnitIndex unit, std::uint8_t status);
  void OnWriteOption(UnitIndex unit, std::uint8_t status);
  void OnReadOption(UnitIndex unit, std::uint8_t status);
  void OnAddressMemory(UnitIndex unit, std::uint8_t status);
  void OnAddressRange(UnitIndex unit, std::uint8_t status);
  void OnFirmwareBlock(UnitIndex unit, std::uint8_t status);
  bool SendAddressRangeBlock(UnitIndex unit);

  struct UnitSerial {
    std::optional<std::uint32_t> value;
    AreaChecksums mainSums;
  };
  class SerialScope;

  UnitLink& link_;
  Job& job_;
  Clock& clock_;
  OperationHost& host_;
  const FirmwareState& firmware_;
  std::unique_ptr<std::array<std::uint8_t, 0x10000>> addressBuffer_;
  std::uint32_t addressBytes_ = 0;
  std::array<UnitSerial, kMaxUnits> serials_{};
};

}  // namespace ravel
