#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace ravel {

using ByteView = std::span<const std::uint8_t>;

// Ranges are inclusive byte indexes. A range past the buffer, with an index above 0xFFFFFF
// or with last below first yields 0 for the 16-bit routines.
[[nodiscard]] std::uint16_t PacketCrc16(ByteView bytes, std::uint32_t first, std::uint32_t last);
[[nodiscard]] std::uint16_t PacketCrc16(const std::uint8_t* bytes, std::uint16_t count);
[[nodiscard]] std::uint16_t ByteSum16(ByteView bytes, std::uint32_t first, std::uint32_t last);

// CRC-32/MPEG-2 of a range (MSB first, init 0xFFFFFFFF, no final XOR); 0xFFFFFFFF when
// last is below first or the range leaves the buffer.
[[nodiscard]] std::uint32_t CalcCrc32Range(ByteView bytes, std::uint32_t first, std::uint32_t last);

// Reflected CRC-32 (polynomial 0xEDB88320) of a file's whole content; a read failure ends
// the sum with the bytes read so far.
[[nodiscard]] std::uint32_t CalcFileCrc32(const std::filesystem::path& file, std::uint32_t initial,
                                          bool reflectInput, bool reflectOutput, bool finalComplement);

// The same CRC over bytes in memory, continued from `crc` (no reflection of output, no complement).
[[nodiscard]] std::uint32_t Crc32ReflectedUpdate(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// The CRC-32 routines fold 64 bytes per step with carry-less multiplication where the
// processor has it, and go through tables eight bytes per step otherwise; the calls below
// name the way, so both can be checked. Folding falls back to the tables below 64 bytes.
enum class Crc32Way : std::uint8_t { Tables, Folding };
[[nodiscard]] bool Crc32WayAvailable(Crc32Way way);
// CalcCrc32Range's CRC over bytes in memory, continued from `crc`.
[[nodiscard]] std::uint32_t Crc32MsbUpdate(Crc32Way way, std::uint32_t crc, const std::uint8_t* data, std::size_t n);
[[nodiscard]] std::uint32_t Crc32ReflectedUpdate(Crc32Way way, std::uint32_t crc, const std::uint8_t* data,
                                                 std::size_t n);

// The common file CRC-32 (PKZIP / IEEE 802.3) used after a main flash load.
[[nodiscard]] inline std::uint32_t FileCrc32(const std::filesystem::path& file) {
  return CalcFileCrc32(file, 0xFFFFFFFF, false, false, true);
}

// The low n bits (1..32) of value in reverse order.
[[nodiscard]] std::uint32_t ReverseBits(std::uint32_t value, unsigned n);

// 32-bit wrapping byte sum (the readers' accumulator).
[[nodiscard]] std::uint32_t ByteSum32(const std::uint8_t* data, std::size_t n, std::uint32_t start = 0);

}  // namespace ravel
