/*
 * Decodes a programmer firmware file into FirmwareState and builds the block and finish packets
 * sent from it. DecodeFirmware checks, in order, the minimum size, the tag, the size its own
 * length field implies, the end address and the check value; only after all of these does it
 * unmask the image and store the header fields. Every refusal goes through Refuse, which clears
 * FirmwareLoaded and the version but leaves the image and the other fields as they were.
 * BuildFirmwareBlockPacket reads the unmasked firmware.image.
 */
#include "ops/firmware_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/little_endian.h"
#include "link/protocol.h"
#include "target/conversion_library.h"

namespace ravel {
namespace {

// Each nonzero tag byte is stored XOR 0x80, and a zero byte is compared as zero. The version text
// follows directly after the tag, at offset 7.
constexpr std::string_view kTag = "VexFmWr";
constexpr std::size_t kVersion = 7;
constexpr std::size_t kMaskWord = 15;
constexpr std::size_t kEnd = 17;
constexpr std::size_t kSecond = 19;
constexpr std::size_t kThird = 21;
constexpr std::size_t kLength = 23;
constexpr std::size_t kKeyBlock = 25;
constexpr std::size_t kKeyBlockSize = 3290;
constexpr std::size_t kKeyAreaSize = 4096;
constexpr std::size_t kImage = kKeyBlock + kKeyBlockSize;  // 3315
constexpr std::size_t kTrailerSize = 876;
constexpr std::size_t kLargestFile = kImage + kFirmwareImageSize + kTrailerSize + 4;

constexpr std::size_t kBlockImageBytes = 2048;
constexpr std::size_t kBlockFill = 8 + kBlockImageBytes;
constexpr std::uint16_t kBlockPayloadLength = 0x1020;

// For example, 0x1001 rounds to 0x1010, so up to 15 bytes past the stated length are unmasked and
// counted too.
constexpr std::size_t RoundUp16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

FirmwareLoadResult Refuse(FirmwareState& firmware, FirmwareStatus status, std::string message) {
  firmware.FirmwareLoaded = false;
  firmware.RequiredVersion.fill(0);
  return {status, std::move(message)};
}

}  // namespace

std::string_view FirmwareState::VersionText() const {
  const auto end = std::find(RequiredVersion.begin(), RequiredVersion.end(), '\0');
  return {RequiredVersion.data(), static_cast<std::size_t>(end - RequiredVersion.begin())};
}

FirmwareLoadResult DecodeFirmware(ByteView file, FirmwareState& firmware) {
  if (file.size() < kImage)
    return Refuse(firmware, FirmwareStatus::Truncated, "Programmer Firmware File Is Too Short!");
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    const std::uint8_t b = file[i];
    if ((b == 0 ? 0 : b ^ 0x80) != static_cast<std::uint8_t>(kTag[i]))
      return Refuse(firmware, FirmwareStatus::BadTag, "Not a Valid Programmer Firmware File!");
  }

  const std::uint16_t k = LoadLe16(&file[kMaskWord]);
  const auto end = static_cast<std::uint16_t>(LoadLe16(&file[kEnd]) ^ k);
  const auto length = static_cast<std::uint16_t>(LoadLe16(&file[kLength]) ^ k);
  const std::size_t imageBytes = RoundUp16(length);
  // The check value lies after the rounded image and the trailer. For example, length 0x1001 puts
  // it at 3315 + 0x1010 + 876 = 8303, so the file needs at least 8307 bytes.
  const std::size_t checkAt = kImage + imageBytes + kTrailerSize;
  if (file.size() < checkAt + 4)
    return Refuse(firmware, FirmwareStatus::Truncated, "Programmer Firmware File Is Shorter Than Its Layout!");
  if (end < kFirmwareImageStart || end >= kFirmwareEndLimit)
    return Refuse(firmware, FirmwareStatus::BadEndAddress,
                  Format("Programmer Firmware End Address 0x%0.4x Is Not Supported!", end));
  // The stored 32-bit value must equal ByteSum32 over every byte before it, header included.
  if (LoadLe32(&file[checkAt]) != ByteSum32(file.data(), checkAt))
    return Refuse(firmware, FirmwareStatus::BadCheckValue, "Programmer Firmware File Check Value Is Wrong!");

