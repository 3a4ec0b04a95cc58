#include "sim/sim_chip.h"

#include <algorithm>
#include <cstring>

namespace ravel {
namespace {

// What a used chip still holds at the start of each area.
constexpr std::size_t kUsedBytes = 256;

}  // namespace

std::uint32_t ChipGeometry::Bytes(SimArea a) const {
  switch (a) {
    case SimArea::Main:
      return mainBytes;
    case SimArea::Ext:
      return extBytes;
    case SimArea::Data:
      return dataBytes;
  }
  return 0;
}

void SimChip::Fit(const ChipGeometry& g) {
  if (g == geometry_ && !memory_[0].empty()) return;
  geometry_ = g;
  for (const SimArea a : kSimAreas) memory_[Index(a)].assign(g.Bytes(a), 0xFF);
  FillFresh();
}

void SimChip::Replace() { FillFresh(); }

void SimChip::FillFresh() {
  option_.fill(0xFF);
  for (auto& m : memory_) {
    std::fill(m.begin(), m.end(), 0xFF);
    if (!arrivesUsed_) continue;
    const std::size_t n = std::min(m.size(), kUsedBytes);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  }
}

bool SimChip::IsBlank(SimArea a) const {
  const auto& m = memory_[Index(a)];
  return std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0xFF; });
}

void SimChip::Erase(SimArea a) {
  auto& m = memory_[Index(a)];
  std::fill(m.begin(), m.end(), 0xFF);
}

bool SimChip::Program(SimArea a, std::size_t offset, ByteView data) {
  auto& m = memory_[Index(a)];
  if (offset >= m.size()) return false;
  const std::size_t n = std::min(data.size(), m.size() - offset);
  for (std::size_t i = 0; i < n; ++i) m[offset + i] &= data[i];
  if (weakCell_ && offset == 0 && n > 0) m[0] ^= 0x01;
  return true;
}

std::uint32_t SimChip::Checksum(SimArea a, std::size_t count, bool additive) const {
  const auto& m = memory_[Index(a)];
  const std::size_t n = std::min(count, m.size());
  if (additive) return ByteSum32(m.data(), n);
  if (n == 0) return 0xFFFFFFFF;
  return CalcCrc32Range(ByteView(m.data(), n), 0, static_cast<std::uint32_t>(n - 1));
}

bool SimChip::ReadAddress(std::uint32_t address, std::uint8_t& out) const {
  for (const SimArea a : kSimAreas) {
    const std::uint32_t start = a == SimArea::Main ? geometry_.mainStart
                                : a == SimArea::Ext ? geometry_.extStart
                                                    : geometry_.dataStart;
    const auto& m = memory_[Index(a)];
    if (address >= start && address - start < m.size()) {
      out = m[address - start];
      return true;
    }
  }
  if (address >= geometry_.optionStart && address - geometry_.optionStart < option_.size()) {
    out = option_[address - geometry_.optionStart];
    return true;
  }
  return false;
}

}  // namespace ravel
