/*
 * Reads, checks and unmasks a programmer firmware file into FirmwareState, and builds such files
 * from a plain image. The file holds a tag with bit 7 flipped, an 8-byte version, four 16-bit
 * words XORed with a mask word, a key block, the masked image padded to 16 bytes, a trailer and a
 * 32-bit byte sum of everything before it. DecodeFirmware checks these in order and writes the
 * image and fields only after every check passes, while Refuse clears the loaded flag and version
 * on any failure. PackFirmware writes the same layout so that DecodeFirmware gives back the image.
 */
#include "job/firmware_file.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/format.h"
#include "base/little_endian.h"
#include "job/conversion_library.h"

namespace ravel {
namespace {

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
// The longest file read: a full 0x10000-byte image region, the trailer and the check word.
constexpr std::size_t kLargestFile = kImage + kFirmwareImageSize + kTrailerSize + 4;
constexpr std::size_t kLargestPackedImage = 0x8000;

// Rounds up to a multiple of 16; 0x123 becomes 0x130 and 0x130 stays.
constexpr std::size_t RoundUp16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Leaves the image and the other fields as they were; only the flag and version are cleared.
FirmwareLoadResult Refuse(FirmwareState& firmware, FirmwareStatus status, std::string message) {
  firmware.FirmwareLoaded = false;
  firmware.RequiredVersion.fill(0);
  return {status, std::move(message)};
}

}  // namespace

// The version up to its first zero byte, or all 8 characters when none is zero.
std::string_view FirmwareState::VersionText() const {
  const auto end = std::find(RequiredVersion.begin(), RequiredVersion.end(), '\0');
  return {RequiredVersion.data(), static_cast<std::size_t>(end - RequiredVersion.begin())};
}

FirmwareLoadResult DecodeFirmware(ByteView file, FirmwareState& firmware) {
  if (file.size() < kImage)
    return Refuse(firmware, FirmwareStatus::Truncated, "Programmer Firmware File Is Too Short!");
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    const std::uint8_t b = file[i];
    // Each stored tag byte has bit 7 flipped; a zero byte is compared as zero.
    if ((b == 0 ? 0 : b ^ 0x80) != static_cast<std::uint8_t>(kTag[i]))
      return Refuse(firmware, FirmwareStatus::BadTag, "Not a Valid Programmer Firmware File!");
  }

  // The mask word k unmasks the end, second, third and length words by XOR.
  const std::uint16_t k = LoadLe16(&file[kMaskWord]);
  const auto end = static_cast<std::uint16_t>(LoadLe16(&file[kEnd]) ^ k);
  const auto length = static_cast<std::uint16_t>(LoadLe16(&file[kLength]) ^ k);
  const std::size_t imageBytes = RoundUp16(length);
  // For length 0x123: 0x130 image bytes, so the check word sits at 3315 + 304 + 876 = 4495 and the
  // file needs 4499 bytes.
  const std::size_t checkAt = kImage + imageBytes + kTrailerSize;
  if (file.size() < checkAt + 4)
    return Refuse(firmware, FirmwareStatus::Truncated, "Programmer Firmware File Is Shorter Than Its Layout!");
  if (end < kFirmwareImageStart || end >= kFirmwareEndLimit)
    return Refuse(firmware, FirmwareStatus::BadEndAddress,
                  Format("Programmer Firmware End Address 0x%0.4x Is Not Supported!", end));
  // The check value is the byte sum of all bytes before it, trailer included.
  if (LoadLe32(&file[checkAt]) != ByteSum32(file.data(), checkAt))
    return Refuse(firmware, FirmwareStatus::BadCheckValue, "Programmer Firmware File Check Value Is Wrong!");

