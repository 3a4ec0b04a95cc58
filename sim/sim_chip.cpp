#include "sim/sim_chip.h"

#include <algorithm>
#include <cstring>

namespace ravel {
namespace {

// What a used chip still holds at the start of each area.
constexpr std::size_t kUsedBytes = 256;

// An area of up to ten megabytes erased; memset, since a byte loop is what std::fill becomes
// in a sanitizer build.
void Blank(std::vector<std::uint8_t>& m) {
  if (!m.empty()) std::memset(m.data(), 0xFF, m.size());
}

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
  // FillFresh sets every byte; a size change alone needs no fill of its own.
  for (const SimArea a : kSimAreas) memory_[Index(a)].resize(g.Bytes(a));
  FillFresh();
}

void SimChip::Replace() { FillFresh(); }

void SimChip::FillFresh() {
  option_.fill(0xFF);
  for (auto& m : memory_) {
    Blank(m);
    if (!arrivesUsed_) continue;
    const std::size_t n = std::min(m.size(), kUsedBytes);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  }
}

bool SimChip::IsBlank(SimArea a) const {
  // Every byte equals the one after it and the first is 0xFF: one memcmp over megabytes
  // instead of a compare per byte.
  const auto& m = memory_[Index(a)];
  return m.empty() || (m[0] == 0xFF && std::memcmp(m.data(), m.data() + 1, m.size() - 1) == 0);
}

void SimChip::Erase(SimArea a) { Blank(memory_[Index(a)]); }

bool SimChip::Program(SimArea a, std::size_t offset, ByteView data) {
  auto& m = memory_[Index(a)];
  if (offset >= m.size()) return false;
  const std::size_t n = std::min(data.size(), m.size() - offset);
  // Programming only clears bits. Eight bytes at a time: a whole ten-megabyte chip goes
  // through here on every stored-job run.
  std::uint8_t* to = m.data() + offset;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t cell;
    std::uint64_t bits;
    std::memcpy(&cell, to + i, 8);
    std::memcpy(&bits, data.data() + i, 8);
    cell &= bits;
    std::memcpy(to + i, &cell, 8);
  }
  for (; i < n; ++i) to[i] &= data[i];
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
