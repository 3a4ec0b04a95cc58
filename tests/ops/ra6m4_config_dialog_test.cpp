/*
 * Checks the RA6M4-class option dialog. Ra6m4ConfigApply turns combo selections into register bits
 * in job.option and updates the write flags. Ra6m4Combos lists each combo's name, label and items,
 * and Ra6m4ConfigOpen sets the caption. The fixture sets family 0xA4, ChipCtrl 6, a chip name and
 * the option range.
 */
#include "ops/ra6m4_config_dialog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ravel {
namespace {

class Ra6m4ConfigDialogTest : public ::testing::Test {
 protected:
  Ra6m4ConfigDialogTest() {
    job.settings.ChipFamily = 0xA4;
    job.settings.ChipCtrl = 6;
    job.chip.ChipName = "R7FA6M4AF3CFB";
    job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  }
  Job job;
};

TEST_F(Ra6m4ConfigDialogTest, DefaultsGiveTheErasedImageWithTheBankBytes) {
  // A zeroed buffer makes every byte the apply writes visible.
  job.option.Fill(0x00);
  job.settings.AreaCtrl = 0x01;
  // With default values every byte becomes 0xFF except bytes 144..145 (F2 F7). AreaCtrl gains bit
  // 7 (0x01 becomes 0x81) and WriteOptionAfterVerify is set.
  const ConfigApplyResult r = Ra6m4ConfigApply(job, Ra6m4ConfigValues{});
  ASSERT_TRUE(r.applied());
  EXPECT_TRUE(r.optionChanged);
  for (std::size_t i = 0; i < kOptionBufferSize; ++i) {
    const int expected = i == 144 ? 0xF2 : i == 145 ? 0xF7 : 0xFF;
    EXPECT_EQ(int{job.option[i]}, expected) << "byte " << i;
  }
  EXPECT_TRUE(job.settings.WriteOptionAfterVerify);
  EXPECT_EQ(job.settings.AreaCtrl, 0x81);
  // Applying the same values again leaves the buffer as it is, so optionChanged is false.
  EXPECT_FALSE(Ra6m4ConfigApply(job, Ra6m4ConfigValues{}).optionChanged);
}

TEST_F(Ra6m4ConfigDialogTest, EachComboReachesItsRegisterBits) {
  struct Case {
    int Ra6m4ConfigValues::*combo;
    int value;
    std::size_t byte;
    std::uint8_t expected;
  };
  using V = Ra6m4ConfigValues;
  // Each case moves one combo off its default and checks one byte. IWDTCKS 2 and WDTCKS 4 land in
  // the high nibble, giving 0x2F in byte 0 and 0x4F in byte 2.
  const Case cases[] = {
      {&V::ComBoxIWDTSTR, 0, 0, 0xFD},  {&V::ComBoxIWDTPS, 0, 0, 0xF3},   {&V::ComBoxIWDTCKS, 2, 0, 0x2F},
      {&V::ComBoxIWDTRPES, 0, 1, 0xFC}, {&V::ComBoxIWDTRPSS, 1, 1, 0xF7}, {&V::ComBoxIWDTIRQS, 0, 1, 0xEF},
      {&V::ComBoxIWDTTCTL, 0, 1, 0xBF}, {&V::ComBoxWDTSTR, 0, 2, 0xFD},   {&V::ComBoxWDTTOPS, 1, 2, 0xF7},
      {&V::ComBoxWDTCKS, 4, 2, 0x4F},   {&V::ComBoxWDTPRES, 2, 3, 0xFE},  {&V::ComBoxWDTPRSS, 0, 3, 0xF3},
      {&V::ComBoxWDTIRQS, 0, 3, 0xEF},  {&V::ComBoxwdtpctl, 0, 3, 0xBF},  {&V::ComBoxBNKMS, 0, 16, 0xF8},
      {&V::ComBoxFSPR, 0, 53, 0x7F},    {&V::ComBoxBTFLG, 0, 55, 0x7F},   {&V::ComBoxVDSEL, 1, 128, 0xFD},
      {&V::ComBoxLVDAS, 0, 128, 0xFB},  {&V::ComBoxHOCOEN, 0, 129, 0xFE}, {&V::ComBoxHOCOFRQ0, 0, 129, 0xF9},
      {&V::ComBoxBKSWP, 0, 144, 0xF0},  {&V::ComBoxBLKSWP, 6, 145, 0xF6},
  };
  for (const Case& c : cases) {
    Ra6m4ConfigValues v;
    // The member pointer sets just this combo; the others keep their defaults.
    v.*c.combo = c.value;
    ASSERT_TRUE(Ra6m4ConfigApply(job, v).applied());
    EXPECT_EQ(int{job.option[c.byte]}, int{c.expected}) << "byte " << c.byte << " value " << c.value;
  }
}

TEST_F(Ra6m4ConfigDialogTest, CombosListTheirItemsInValueOrder) {
  const std::map<std::string_view, std::size_t> itemCounts = {
      {"ComBoxIWDTCKS", 16}, {"ComBoxWDTCKS", 16}, {"ComBoxBKSWP", 3}, {"ComBoxBLKSWP", 8}, {"ComBoxVDSEL", 4},
      {"ComBoxWDTIRQS", 2}};
  const Ra6m4ConfigValues defaults;
  std::set<std::string_view> names;
  // 23 combos, each with a unique name, a non-empty label and a default that indexes an existing
  // item.
  ASSERT_EQ(Ra6m4Combos().size(), 23u);
  for (const Ra6m4Combo& c : Ra6m4Combos()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_FALSE(c.label.empty()) << c.name;
    EXPECT_LT(defaults.*c.value, static_cast<int>(c.items.size())) << c.name;
    if (const auto it = itemCounts.find(c.name); it != itemCounts.end()) {
      EXPECT_EQ(c.items.size(), it->second) << c.name;
    }
  }
  const auto items = [](std::string_view name) {
    for (const Ra6m4Combo& c : Ra6m4Combos())
      if (c.name == name) return c.items;
    return std::span<const std::string_view>{};
  };
  // Items are listed in value order, and each item's text starts with its bit pattern.
  EXPECT_EQ(items("ComBoxWDTIRQS")[0], "0: NMI");
  EXPECT_EQ(items("ComBoxBLKSWP")[7], "1 1 1: Swap Disabled");
  EXPECT_EQ(items("ComBoxBNKMS")[1], "1 1 1: Linear mode");
}

TEST_F(Ra6m4ConfigDialogTest, ShowSetsOnlyTheCaption) {
  Ra6m4ConfigValues v;
  v.ComBoxHOCOFRQ0 = 1;
  job.option.Fill(0x00);
  // With a zeroed buffer, opening leaves the combo value at 1; only the caption is filled.
  Ra6m4ConfigOpen(job, v);
  EXPECT_EQ(v.Caption, "Option Setting for R7FA6M4AF3CFB");
  EXPECT_EQ(v.ComBoxHOCOFRQ0, 1);
}

}  // namespace
}  // namespace ravel
