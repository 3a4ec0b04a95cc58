#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/unit_index.h"
#include "job/checksums.h"
#include "job/job.h"

namespace ravel {

inline constexpr std::size_t kJobHeaderSize = 3072;
// The part of the header a project file keeps: everything but the block table.
inline constexpr std::size_t kJobHeaderStoredSize = 2048;
inline constexpr std::string_view kJobHeaderMagic = "HRZW";

using JobHeaderBytes = std::span<std::uint8_t, kJobHeaderSize>;
using StoredJobHeader = std::span<const std::uint8_t, kJobHeaderStoredSize>;

// Offsets of the header fields the project file and the units read back.
namespace job_header {
inline constexpr std::size_t kParams = 4;
inline constexpr std::size_t kSNCtrl = 100;
inline constexpr std::size_t kJobOption = 101;
inline constexpr std::size_t kSNLength = 102;
inline constexpr std::size_t kSNStep = 103;
inline constexpr std::size_t kSNAddress = 104;
inline constexpr std::size_t kUnitSerial = 108;
inline constexpr std::size_t kCountLimit = 112;
inline constexpr std::size_t kChipName = 256;
inline constexpr std::size_t kChipNameWidth = 16;
inline constexpr std::size_t kObjectFileName = 272;
inline constexpr std::size_t kObjectFileNameWidth = 48;
inline constexpr std::size_t kCopy = 512;
inline constexpr std::size_t kOption = 1024;
inline constexpr std::size_t kBlockTable = 2048;
}  // namespace job_header

// The unmasked header for one unit: operation parameters, serial-number fields with this
// unit's first number, both checksum pairs, names, the copy, option buffer and block table.
// Random bytes come from the clock.
void BuildJobHeader(const Job& job, UnitIndex unit, std::uint8_t foundCount, Clock& clock, JobHeaderBytes out);

// The parameter word R of a job header request (0..0xFFFE).
[[nodiscard]] std::uint16_t DrawJobHeaderMaskWord(Clock& clock);

// XORs each little-endian word with R XOR (K1 << 8 | K0); applying it twice gives the header back.
void MaskJobHeader(JobHeaderBytes payload, std::uint16_t r);

// Both checksum pairs of the first 512 bytes hold, and bytes 512..1023 repeat them.
[[nodiscard]] bool JobHeaderChecksumsValid(ByteView header);

// A text field: the text's bytes cut to the width, zeros after; an empty text is "?".
void WriteTextField(std::uint8_t* field, std::size_t width, std::string_view text);

}  // namespace ravel
