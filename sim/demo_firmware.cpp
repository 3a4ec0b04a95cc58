/*
 * Builds a demo firmware image and reads its identification text back. MakeDemoFirmwareImage puts
 * the text, its zero and then a counting pattern into the first three bytes of every four, and
 * sets each fourth byte to 0xFF. SentLaneText skips those fourth bytes and stops at the first
 * zero, so it returns the text that was put in.
 */
#include "sim/demo_firmware.h"


namespace ravel::sim {
namespace {

constexpr std::string_view kDemoText = "Ravel300RX Unit Firmware ";

}  // namespace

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
      // After the zero the pattern is next*7+3, cut to a byte. A 4-character version makes text
      // plus zero 30 bytes long, so lane byte 30 gets 213.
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
