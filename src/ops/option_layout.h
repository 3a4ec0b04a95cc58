#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ravel {

// How the 1024-byte option buffer is laid out for the selected chip.
enum class OptionLayout : std::uint8_t { Rh850, RaVariantA, RaVariantB, Ra6m4Class };

// ChipCtrl bits the catalogue sets for RA chips.
inline constexpr std::uint8_t kChipCtrlAccessWindowWord = 0x01;
inline constexpr std::uint8_t kChipCtrlVariantB = 0x02;
inline constexpr std::uint8_t kChipCtrlRa6m4Image = 0x04;

[[nodiscard]] constexpr OptionLayout OptionLayoutOf(std::uint8_t chipFamily, std::uint8_t chipCtrl) {
  if (chipFamily < 0x80) return OptionLayout::Rh850;
  if (chipCtrl & kChipCtrlRa6m4Image) return OptionLayout::Ra6m4Class;
  if (chipCtrl & kChipCtrlVariantB) return OptionLayout::RaVariantB;
  return OptionLayout::RaVariantA;
}

namespace rh850_option {
inline constexpr std::size_t kSecurity = 0;  // copy of OptionCtrl
inline constexpr std::size_t kWords = 32;    // option word k at 32 + 4k
inline constexpr std::size_t kIdCode = 128;
inline constexpr std::size_t kAuthenticationId = 256;
}  // namespace rh850_option

namespace ra_option_a {
inline constexpr std::size_t kAccessWindowControl = 8;  // word, with ChipCtrl bit 0 only
inline constexpr std::size_t kAws = 16;
inline constexpr std::size_t kAwe = 18;
inline constexpr std::array<std::size_t, 4> kIdGroups = {24, 32, 40, 48};
inline constexpr std::size_t kAuthenticationId = 128;
}  // namespace ra_option_a

namespace ra_option_b {
inline constexpr std::array<std::size_t, 4> kIdGroups = {0, 8, 16, 24};  // OSIS0..OSIS3
inline constexpr std::size_t kFaws = 20;
inline constexpr std::size_t kFawe = 22;
inline constexpr std::size_t kAuthenticationId = 128;
}  // namespace ra_option_b

// Byte 9 of the variant A access-window control word (byte 8 stays 0xFF).
[[nodiscard]] constexpr std::uint8_t AccessWindowControlByte(bool fspr, bool btflg) {
  return static_cast<std::uint8_t>(0xBE | (fspr ? 0x40 : 0) | (btflg ? 0x01 : 0));
}

// AWS/AWE word of variant A with the control word: start or end in bits 1..11.
[[nodiscard]] constexpr std::uint16_t AccessWindowWordWithControl(std::uint16_t value) {
  return static_cast<std::uint16_t>((value & 0xFFE) | 0xF000);
}

// AWS/AWE word of variant A without the control word, and FAWS/FAWE of variant B: the flag
// (FSPR with the start, BTFLG with the end) in bit 15, the value in bits 0..10.
[[nodiscard]] constexpr std::uint16_t AccessWindowWord(bool flag, std::uint16_t value) {
  return static_cast<std::uint16_t>((flag ? 0x8000 : 0) | 0x7800 | (value & 0x7FF));
}

// One register of the RA6M4-class option image, at its offset from (OptionAreaStart AND 0xFF).
struct Ra6m4Register {
  std::string_view name;
  std::uint16_t offset;
  std::string_view settingLine;  // the chip setting printout's format
};

inline constexpr std::array<Ra6m4Register, 14> kRa6m4Registers = {{
    {"OFS0", 0x000, "> Option Function Select Register 0(OFS0) : 0x%0.8x."},
    {"DUALSEL", 0x010, "> Dual Mode Select Register(DUALSEL) : 0x%0.8x."},
    {"SAS", 0x034, "> Startup Area Setting Register(SAS) : 0x%0.8x."},
    {"OFS1", 0x080, "> Option Function Select Register 1(OFS1) : 0x%0.8x."},
    {"BANKSEL", 0x090, "> Bank Select Register(BANKSEL) : 0x%0.8x."},
    {"BPS", 0x0C0, "> Block Protect Setting Register(BPS) : 0x%0.8x."},
    {"PBPS", 0x0E0, "> Permanent Block Protect Setting Register(PBPS) : 0x%0.8x."},
    {"OFS1_SEC", 0x100, "> Option Function Select Register 1 Secure(OFS1_SEC) : 0x%0.8x."},
    {"BANKSEL_SEC", 0x110, "> Bank Select Register Secure(BANKSEL_SEC) : 0x%0.8x."},
    {"BPS_SEC", 0x140, "> Block Protect Setting Register Secure(BPS_SEC) : 0x%0.8x."},
    {"PBPS_SEC", 0x160, "> Permanent Block Protect Setting Register Secure(PBPS_SEC) : 0x%0.8x."},
    {"OFS1_SEL", 0x180, "> Option Function Select Register 1 Select(PBPS_SEL) : 0x%0.8x."},
    {"BANKSEL_SEL", 0x190, "> Bank Select Register Select(BANKSEL_SEL) : 0x%0.8x."},
    {"BPS_SEL", 0x1C0, "> Block Protect Setting Register Select(BPS_SEL) : 0x%0.8x."},
}};

// Buffer index of a register word: the image starts at OptionAreaStart.
[[nodiscard]] constexpr std::size_t Ra6m4RegisterIndex(std::uint32_t optionAreaStart, const Ra6m4Register& reg) {
  return (optionAreaStart & 0xFF) + reg.offset;
}

}  // namespace ravel
