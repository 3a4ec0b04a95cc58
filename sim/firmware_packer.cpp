/*
 * Packs a firmware image into a masked file, and also builds and reads the demo image.
 * PackFirmware writes, in order: the tag with each byte's top bit flipped, the zero-padded
 * version, a mask word, four header words XOR-ed with that mask, a random key block, the image
 * XOR-ed with key bytes and padded to 16 bytes, a random trailer, and finally a 32-bit byte sum.
 * The mask, the key and the trailer all come from one generator seeded from the options, so the
 * same image, version and seed give the same file.
 */
#include "sim/firmware_packer.h"

#include <algorithm>
#include <random>

namespace ravel::sim {
namespace {

// File layout, kept here apart from the host's reader so that a fault on either side shows.
constexpr char kTag[] = "VexFmWr";
constexpr std::size_t kTagSize = 7;
constexpr std::size_t kVersionSize = 8;
constexpr std::size_t kKeyBlockSize = 3290;
constexpr std::size_t kKeyAreaSize = 4096;
constexpr std::size_t kTrailerSize = 876;
constexpr std::uint16_t kImageStart = 0x1000;
constexpr std::size_t kLargestImage = 0x8000;
constexpr std::string_view kDemoText = "Ravel300RX Unit Firmware ";

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

FirmwarePackResult PackFirmware(std::span<const std::uint8_t> image, const FirmwarePackOptions& options) {
  // This bound keeps the length in a uint16_t without wrapping: 32768 fits, while 65536 would be
  // stored as 0.
  if (image.empty() || image.size() > kLargestImage) return {{}, "the image must hold 1 to 32768 bytes"};
  if (options.version.size() > kVersionSize) return {{}, "the version text has more than 8 characters"};

  // The draw order is fixed: one value for the mask, then 3290 key bytes, then 876 trailer bytes.
  // Moving any draw changes every later byte for a given seed.
  std::mt19937 rng(options.seed);
  const auto draw = [&rng] { return static_cast<std::uint8_t>(rng() & 0xFF); };
  const auto length = static_cast<std::uint16_t>(image.size());
  // Default end address: a 0x1800-byte image placed at 0x1000 ends at 0x27FF.
  const std::uint16_t end = options.endAddress.value_or(static_cast<std::uint16_t>(kImageStart + length - 1));
  const auto mask = static_cast<std::uint16_t>(rng() & 0xFFFF);

  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < kTagSize; ++i) out.push_back(static_cast<std::uint8_t>(kTag[i] ^ 0x80));
  for (std::size_t i = 0; i < kVersionSize; ++i)
    out.push_back(i < options.version.size() ? static_cast<std::uint8_t>(options.version[i]) : 0);
  PutWord(out, mask);
  std::uint16_t sum16 = 0;
  // A 16-bit sum that wraps, keeping only the low 16 bits of the byte total.
  for (const std::uint8_t b : image) sum16 = static_cast<std::uint16_t>(sum16 + b);
  for (const std::uint16_t v : {end, kImageStart, sum16, length}) PutWord(out, v ^ mask);

  // Only the first 3290 key bytes are drawn and written to the file. The rest of the 4096-byte
  // area stays zero, and the loop below still indexes it.
  std::vector<std::uint8_t> key(kKeyAreaSize, 0);
  for (std::size_t i = 0; i < kKeyBlockSize; ++i) key[i] = draw();
  out.insert(out.end(), key.begin(), key.begin() + kKeyBlockSize);

  // Group g uses key bytes 4g and 4g + 1 (modulo the key area), each twice.
  const std::size_t padded = (image.size() + 15) / 16 * 16;
  // The image is padded to a multiple of 16, with 0xFF for the added bytes: 0x1801 bytes become
  // 0x1810. As a worked key index, p = 5 gives 4 + 1 = 5, p = 6 gives 4 and p = 7 gives 5.
  for (std::size_t p = 0; p < padded; ++p) {
    const std::uint8_t plain = p < image.size() ? image[p] : 0xFF;
    const std::size_t k = ((p / 4) * 4) % kKeyAreaSize + (p % 2);
    out.push_back(plain ^ key[k]);
  }
  for (std::size_t i = 0; i < kTrailerSize; ++i) out.push_back(draw());

  // The sum covers every byte written so far, from the tag through the trailer, and is appended
  // low byte first.
  std::uint32_t sum = 0;
  for (const std::uint8_t b : out) sum += b;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  return {std::move(out), {}};
}

std::vector<std::uint8_t> MakeDemoFirmwareImage(std::string_view version) {
  std::string text(kDemoText);
  text += version;
  text.push_back('\0');
  std::vector<std::uint8_t> image(kDemoFirmwareImageSize);
  std::size_t next = 0;
  for (std::size_t p = 0; p < image.size(); ++p) {
    if (p % 4 == 3) {
      image[p] = 0xFF;
    } else {
      image[p] = next < text.size() ? static_cast<std::uint8_t>(text[next]) : static_cast<std::uint8_t>(next * 7 + 3);
      ++next;
    }
  }
  return image;
}

std::string SentLaneText(std::span<const std::uint8_t> image, std::size_t maxChars) {
  std::string text;
  for (std::size_t p = 0; p < image.size() && text.size() < maxChars; ++p) {
    if (p % 4 == 3) continue;
    if (image[p] == 0) break;
    text.push_back(static_cast<char>(image[p]));
  }
  return text;
}

}  // namespace ravel::sim