  std::array<std::uint8_t, kKeyAreaSize> key{};
  // Only the first 3290 key bytes come from the file; the rest of the 4096-byte area stays zero.
  std::memcpy(key.data(), &file[kKeyBlock], kKeyBlockSize);
  // Each 4-byte group uses the key pair at 2c (twice); c steps by 2 per group.
  firmware.image.Fill(kBlank);
  std::uint8_t* out = firmware.image.data();
  std::size_t c = 0;
  for (std::size_t p = 0; p < imageBytes; p += 4) {
    const std::uint8_t* in = &file[kImage + p];
    out[p] = in[0] ^ key[2 * c];
    out[p + 1] = in[1] ^ key[2 * c + 1];
    out[p + 2] = in[2] ^ key[2 * c];
    out[p + 3] = in[3] ^ key[2 * c + 1];
    // Because c takes only even values 0..2046, each group uses key bytes 4m and 4m+1, and the
    // pattern repeats every 4096 image bytes. From group 823 (image offset 3292) of each cycle the
    // key bytes are zero, so those image bytes pass through unchanged.
    c = (c + 2) & 0x7FF;
  }

  std::memcpy(firmware.RequiredVersion.data(), &file[kVersion], kFirmwareVersionSize);
  // A version not starting with 'V' is cleared, so the loaded message then shows an empty version.
  if (firmware.RequiredVersion[0] != 'V') firmware.RequiredVersion.fill(0);
  firmware.EndAddress = end;
  firmware.SecondValue = static_cast<std::uint16_t>(LoadLe16(&file[kSecond]) ^ k);
  firmware.ThirdValue = static_cast<std::uint16_t>(LoadLe16(&file[kThird]) ^ k);
  firmware.DataLength = length;
  firmware.FirmwareLoaded = true;
  return {FirmwareStatus::Loaded, Format("Programmer Firmware %s Loaded.", firmware.VersionText())};
}

FirmwareLoadResult LoadFirmwareFile(const std::filesystem::path& path, FirmwareState& firmware) {
  std::vector<std::uint8_t> bytes(kLargestFile);
  std::uint32_t read = 0;
  const FileResult opened = DoOpenBinFileOrvRT(path, bytes, read);
  if (!opened.ok()) return Refuse(firmware, FirmwareStatus::CannotOpen, opened.message);
  return DecodeFirmware(ByteView(bytes.data(), read), firmware);
}

void BuildFirmwareBlockPacket(const FirmwareState& firmware, std::uint16_t block, Clock& clock,
                              std::span<std::uint8_t, kFirmwareBlockPacketSize> packet) {
  std::uint8_t* b = packet.data();
  const auto r = static_cast<std::uint16_t>(clock.Random(0xFFF5));
  b[0] = static_cast<std::uint8_t>(Command::CmdFirmwareBlock);
  // Only the low 8 bits of 4 × block fit in this byte, so block 64 gives 0.
  b[1] = static_cast<std::uint8_t>(4 * block);
  StoreLe16(b + 2, r);
  b[4] = static_cast<std::uint8_t>(clock.Random(256));
  b[5] = static_cast<std::uint8_t>(clock.Random(256));
  StoreLe16(b + 6, kBlockPayloadLength);

  std::uint8_t* fill = b + kBlockFill;
  // The tail, bytes 2056..4135, is 2080 bytes made of three random bytes and a zero per group. Its
  // first 2048 bytes also mask the data, and the last 32 only pad.
  for (std::size_t i = 0; i < kFirmwareBlockPacketSize - kBlockFill; i += 4) {
    for (std::size_t j = 0; j < 3; ++j) fill[i + j] = static_cast<std::uint8_t>(clock.Random(256));
    fill[i + 3] = 0;
  }

  // The fourth byte of each image group is never sent.
  const auto low = static_cast<std::uint8_t>(r);
  const auto high = static_cast<std::uint8_t>(r >> 8);
  const std::uint8_t* image = firmware.image.data();
  std::uint8_t* data = b + 8;
  for (std::size_t i = 0; i < kBlockImageBytes / 4; ++i) {
    // The image offset wraps at kFirmwareImageSize. For example, block 1, group 5 reads image
    // bytes 2068..2070 when the image is larger than that.
    const std::size_t s = (std::size_t{block} * kBlockImageBytes + 4 * i) % kFirmwareImageSize;
    data[4 * i] = image[s] ^ low ^ fill[4 * i];
    data[4 * i + 1] = image[s + 1] ^ high ^ fill[4 * i + 1];
    data[4 * i + 2] = image[s + 2] ^ low ^ fill[4 * i + 2];
    data[4 * i + 3] = fill[4 * i + 3];
  }
}

void BuildFirmwareDonePacket(std::span<std::uint8_t, kFirmwareDonePacketSize> packet) {
  constexpr std::array<std::uint8_t, kFirmwareDonePacketSize> kDone = {
      static_cast<std::uint8_t>(Command::CmdFirmwareDone), 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  std::copy(kDone.begin(), kDone.end(), packet.begin());
}

}  // namespace ravel
