/*
 * Builds, masks and checks the 3072-byte header sent to each unit. BuildJobHeader zero-fills the
 * buffer, then writes the magic, the packed operation parameters, the serial-number fields, random
 * filler and the first checksum pair. It goes on with the names, more filler, the file and main
 * sums and the second pair, in that order because each pair covers every byte before it. The first
 * 512 bytes are then copied to 512..1023, followed by the option buffer and the block table.
 * MaskJobHeader XORs the finished buffer for sending, and JobHeaderChecksumsValid checks both
 * pairs and the copy.
 */
#include "job/job_header.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "job/job_keys.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

constexpr std::size_t kRandomA = 116;    // ..251
constexpr std::size_t kFirstPair = 252;  // CRC over 0..251, sum over 0..253
constexpr std::size_t kRandomB = 320;    // ..509, partly overwritten
constexpr std::size_t kMainAdditive = 384;
constexpr std::size_t kFileChecksum16 = 386;
constexpr std::size_t kFileChecksum = 388;
constexpr std::size_t kMain32 = 392;
constexpr std::size_t kSecondPair = 508;  // CRC over 0..507, sum over 0..509

void FillRandom(std::uint8_t* from, std::size_t n, Clock& clock) {
  for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<std::uint8_t>(clock.Random(255));
}

// CRC over 0..at-1 into at, then the byte sum over 0..at+1 into at+2.
void StoreChecksumPair(std::uint8_t* h, std::size_t at) {
  // The view ends at byte 512, so neither pair can reach the copy or anything after it.
  const ByteView bytes(h, job_header::kCopy);
  // The CRC is stored first because the byte sum after it covers it: for at 252, the CRC of 0..251
  // goes to 252..253 and the sum of 0..253 goes to 254..255.
  StoreLe16(h + at, PacketCrc16(bytes, 0, static_cast<std::uint32_t>(at - 1)));
  StoreLe16(h + at + 2, ByteSum16(bytes, 0, static_cast<std::uint32_t>(at + 1)));
}

bool ChecksumPairValid(const std::uint8_t* h, std::size_t at) {
  const ByteView bytes(h, job_header::kCopy);
  return LoadLe16(h + at) == PacketCrc16(bytes, 0, static_cast<std::uint32_t>(at - 1)) &&
         LoadLe16(h + at + 2) == ByteSum16(bytes, 0, static_cast<std::uint32_t>(at + 1));
}

}  // namespace

// With width 16, "ABC" gives 3 bytes and 13 zeros, and a 20-character text keeps its first 16
// characters with no terminating zero.
void WriteTextField(std::uint8_t* field, std::size_t width, std::string_view text) {
  if (text.empty()) text = "?";
  const std::size_t n = std::min(width, text.size());
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

void BuildJobHeader(const Job& job, UnitIndex unit, std::uint8_t foundCount, Clock& clock, JobHeaderBytes out) {
  using namespace job_header;
  const ControlSetting& cs = job.settings;
  std::uint8_t* h = out.data();
  std::fill(out.begin(), out.end(), std::uint8_t{0});

  std::memcpy(h, kJobHeaderMagic.data(), kJobHeaderMagic.size());
  PackOperationParams(OperationParamsOf(job, clock), OperationParamsBytes(h + kParams, kOperationParamsSize));
  h[kSNCtrl] = cs.SNCtrl;
  h[kJobOption] = cs.JobOptionByte;
  h[kSNLength] = cs.SNLength;
  // Truncated to 8 bits: increment 100 with 3 units found gives 300, stored as 44.
  h[kSNStep] = static_cast<std::uint8_t>(cs.SNIncrement * foundCount);
  StoreLe32(h + kSNAddress, cs.SNAddress);
  // Each unit starts at its own serial: base 1000, increment 5 and unit index 2 give 1010.
  StoreLe32(h + kUnitSerial, cs.SNValue + static_cast<std::uint32_t>(unit.value()) * cs.SNIncrement);
  StoreLe32(h + kCountLimit, static_cast<std::uint32_t>(cs.CountLimit));

  FillRandom(h + kRandomA, kFirstPair - kRandomA, clock);
  StoreChecksumPair(h, kFirstPair);

  WriteTextField(h + kChipName, kChipNameWidth, job.chip.ChipName);
  WriteTextField(h + kObjectFileName, kObjectFileNameWidth, job.ObjectFileName);

  // Fills 320..509; the sums below then overwrite 384..395 and the second pair overwrites
  // 508..509, so only the gaps stay random.
  FillRandom(h + kRandomB, kSecondPair + 2 - kRandomB, clock);
  StoreLe16(h + kMainAdditive, job.mainSums.binary16);
  StoreLe16(h + kFileChecksum16, static_cast<std::uint16_t>(job.FileChecksum));
  StoreLe32(h + kFileChecksum, job.FileChecksum);
  StoreLe32(h + kMain32, job.mainSums.chip32);
  StoreChecksumPair(h, kSecondPair);

  // Copied only after both pairs are stored, so the copy carries them and matches the first 512
  // bytes byte for byte.
  std::memcpy(h + kCopy, h, kCopy);
  std::memcpy(h + kOption, job.option.data(), kOptionBufferSize);
  std::memcpy(h + kBlockTable, job.blockTable.data(), job.blockTable.size());
}

std::uint16_t DrawJobHeaderMaskWord(Clock& clock) { return static_cast<std::uint16_t>(clock.Random(0xFFFF)); }

void MaskJobHeader(JobHeaderBytes payload, std::uint16_t r) {
  // The payload size, 3072, is even, so i + 1 stays in range.
  const auto low = static_cast<std::uint8_t>((r & 0xFF) ^ kJobMaskK0);
  const auto high = static_cast<std::uint8_t>((r >> 8) ^ kJobMaskK1);
  for (std::size_t i = 0; i < payload.size(); i += 2) {
    payload[i] ^= low;
    payload[i + 1] ^= high;
  }
}

bool JobHeaderChecksumsValid(ByteView header) {
  if (header.size() < 2 * job_header::kCopy) return false;
  const std::uint8_t* h = header.data();
  // Only the first copy's pairs are recomputed; the second copy is checked by comparing it with
  // the first.
  return ChecksumPairValid(h, kFirstPair) && ChecksumPairValid(h, kSecondPair) &&
         std::memcmp(h, h + job_header::kCopy, job_header::kCopy) == 0;
}

}  // namespace ravel
