#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The unit's own reading of the request layouts. Deliberately not shared with the host's
// builders: an offset the host gets wrong then shows up as a wrong unit reaction.
namespace ravel::simlayout {

using Bytes = std::span<const std::uint8_t>;

[[nodiscard]] constexpr std::uint16_t Le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
[[nodiscard]] constexpr std::uint32_t Le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
constexpr void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Operation parameter block (96 bytes) at payload offset 0 of most requests.
namespace op {
inline constexpr std::size_t kSize = 96;
inline constexpr std::size_t kDeviceCode = 1;
inline constexpr std::size_t kChipFamily = 2;
inline constexpr std::size_t kChipIndex = 3;
inline constexpr std::size_t kAutoDetect = 5;
inline constexpr std::size_t kInterfaceCtrl = 11;
inline constexpr std::size_t kAreaCtrl = 12;
inline constexpr std::size_t kProtectCtrl = 13;
inline constexpr std::size_t kFillCtrl = 14;
inline constexpr std::size_t kChipCtrl = 15;
inline constexpr std::size_t kMainKBToProcess = 16;
inline constexpr std::size_t kMainFlashKB = 18;
inline constexpr std::size_t kMainStartMid = 20;  // address bits 8..23
inline constexpr std::size_t kMainEndMid = 22;
inline constexpr std::size_t kDataFlashUnits = 24;  // 256-byte units
inline constexpr std::size_t kExtFlashUnits = 26;   // 256-byte units
inline constexpr std::size_t kAddressStart = 32;    // address reads only
inline constexpr std::size_t kAddressCount = 36;
inline constexpr std::size_t kExtStartMid = 48;
inline constexpr std::size_t kDataStartMid = 52;
inline constexpr std::size_t kOptionCtrl = 56;
inline constexpr std::size_t kMainSum32 = 64;
inline constexpr std::size_t kExtSum32 = 68;
inline constexpr std::size_t kDataSum32 = 72;
inline constexpr std::size_t kOptionStart = 80;
inline constexpr std::size_t kOptionRows = 84;
inline constexpr std::size_t kDataStartTop = 86;  // address bits 24..31
inline constexpr std::size_t kExtStartTop = 87;

inline constexpr std::uint8_t kInterfaceAdditiveSum = 0x10;  // InterfaceCtrl bit 4
inline constexpr std::uint8_t kAreaProgramData = 0x01;       // AreaCtrl bits
inline constexpr std::uint8_t kAreaEraseExt = 0x02;
inline constexpr std::uint8_t kAreaEraseData = 0x04;
inline constexpr std::uint8_t kAreaProgramExt = 0x08;
inline constexpr std::uint8_t kAreaWriteOption = 0x80;
inline constexpr std::uint8_t kProtectClearConfig = 0x04;  // ProtectCtrl bit 2
}  // namespace op

// Job header (3072 bytes, payload of 0x53 after unmasking).
namespace job {
inline constexpr std::size_t kSize = 3072;
inline constexpr std::size_t kMagic = 0;  // "HRZW"
inline constexpr std::size_t kParams = 4;
inline constexpr std::size_t kSNCtrl = 100;
inline constexpr std::size_t kJobOption = 101;
inline constexpr std::size_t kSNLength = 102;
inline constexpr std::size_t kSNStride = 103;
inline constexpr std::size_t kSNAddress = 104;
inline constexpr std::size_t kFirstSerial = 108;
inline constexpr std::size_t kCountLimit = 112;
inline constexpr std::size_t kCrcFirst = 252;  // PacketCrc16 over 0..251
inline constexpr std::size_t kSumFirst = 254;  // ByteSum16 over 0..253
inline constexpr std::size_t kChipName = 256;
inline constexpr std::size_t kChipNameSize = 16;
inline constexpr std::size_t kObjectFileName = 272;
inline constexpr std::size_t kObjectFileNameSize = 48;
inline constexpr std::size_t kMainSum16 = 384;
inline constexpr std::size_t kFileChecksum = 388;
inline constexpr std::size_t kCrcSecond = 508;  // PacketCrc16 over 0..507
inline constexpr std::size_t kSumSecond = 510;  // ByteSum16 over 0..509
inline constexpr std::size_t kCopy = 512;       // copy of 0..511
inline constexpr std::size_t kOptionBuffer = 1024;
inline constexpr std::size_t kBlockTable = 2048;

inline constexpr std::uint8_t kSNAdd = 0x01;    // SNCtrl bit 0
inline constexpr std::uint8_t kSNLimit = 0x40;  // SNCtrl bit 6
}  // namespace job

// Firmware block request (0xB7).
namespace fw {
inline constexpr std::size_t kBlockByte = 1;  // 4 x block number
inline constexpr std::size_t kMaskWord = 2;
inline constexpr std::size_t kDataBytes = 2048;
inline constexpr std::size_t kFillBytes = 2080;
inline constexpr std::size_t kImageSize = 0x10000;  // the image offset wraps at 64 KB
}  // namespace fw

// Identification reply.
namespace ident {
inline constexpr std::size_t kUnitNumber = 4;
inline constexpr std::size_t kTextLength = 6;
inline constexpr std::size_t kText = 28;
}  // namespace ident

// Data replies of verify and checksum read: result, area flags, three 32-bit checksums.
namespace check {
inline constexpr std::size_t kResult = 0;
inline constexpr std::size_t kFlags = 1;
inline constexpr std::size_t kMain = 2;
inline constexpr std::size_t kExt = 6;
inline constexpr std::size_t kData = 10;
inline constexpr std::size_t kSize = 14;
}  // namespace check

}  // namespace ravel::simlayout
