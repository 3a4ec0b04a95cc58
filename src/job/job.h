#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace ravel {

inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFF;

inline constexpr std::size_t kMainBufferSize = 0xA00010;    // 10 MiB + 16
inline constexpr std::size_t kDataFlashBufferSize = 0x80000;  // 512 KiB
inline constexpr std::size_t kExtFlashBufferSize = 0x10000;   // 64 KiB
inline constexpr std::size_t kOptionBufferSize = 0x400;       // 1 KiB
inline constexpr std::uint8_t kBlank = 0xFF;

inline constexpr std::uint8_t kDefaultDeviceCode = 0x80;

// An inclusive address range; start = end = 0xFFFFFFFF means the area does not exist.
struct AddressRange {
  std::uint32_t start = kNoAddress;
  std::uint32_t end = kNoAddress;

  [[nodiscard]] constexpr bool Exists() const { return !(start == kNoAddress && end == kNoAddress); }
  [[nodiscard]] constexpr bool Contains(std::uint32_t a) const { return Exists() && a >= start && a <= end; }
  constexpr bool operator==(const AddressRange&) const = default;
};

// A fixed image buffer, allocated once and blank (0xFF) from the start.
class ImageBuffer {
 public:
  explicit ImageBuffer(std::size_t size);
  void Fill(std::uint8_t v) { std::memset(bytes_.get(), v, size_); }
  [[nodiscard]] std::uint8_t* data() { return bytes_.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

 private:
  struct Release {
    void operator()(std::uint8_t* bytes) const;
  };
  std::size_t size_;
  std::unique_ptr<std::uint8_t[], Release> bytes_;
};

// Start/end pairs of loaded blocks in the order met, with the 8-bit entry count that travels
// to the units and into project files.
template <std::size_t N>
struct BlockList {
  static constexpr std::size_t kCapacity = N;
  std::array<std::uint32_t, N> entries{};
  std::uint8_t count = 0;

  void Clear() {
    entries.fill(0);
    count = 0;
  }
};
using MainBlockList = BlockList<128>;
using DataBlockList = BlockList<256>;
using ExtBlockList = BlockList<128>;

// The job's control bytes and operation settings, rebuilt from the Chip Setting page before
// every operation.
struct ControlSetting {
  std::uint8_t ChipFamily = 0;
  std::uint8_t ChipIndex = 0;
  std::uint8_t PowerCtrl = 0;
  std::uint8_t InterfaceCtrl = 0;
  std::uint8_t AreaCtrl = 0;
  std::uint8_t ProtectCtrl = 0;
  std::uint8_t FillCtrl = 0;
  std::uint8_t ChipCtrl = 0;
  std::uint8_t OptionCtrl = 0;
  std::uint8_t OptionRows = 0;
  std::uint8_t ClockIndex = 2;
  std::uint8_t CpuClockIndex = 0;
  std::uint8_t PowerOnTime = 0;   // 10 ms units
  std::uint8_t PowerOffTime = 0;  // 10 ms units
  std::uint8_t ChipInTime = 0;    // 30 ms units
  std::uint8_t ChipOutTime = 0;   // 30 ms units
  std::uint8_t AutoDetect = 0;
  std::uint8_t DownloadTag = 0;
  std::uint8_t SNCtrl = 0;
  std::uint8_t SNLength = 4;
  std::uint16_t SNIncrement = 0;
  std::uint32_t SNValue = 0;
  std::uint32_t SNAddress = 0;
  std::int32_t CountLimit = 0;
  bool OnlineSN = false;
  bool WriteOptionAfterVerify = false;
  bool DataFlashUsed = false;
  bool ExtAreaUsed = false;
  std::uint8_t DeviceCode = kDefaultDeviceCode;
  // Job header byte 101: not used by the host, carried from project file to units.
  std::uint8_t JobOptionByte = 0;
};

// The chip-dependent fields set when a part is selected. ChipFamily, ChipIndex, OptionRows,
// the clock indexes and the control bytes live in ControlSetting under the same names.
struct TChipRecord {
  std::string ChipName;
  std::uint16_t MainFlashKB = 0;
  std::uint16_t DataFlashKB = 0;
  std::uint16_t ExtFlashUnits = 0;  // 256-byte units
  std::uint16_t MainKBToProcess = 0;
  std::uint16_t DataFlashUnits = 0;
  AddressRange MainRange;
  AddressRange DataRange;
  AddressRange ExtRange;
  AddressRange OptionRange;
  std::uint32_t MainBase = 0;
  std::uint32_t BinOffset = 0;
  std::uint8_t IdCodeLength = 16;
  bool Supply3V3Only = false;
  bool UserBootAreaFlag = false;
  std::uint16_t ChipParam1 = 1024;
  std::uint16_t ChipParam2 = 4;
  std::uint16_t ChipParam3 = 0;
  std::uint8_t ChipParam4 = 0;
  std::uint8_t ChipParam5 = 0;
  std::uint16_t OptionCrc16 = 0;
  std::uint16_t OptionSum16 = 0;
};

// The checksums of one area's buffer range, recomputed whenever the area is loaded or shown;
// they travel to the units with every operation and into project files.
struct AreaChecksums {
  std::uint32_t chip32 = 0;    // CRC-32 or the 32-bit additive sum, as "Use CRC Sum" says
  std::uint16_t binary16 = 0;  // low 16 bits of the additive sum
  std::uint16_t orvane16 = 0;  // low 16 bits of the vendor sum
  constexpr bool operator==(const AreaChecksums&) const = default;
};

// The kind an area's 32-bit sum was computed with; None until it was computed.
enum class Sum32Kind : std::uint8_t { None, Crc32, Additive };

// The whole job: settings, chip, the four image buffers, block lists and block table.
// One instance lives for the whole run; nothing in it is reallocated.
struct Job {
  ControlSetting settings;
  TChipRecord chip;

