#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_core.h"
#include "base/unit_index.h"
#include "job/address_rules.h"
#include "job/firmware_file.h"
#include "link/unit_link.h"
#include "ops/unit_operations.h"

namespace ravel {

enum class CommandOutcome : std::uint8_t {
  Started,         // at least one unit was started
  NothingStarted,  // the checks passed but no unit was connected, enabled and free
  Refused,         // a check failed; `refusal` says which
};

struct [[nodiscard]] CommandResult {
  CommandOutcome outcome = CommandOutcome::NothingStarted;
  std::array<bool, kMaxUnits> started{};
  std::string refusal;
  [[nodiscard]] bool any() const { return outcome == CommandOutcome::Started; }
};

// The read address dialog: the values it shows and hands back, per read mode.
struct AddressDialogValues {
  bool rangeMode = false;  // read mode 3: start and end; read mode 0: start and length
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint16_t length = 1024;
};
// Shows the dialog; false when the operator cancelled.
using AddressPrompt = std::function<bool(AddressDialogValues&)>;

inline constexpr std::string_view kNoChipText = "请选择并确认芯片型号！";
inline constexpr std::string_view kNoFileText = "请加载目标文件！";
inline constexpr std::string_view kImageInUseText =
    "Units are working from the buffers: wait until they have finished, then try again.";

// A unit downloads, programs or verifies from the image buffers.
[[nodiscard]] bool ImageInUse(const UnitLink& link);

// The address dialog's OK: start rounded down to the family's grain (16 bytes RA, 256 RH850),
// the end up to the last byte of its grain, the length from the range or the spin value. A range
// longer than a 16-bit count is shortened; one that ends below its start leaves `range` as it was.
[[nodiscard]] ReadRangeResult ApplyAddressDialog(const AddressDialogValues& values, std::uint8_t chipFamily,
                                                 AddressReadRange& range);

// The commands of the main window. They check, collect the settings and start the first
// step on the units they choose; each unit then goes on by itself.
class Commands {
 public:
  Commands(AppCore& app, UnitLink& link, UnitOperations& ops, const FirmwareState& firmware,
           std::function<bool(UnitIndex)> unitEnabled);

  CommandResult Download();
  CommandResult BlankCheck();
  CommandResult Erase();
  CommandResult Program();
  CommandResult Verify();
  CommandResult AutoProgram();
  CommandResult DataFlashProgram();
  CommandResult DataFlashVerify();
  CommandResult ExtProgram();
  CommandResult ExtVerify();
  CommandResult WriteOptionConfig();
  CommandResult ReadOptionConfig();
  CommandResult ReadMainFlash();
  CommandResult ReadDataFlash();
  CommandResult ReadExtFlash();
  CommandResult ReadChipChecksum();
  CommandResult ReadAddressMemory(const AddressPrompt& prompt);
  CommandResult ReadSpecificMemory(const AddressPrompt& prompt);
  // Reads the firmware file again (`readFirmwareFile`, as start-up does) and upgrades the
  // found, connected, idle units.
  CommandResult DoFirmwareUpgrade(const std::function<void()>& readFirmwareFile);

  // Told of the serial number each unit's Program or Auto run writes.
  std::function<void(UnitIndex, std::uint32_t)> SerialNumberWritten;
  // The shared image changed in place at these main flash buffer indices.
  std::function<void(std::size_t first, std::size_t last)> MainBytesChanged;

 private:
  using Starter = void (UnitOperations::*)(UnitIndex);
  enum class Needs : std::uint8_t { Chip, FileAndChip };

  [[nodiscard]] bool Usable(UnitIndex unit) const;
  [[nodiscard]] bool ChipMissing(CommandResult& r);
  [[nodiscard]] bool FileMissing(CommandResult& r);
  [[nodiscard]] bool BlockTableRefuses(CommandResult& r);
  CommandResult Refuse(CommandResult r, MessageKind kind, std::string_view text);
  // The single steps: every usable idle unit gets AutoChain cleared and the starter.
  CommandResult SingleStep(Needs needs, Starter starter, bool resetRx = true);
  CommandResult ReadOnFirstUnit(Starter starter);
  CommandResult AddressRead(bool rangeMode, const AddressPrompt& prompt);
  void PrepareBlockTable();
  // With on-line serial numbers: the number's address must lie in the main flash, and no unit
  // may be working from the image the numbers go into.
  [[nodiscard]] bool SerialNumberRefuses(CommandResult& r);
  // Program or Auto on every usable idle unit, each with a serial number of its own.
  void StartProgramming(CommandResult& r, Starter starter, bool autoChain);
  void StartOn(UnitIndex unit, CommandResult& r, Starter starter);

  AppCore& app_;
  UnitLink& link_;
  UnitOperations& ops_;
  const FirmwareState& firmware_;
  std::function<bool(UnitIndex)> unitEnabled_;
};

}  // namespace ravel
