#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "job/job.h"
#include "temp_folder.h"

namespace ravel::testing {

inline std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// One Intel HEX record with its checksum.
inline std::string HexLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::uint8_t sum = static_cast<std::uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
  std::string s = Format(":%0.2x%0.4x%0.2x", data.size(), address, type);
  for (auto b : data) {
    s += Format("%0.2x", b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  return s + Format("%0.2x", static_cast<std::uint8_t>(-sum));
}

// An Intel HEX file of `rows` 16-byte records from address 0, with a byte pattern that repeats
// only every 251 bytes, and its end record.
inline std::string PatternHexFile(int rows) {
  std::string hex;
  for (int row = 0; row < rows; ++row) {
    std::vector<std::uint8_t> data(16);
    for (int b = 0; b < 16; ++b) data[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>((row * 16 + b) * 7 % 251);
    hex += HexLine(0, static_cast<std::uint16_t>(row * 16), data) + "\r\n";
  }
  return hex + HexLine(1, 0, {}) + "\r\n";
}

// One S-record of type 1, 2 or 3 (2, 3 or 4 address bytes) with its checksum.
inline std::string SrecLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const int addressBytes = type + 1;
  const std::size_t count = addressBytes + data.size() + 1;
  std::uint8_t sum = static_cast<std::uint8_t>(count);
  std::string s = Format("S%d%0.2x", type, count);
  for (int i = addressBytes - 1; i >= 0; --i) {
    const auto b = static_cast<std::uint8_t>(address >> (8 * i));
    s += Format("%0.2x", b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  for (auto b : data) {
    s += Format("%0.2x", b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  return s + Format("%0.2x", static_cast<std::uint8_t>(~sum));
}

inline std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first, std::uint8_t step = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + step * i);
  return v;
}

// RH850 F1K-like areas: main 0..0x3FFFFF, data flash at 0xFF200000 (64 KB), boot area at 0x01000000.
inline void SetRh850Areas(Job& job) {
  job.chip.MainFlashKB = 4096;
  job.chip.MainRange = {0, 0x3FFFFF};
  job.chip.DataFlashKB = 64;
  job.chip.DataRange = {0xFF200000, 0xFF20FFFF};
  job.chip.ExtFlashUnits = 128;
  job.chip.ExtRange = {0x01000000, 0x01007FFF};
}

// P1X-like: the extended area lies above data flash.
inline void SetP1xAreas(Job& job) {
  SetRh850Areas(job);
  job.chip.ExtRange = {0xFF300000, 0xFF307FFF};
}

// RA6M4-like: option area at 0x0100A100.
inline void SetRaAreas(Job& job) {
  job.settings.ChipFamily = 0xA4;
  job.chip.MainFlashKB = 1024;
  job.chip.MainRange = {0, 0xFFFFF};
  job.chip.DataFlashKB = 8;
  job.chip.DataRange = {0x08000000, 0x08001FFF};
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
}

inline std::unique_ptr<Job> MakeJob(void (*areas)(Job&) = SetRh850Areas) {
  auto job = std::make_unique<Job>();
  areas(*job);
  return job;
}

template <std::size_t N>
std::vector<std::uint32_t> Entries(const BlockList<N>& list) {
  return {list.entries.begin(), list.entries.begin() + list.count};
}

// Runs a shell command; the exit status, 0 on success.
inline int RunCommand(const std::string& command) { return std::system(command.c_str()); }

}  // namespace ravel::testing
