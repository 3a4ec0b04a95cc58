/*
 * Checks the RA option dialog for family 0x84 with ChipCtrl 0, 1 and 2. RaConfigApply parses the
 * ID texts and encodes the access window, FSPR and BTFLG into job.option. It also updates settings
 * and flags, and on a bad token it applies nothing. RaConfigOpen reads the values back into the
 * dialog. The fixture's Chip sets the layout, and ExpectOption checks the whole buffer against a
 * map of the non-blank bytes.
 */
#include "ops/ra_config_dialog.h"

#include <gtest/gtest.h>

#include <map>

namespace ravel {
namespace {

using ByteMap = std::map<std::size_t, std::uint8_t>;

class RaConfigDialogTest : public ::testing::Test {
 protected:
  void Chip(std::uint8_t chipCtrl) {
    job.settings.ChipFamily = 0x84;
    job.settings.ChipCtrl = chipCtrl;
  }
  // Every option byte is blank except the listed ones.
  void ExpectOption(const ByteMap& expected) {
    for (std::size_t i = 0; i < kOptionBufferSize; ++i) {
      const auto it = expected.find(i);
      // Bytes absent from the map must be blank, 0xFF.
      EXPECT_EQ(int{job.option[i]}, it == expected.end() ? 0xFF : int{it->second}) << "byte " << i;
    }
  }
  ConfigApplyResult Apply(const RaConfigValues& v) { return RaConfigApply(job, v); }

