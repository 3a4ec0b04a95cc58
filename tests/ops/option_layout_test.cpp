/*
 * Checks how OptionLayoutOf picks a layout from family and ChipCtrl, and the bit encodings of the
 * access-window words and the control byte.
 */
#include "ops/option_layout.h"

#include <gtest/gtest.h>

namespace ravel {
namespace {

TEST(OptionLayout, ChosenByFamilyThenChipCtrlBits) {
  struct Case {
    std::uint8_t family;
    std::uint8_t chipCtrl;
    OptionLayout layout;
  };
  // Below 0x80 both cases give Rh850. From 0x80, ChipCtrl 0 or 1 gives variant A, 2 or 3 gives
  // variant B, and 4 or 6 gives the RA6M4 class, even at family 0x84.
  const Case cases[] = {
      {0x00, 0x06, OptionLayout::Rh850},      {0x7F, 0x02, OptionLayout::Rh850},
      {0x80, 0x00, OptionLayout::RaVariantA}, {0x84, 0x01, OptionLayout::RaVariantA},
      {0x88, 0x02, OptionLayout::RaVariantB}, {0x90, 0x03, OptionLayout::RaVariantB},
      {0xA4, 0x06, OptionLayout::Ra6m4Class}, {0x84, 0x04, OptionLayout::Ra6m4Class},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OptionLayoutOf(c.family, c.chipCtrl), c.layout) << int{c.family} << "/" << int{c.chipCtrl};
}

TEST(OptionLayout, AccessWindowEncodings) {
  EXPECT_EQ(AccessWindowControlByte(false, false), 0xBE);
  EXPECT_EQ(AccessWindowControlByte(true, true), 0xFF);
  EXPECT_EQ(AccessWindowControlByte(true, false), 0xFE);
  // Bit 0 is dropped and 0xF000 is added: 0x1235 becomes 0xF234.
  EXPECT_EQ(AccessWindowWordWithControl(0x1235), 0xF234);  // start and end in bits 1..11
  // The value keeps bits 0..10, 0x7800 is added and the flag goes in bit 15: 0x0123 gives 0x7923,
  // and 0x0800 loses bit 11, giving 0x7800.
  EXPECT_EQ(AccessWindowWord(false, 0x0123), 0x7923);
  EXPECT_EQ(AccessWindowWord(true, 0x0FFF), 0xFFFF);        // value in bits 0..10 only
  EXPECT_EQ(AccessWindowWord(false, 0x0800), 0x7800);
}

}  // namespace
}  // namespace ravel
