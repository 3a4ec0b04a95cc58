#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "job/checksums.h"

namespace ravel {

// The three flash areas of a target chip, numbered as the bits of the reply flags byte.
enum class SimArea : std::uint8_t { Main = 0, Ext = 1, Data = 2 };
inline constexpr std::array<SimArea, 3> kSimAreas = {SimArea::Main, SimArea::Ext, SimArea::Data};
[[nodiscard]] constexpr std::uint8_t AreaFlag(SimArea a) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a)); }

inline constexpr std::size_t kSimOptionSize = 1024;
// Largest areas a socket takes: what the host's image buffers can hold.
inline constexpr std::uint32_t kSimMaxMainBytes = 0xA00000;
inline constexpr std::uint32_t kSimMaxDataBytes = 0x80000;
inline constexpr std::uint32_t kSimMaxExtBytes = 0x10000;

// Sizes and start addresses of a part, as a request's operation parameters give them.
struct ChipGeometry {
  std::uint32_t mainBytes = 0;
  std::uint32_t extBytes = 0;
  std::uint32_t dataBytes = 0;
  std::uint32_t mainStart = 0;
  std::uint32_t extStart = 0;
  std::uint32_t dataStart = 0;
  std::uint32_t optionStart = 0;

  [[nodiscard]] std::uint32_t Bytes(SimArea a) const;
  [[nodiscard]] bool Fits() const {
    return mainBytes > 0 && mainBytes <= kSimMaxMainBytes && dataBytes <= kSimMaxDataBytes &&
           extBytes <= kSimMaxExtBytes;
  }
  bool operator==(const ChipGeometry&) const = default;
};

// The target chip in the unit's socket. Its memory is sized when a part is first named and
// kept until another part is named.
class SimChip {
 public:
  // A chip that arrives with data from an earlier use (not blank) or straight from the reel.
  explicit SimChip(bool arrivesUsed = false) : arrivesUsed_(arrivesUsed) {}

  // Another geometry is another part: the socket then holds a fresh chip of it.
  void Fit(const ChipGeometry& g);
  // Takes the chip out and puts a fresh one of the same part in.
  void Replace();
  // The first cell of every area does not keep what is programmed into it.
  void SetWeakCell(bool weak) { weakCell_ = weak; }

  [[nodiscard]] const ChipGeometry& geometry() const { return geometry_; }
  [[nodiscard]] std::span<std::uint8_t> Area(SimArea a) { return memory_[Index(a)]; }
  [[nodiscard]] std::span<const std::uint8_t> Area(SimArea a) const { return memory_[Index(a)]; }
  [[nodiscard]] std::array<std::uint8_t, kSimOptionSize>& Option() { return option_; }
  [[nodiscard]] const std::array<std::uint8_t, kSimOptionSize>& Option() const { return option_; }

  [[nodiscard]] bool IsBlank(SimArea a) const;
  void Erase(SimArea a);
  void EraseOption() { option_.fill(0xFF); }
  // Flash cells only go from 1 to 0, so the bytes are AND-ed in; what lies past the area's end
  // is dropped. False when `offset` is outside the area.
  [[nodiscard]] bool Program(SimArea a, std::size_t offset, ByteView data);
  // CRC-32/MPEG-2 or the 32-bit additive sum of area bytes [0, count) (count cut to the area).
  [[nodiscard]] std::uint32_t Checksum(SimArea a, std::size_t count, bool additive) const;
  // The byte at a chip address, from whichever area holds it; nothing outside every area.
  [[nodiscard]] bool ReadAddress(std::uint32_t address, std::uint8_t& out) const;

 private:
  static std::size_t Index(SimArea a) { return static_cast<std::size_t>(a); }
  void FillFresh();

  bool arrivesUsed_;
  bool weakCell_ = false;
  ChipGeometry geometry_;
  std::array<std::vector<std::uint8_t>, 3> memory_;
  std::array<std::uint8_t, kSimOptionSize> option_{};
};

}  // namespace ravel