  Job job;
};

TEST_F(RaConfigDialogTest, AccessWindowEncodingFollowsTheLayout) {
  struct Case {
    std::uint8_t chipCtrl;
    int aws, awe, fspr, btflg;
    ByteMap bytes;
  };
  // Without the control word, each 16-bit word is the value in bits 0..10, plus 0x7800, plus FSPR
  // (for AWS) or BTFLG (for AWE) in bit 15: AWS 5 with FSPR 1 gives 0xF805. With the control word,
  // FSPR is bit 6 and BTFLG is bit 0 of byte 9. The values drop bit 0 and gain 0xF000, so 0x123
  // becomes 0xF122.
  const Case cases[] = {
      // Variant A, all defaults: 2047 + 0x7800 + 0x8000 in both words.
      {0, 2047, 2047, 1, 1, {{16, 0xFF}, {17, 0xFF}, {18, 0xFF}, {19, 0xFF}}},
      {0, 0x123, 0x456, 0, 0, {{16, 0x23}, {17, 0x79}, {18, 0x56}, {19, 0x7C}}},
      {0, 5, 6, 1, 0, {{16, 0x05}, {17, 0xF8}, {18, 0x06}, {19, 0x78}}},
      // Variant A with the control word: flags in byte 9, values in bits 1..11.
      {1, 0x123, 2047, 1, 0, {{9, 0xFE}, {16, 0x22}, {17, 0xF1}, {18, 0xFE}, {19, 0xF7}}},
      {1, 0, 0, 0, 1, {{9, 0xBF}, {16, 0x00}, {17, 0xF0}, {18, 0x00}, {19, 0xF0}}},
      // Variant B: FAWS and FAWE at 20..23.
      {2, 5, 6, 0, 1, {{20, 0x05}, {21, 0x78}, {22, 0x06}, {23, 0xF8}}},
      {2, 2047, 2047, 1, 1, {{20, 0xFF}, {21, 0xFF}, {22, 0xFF}, {23, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ChipCtrl " << int{c.chipCtrl} << " FAWS " << c.aws);
    Chip(c.chipCtrl);
    job.option.Fill(0x00);  // bytes the dialog does not manage end blank
    RaConfigValues v;
    v.SpinEditAWS = c.aws;
    v.SpinEditAWE = c.awe;
    v.ComBoxFSPR = c.fspr;
    v.ComBoxBTFLG = c.btflg;
    ASSERT_TRUE(Apply(v).applied());
    ExpectOption(c.bytes);
  }
}

TEST_F(RaConfigDialogTest, IdTokensFillRowsOfFourAndStopAtTheFieldSize) {
  struct Case {
    std::uint8_t chipCtrl;
    std::string id;
    std::string auth;
    ByteMap bytes;
  };
  // ID bytes fill rows of four, one row every 8 bytes, starting at 24 for ChipCtrl 0 and at 0 for
  // ChipCtrl 2.
  const Case cases[] = {
      // Five tokens: row 0 and the first byte of row 1.
      {0, "01 02 03 04 05", "", {{24, 1}, {25, 2}, {26, 3}, {27, 4}, {32, 5}}},
      {2, "01 02 03 04 05", "", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {8, 5}}},
      // Tokens of one digit, either case, commas; beyond 16 the text is not read.
      {2, "a b,C d 1 2 3 4 5 6 7 8 9 A B C D E F",
       "",
       {{0, 0xA}, {1, 0xB}, {2, 0xC}, {3, 0xD}, {8, 1}, {9, 2}, {10, 3}, {11, 4},
        {16, 5}, {17, 6}, {18, 7}, {19, 8}, {24, 9}, {25, 0xA}, {26, 0xB}, {27, 0xC}}},
      // The authentication ID takes its 16 bytes from 128; byte 144 stays blank.
      {0, "", "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 12",
       {{128, 0x00}, {129, 0x11}, {130, 0x22}, {131, 0x33}, {132, 0x44}, {133, 0x55}, {134, 0x66}, {135, 0x77},
        {136, 0x88}, {137, 0x99}, {138, 0xAA}, {139, 0xBB}, {140, 0xCC}, {141, 0xDD}, {142, 0xEE}, {143, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.auth);
    Chip(c.chipCtrl);
    RaConfigValues v;
    v.EditIDC = c.id;
    v.EditAuthIDC = c.auth;
    ASSERT_TRUE(Apply(v).applied());
    for (const auto& [at, value] : c.bytes) EXPECT_EQ(int{job.option[at]}, int{value}) << "byte " << at;
    if (c.chipCtrl == 0) {
      // Bytes beside the rows (28, 31, 33, 51) and byte 144 after the authentication ID stay
      // blank.
      for (std::size_t at : {28u, 31u, 33u, 51u, 144u}) EXPECT_EQ(job.option[at], 0xFF) << at;
    }
  }
}

TEST_F(RaConfigDialogTest, ABadTokenAppliesNothing) {
  Chip(0);
  job.option[24] = 0x11;
  job.settings.AreaCtrl = 0x0F;
  const ControlSetting settingsBefore = job.settings;
  for (const auto& [id, auth, message] :
       {std::tuple{"01 0G", "", "ID Code Set: '0G' is not a hexadecimal byte (00..FF)."},
        std::tuple{"01 02", "FF 123", "ID Code Authentication: '123' is not a hexadecimal byte (00..FF)."}}) {
    RaConfigValues v;
    v.EditIDC = id;
    v.EditAuthIDC = auth;
    v.ChkBoxClrcfg = true;
    // A bad token in either field fails the whole apply. The error names the field and the token,
    // and neither the buffer nor the settings change.
    const ConfigApplyResult r = Apply(v);
    EXPECT_FALSE(r.applied());
    EXPECT_EQ(r.error, message);
    EXPECT_EQ(job.option[24], 0x11);
    EXPECT_EQ(job.option[0], 0xFF);
    EXPECT_EQ(job.settings.AreaCtrl, settingsBefore.AreaCtrl);
    EXPECT_EQ(job.settings.ProtectCtrl, settingsBefore.ProtectCtrl);
  }
}

TEST_F(RaConfigDialogTest, FlagsFollowTheCheckBoxes) {
  struct Case {
    bool clrcfg, enIdPrg, ersAll, windowChanged, writeBefore;
    bool write;
  };
  // The write flag is set by Clrcfg, EnIDPRG, a changed window or an earlier write flag. ErsALL
  // alone leaves it clear.
  const Case cases[] = {
      {false, false, false, false, false, false}, {true, false, false, false, false, true},
      {false, true, false, false, false, true},   {false, false, true, false, false, false},
      {false, false, false, true, false, true},   {false, false, false, false, true, true},
  };
  Chip(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clrcfg << c.enIdPrg << c.ersAll << c.windowChanged << c.writeBefore);
    // Each start value is the opposite of what its box should produce, so every setting is seen to
    // change.
    job.settings.OptionCtrl = 0x12;
    job.settings.ProtectCtrl = c.clrcfg ? 0x03 : 0x07;
    job.settings.AreaCtrl = c.enIdPrg ? 0x0F : 0xAF;
    job.settings.FillCtrl = c.ersAll ? 0x10 : 0x14;
    job.settings.WriteOptionAfterVerify = c.writeBefore;
    job.EraseAllChip = !c.ersAll;
    RaConfigValues v;
    v.ChkBoxClrcfg = c.clrcfg;
    v.ChkBoxEnIDPRG = c.enIdPrg;
    v.ChkBoxErsALL = c.ersAll;
    v.AccessWindowChanged = c.windowChanged;
    ASSERT_TRUE(Apply(v).applied());
    // OptionCtrl becomes 0xFF in every case. ProtectCtrl is 0x07 only with Clrcfg. AreaCtrl's low
    // bits are 0x2F only with EnIDPRG. FillCtrl is 0x14 only with ErsALL, and EraseAllChip follows
    // ErsALL.
    EXPECT_EQ(job.settings.OptionCtrl, 0xFF);
    EXPECT_EQ(job.settings.ProtectCtrl, c.clrcfg ? 0x07 : 0x03);
    EXPECT_EQ(job.settings.AreaCtrl & 0x7F, c.enIdPrg ? 0x2F : 0x0F);
    EXPECT_EQ(job.settings.FillCtrl, c.ersAll ? 0x14 : 0x10);
    EXPECT_EQ(job.EraseAllChip, c.ersAll);
    EXPECT_EQ((job.settings.AreaCtrl & 0x80) != 0, c.write);
    EXPECT_EQ(job.settings.WriteOptionAfterVerify, c.write);
  }
}

TEST_F(RaConfigDialogTest, ShowReadsBackWhatAnApplyStored) {
  for (std::uint8_t chipCtrl : {0, 1, 2}) {
    SCOPED_TRACE(int{chipCtrl});
    Chip(chipCtrl);
    RaConfigValues applied;
    applied.EditIDC = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ";
    applied.EditAuthIDC = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";
    applied.SpinEditAWS = 0x2A4;  // even, so the control-word layout keeps it
    applied.SpinEditAWE = 0x7FE;
    applied.ComBoxFSPR = 0;
    applied.ComBoxBTFLG = 1;
    applied.ChkBoxEnIDPRG = true;
    applied.ChkBoxClrcfg = true;
    applied.ChkBoxErsALL = true;
    ASSERT_TRUE(Apply(applied).applied());

    RaConfigValues shown;
    shown.AccessWindowChanged = true;
    // Opening clears AccessWindowChanged. The lengths are 48 for the ID text, with a trailing
    // space after each of 16 tokens, and 47 for the authentication text, which has none.
    RaConfigOpen(job, shown);
    EXPECT_EQ(shown.EditIDC, applied.EditIDC);
    EXPECT_EQ(shown.EditAuthIDC, applied.EditAuthIDC);
    EXPECT_EQ(shown.SpinEditAWS, applied.SpinEditAWS);
    EXPECT_EQ(shown.SpinEditAWE, applied.SpinEditAWE);
    EXPECT_EQ(shown.ComBoxFSPR, 0);
    EXPECT_EQ(shown.ComBoxBTFLG, 1);
    EXPECT_TRUE(shown.ChkBoxEnIDPRG && shown.ChkBoxClrcfg && shown.ChkBoxErsALL);
    EXPECT_FALSE(shown.AccessWindowChanged);
    EXPECT_EQ(shown.EditIDCMaxLength, 48);
    EXPECT_EQ(shown.EditAuthIDCMaxLength, 47);
    // Showing and applying again changes nothing.
    EXPECT_FALSE(Apply(shown).optionChanged);
  }
}

TEST_F(RaConfigDialogTest, ShowOfABlankBufferAndTheSpinRange) {
  job.option.Fill(0xFF);
  for (std::uint8_t chipCtrl : {0, 1, 2}) {
    Chip(chipCtrl);
    RaConfigValues v;
    v.SpinEditAWS = 3;
    RaConfigOpen(job, v);
    // The control-word layout reads 0xFFE, which the spin edits cannot hold.
    EXPECT_EQ(v.SpinEditAWS, 2047) << int{chipCtrl};
    EXPECT_EQ(v.SpinEditAWE, 2047) << int{chipCtrl};
    EXPECT_EQ(v.ComBoxFSPR, 1);
    EXPECT_EQ(v.ComBoxBTFLG, 1);
    // The blank ID text ends with a space; the blank authentication text does not.
    EXPECT_EQ(v.EditIDC, std::string(kBlankIdCodeText) + " ");
    EXPECT_EQ(v.EditAuthIDC, kBlankIdCodeText);
  }
  Chip(0);
  EXPECT_FALSE(Apply(RaConfigValues{}).optionChanged) << "defaults of variant A are the blank buffer";
  RaConfigValues v;
  // After AccessWindowChange and a new AWE, the apply changes the buffer and sets
  // WriteOptionAfterVerify.
  AccessWindowChange(v);
  v.SpinEditAWE = 100;
  EXPECT_TRUE(Apply(v).optionChanged);
  EXPECT_TRUE(job.settings.WriteOptionAfterVerify);
}

}  // namespace
}  // namespace ravel