  // Only 3290 key bytes are stored; the rest of the 4096-byte key area stays zero.
  std::array<std::uint8_t, kKeyAreaSize> key{};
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
    // c wraps after 1024 groups, so the key repeats every 4096 image bytes; for p = 8 the group is
    // 2, c = 4, and the bytes use key[8] and key[9].
    c = (c + 2) & 0x7FF;
  }

  std::memcpy(firmware.RequiredVersion.data(), &file[kVersion], kFirmwareVersionSize);
  // A version not starting with 'V' is cleared, and VersionText then gives empty text.
  if (firmware.RequiredVersion[0] != 'V') firmware.RequiredVersion.fill(0);
  firmware.EndAddress = end;
  firmware.SecondValue = static_cast<std::uint16_t>(LoadLe16(&file[kSecond]) ^ k);
  firmware.ThirdValue = static_cast<std::uint16_t>(LoadLe16(&file[kThird]) ^ k);
  firmware.DataLength = length;
  firmware.FirmwareLoaded = true;
  return {FirmwareStatus::Loaded, Format("Programmer Firmware %s Loaded.", firmware.VersionText())};
}

FirmwareLoadResult LoadFirmwareFile(const std::filesystem::path& path, FirmwareState& firmware) {
  // A file longer than kLargestFile is read only up to that size; DecodeFirmware sees just the
  // bytes read.
  std::vector<std::uint8_t> bytes(kLargestFile);
  std::uint32_t read = 0;
  const FileResult opened = DoOpenBinFileOrvRT(path, bytes, read);
  if (!opened.ok()) return Refuse(firmware, FirmwareStatus::CannotOpen, opened.message);
  return DecodeFirmware(ByteView(bytes.data(), read), firmware);
}

FirmwarePackResult PackFirmware(std::span<const std::uint8_t> image, const FirmwarePackOptions& options) {
  if (image.empty() || image.size() > kLargestPackedImage) return {{}, "the image must hold 1 to 32768 bytes"};
  if (options.version.size() > kFirmwareVersionSize) return {{}, "the version text has more than 8 characters"};

  // The mask word, then the key block, then the trailer are drawn in this order, so a given seed
  // always yields the same file.
  std::mt19937 rng(options.seed);
  const auto draw = [&rng] { return static_cast<std::uint8_t>(rng() & 0xFF); };
  const auto length = static_cast<std::uint16_t>(image.size());
  // With 0x100 image bytes the default end is 0x10FF.
  const std::uint16_t end =
      options.endAddress.value_or(static_cast<std::uint16_t>(kFirmwareImageStart + length - 1));
  const auto mask = static_cast<std::uint16_t>(rng() & 0xFFFF);
  std::uint16_t sum16 = 0;
  for (const std::uint8_t b : image) sum16 = static_cast<std::uint16_t>(sum16 + b);

  const std::size_t imageBytes = RoundUp16(image.size());
  // The vector starts zeroed, so a version shorter than 8 characters is zero-padded.
  std::vector<std::uint8_t> out(kImage + imageBytes + kTrailerSize + 4);
  for (std::size_t i = 0; i < kTag.size(); ++i) out[i] = static_cast<std::uint8_t>(kTag[i] ^ 0x80);
  std::copy(options.version.begin(), options.version.end(), out.begin() + kVersion);
  StoreLe16(&out[kMaskWord], mask);
  StoreLe16(&out[kEnd], end ^ mask);
  // The second word is always the image start and the third the 16-bit wrapping sum of the image.
  StoreLe16(&out[kSecond], kFirmwareImageStart ^ mask);
  StoreLe16(&out[kThird], sum16 ^ mask);
  StoreLe16(&out[kLength], length ^ mask);

  std::array<std::uint8_t, kKeyAreaSize> key{};
  for (std::size_t i = 0; i < kKeyBlockSize; ++i) key[i] = draw();
  std::copy(key.begin(), key.begin() + kKeyBlockSize, out.begin() + kKeyBlock);
  // Group g uses key bytes 4g and 4g + 1 (modulo the key area), each twice.
  for (std::size_t p = 0; p < imageBytes; ++p) {
    // Padding up to the 16-byte boundary is masked 0xFF, which decodes back to kBlank.
    const std::uint8_t plain = p < image.size() ? image[p] : kBlank;
    out[kImage + p] = plain ^ key[(p / 4 * 4) % kKeyAreaSize + p % 2];
  }
  const std::size_t checkAt = kImage + imageBytes + kTrailerSize;
  for (std::size_t i = kImage + imageBytes; i < checkAt; ++i) out[i] = draw();
  // The check word closes the file so that DecodeFirmware's sum check passes.
  StoreLe32(&out[checkAt], ByteSum32(out.data(), checkAt));
  return {std::move(out), {}};
}

}  // namespace ravel