  ImageBuffer mainFlash{kMainBufferSize};
  ImageBuffer dataFlash{kDataFlashBufferSize};
  ImageBuffer extFlash{kExtFlashBufferSize};
  ImageBuffer option{kOptionBufferSize};

  MainBlockList mainBlocks;
  DataBlockList dataBlocks;
  ExtBlockList extBlocks;
  // Inclusive end of the block being filled, shared by all regions while a file loads.
  std::uint32_t LastBlockEnd = 0;
  // Region whose block is open, so an interrupted block closes into its own list.
  enum class OpenRegion : std::uint8_t { None, Main, Data, Ext } openRegion = OpenRegion::None;

  bool OptionDataPresent = false;
  // The RA configuration dialog's "erase all chip" choice as last applied; it keeps FillCtrl
  // bit 2 set whether or not ID bytes are present.
  bool EraseAllChip = false;
  // The selected chip is of the RA6M4 class (set by the RA family set-up, kept in project files).
  bool RaClassAFlag = false;
  bool ChipSelected = false;
  bool FileLoaded = false;
  std::string ObjectFileName;
  // The project file the job was last loaded from or saved to; empty once a main object file
  // is loaded instead.
  std::string ProjectFileName;
  std::uint32_t FileChecksum = 0;

  AreaChecksums mainSums;
  AreaChecksums dataSums;
  AreaChecksums extSums;
  // What the three 32-bit sums are: they must always be of the kind "Use CRC Sum" says.
  Sum32Kind mainSumKind = Sum32Kind::None;
  Sum32Kind dataSumKind = Sum32Kind::None;
  Sum32Kind extSumKind = Sum32Kind::None;
  // Byte sums of the last data flash and ext. flash files.
  std::uint32_t DataFileSum = 0;
  std::uint32_t ExtFileSum = 0;
  // Lowest and end address the reader reported for the last main object file.
  std::uint32_t MainFileLowAddress = 0;
  std::uint32_t MainFileEndAddress = 0;

  // Programming block table carried at offsets 2048..3071 of the job header.
  std::array<std::uint8_t, 1024> blockTable{};
  // The last block table build needed more than the table holds: nothing may be downloaded
  // or programmed from it until a build fits.
  bool BlockTableOverflow = false;

  // Start-up state: blank buffers, empty lists, default settings and no chip.
  void ResetToStartup() {
    mainFlash.Fill(kBlank);
    dataFlash.Fill(kBlank);
    extFlash.Fill(kBlank);
    option.Fill(kBlank);
    ResetAllButImages();
  }

  // Start-up state of everything but the four image buffers, for one about to overwrite them
  // whole (a project load blanks them itself): blanking 11 MB twice costs more than the load.
  void ResetAllButImages() {
    settings = ControlSetting{};
    chip = TChipRecord{};
    mainBlocks.Clear();
    dataBlocks.Clear();
    extBlocks.Clear();
    LastBlockEnd = 0;
    openRegion = OpenRegion::None;
    OptionDataPresent = false;
    EraseAllChip = false;
    RaClassAFlag = false;
    ChipSelected = false;
    FileLoaded = false;
    ObjectFileName.clear();
    ProjectFileName.clear();
    FileChecksum = 0;
    mainSums = dataSums = extSums = AreaChecksums{};
    mainSumKind = dataSumKind = extSumKind = Sum32Kind::None;
    DataFileSum = ExtFileSum = 0;
    MainFileLowAddress = MainFileEndAddress = 0;
    blockTable.fill(0);
    BlockTableOverflow = false;
  }
};

}  // namespace ravel
