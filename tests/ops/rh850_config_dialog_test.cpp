/*
 * Tests the configuration dialog logic against a Job whose option buffer and settings bytes it
 * reads and writes. Rh850ConfigOpen fills a Rh850ConfigValues from the job, the tests change those
 * values the way dialog handlers would, and Rh850ConfigApply either writes them all back or
 * refuses the whole apply with an error. The buffer holds the option words as little-endian 32-bit
 * values from byte 32, the ID code from byte 128 and the authentication ID from byte 256. After
 * every successful apply the tests expect byte 0 to equal OptionCtrl.
 */
#include "ops/rh850_config_dialog.h"

#include <gtest/gtest.h>

#include "base/little_endian.h"

namespace ravel {
namespace {

class Rh850ConfigDialogTest : public ::testing::Test {
 protected:
  // The fixture starts from eight option rows and all OptionCtrl bits set. Each option word is
  // 0x11110000 + k, so a word shows which index it came from; word 3 reads 0x11110003.
  Rh850ConfigDialogTest() {
    job.settings.ChipFamily = 0x02;
    job.settings.OptionRows = 8;
    job.settings.OptionCtrl = 0xFF;
    for (std::uint32_t k = 0; k < 8; ++k) StoreLe32(job.option.data() + 32 + 4 * k, 0x11110000 + k);
  }
  // Opens the dialog on the current job, as the window does before showing it.
  Rh850ConfigValues Shown() {
    Rh850ConfigValues v;
    Rh850ConfigOpen(job, v);
    return v;
  }
  // Reads option word k back from the buffer at offset 32 + 4k, little-endian, so k = 3 covers
  // bytes 44..47.
  std::uint32_t Word(std::size_t k) const { return LoadLe32(job.option.data() + 32 + 4 * k); }

  Job job;
};

TEST_F(Rh850ConfigDialogTest, ShowReadsTheBufferAndTheFlags) {
  for (std::uint8_t i = 0; i < 16; ++i) {
    job.option[128 + i] = static_cast<std::uint8_t>(0xA0 + i);
    job.option[256 + i] = i;
  }
  job.settings.InterfaceCtrl = 0x24;
  job.settings.AreaCtrl = 0xA0;
  job.settings.OptionCtrl = 0x5F;  // block erase and read disabled
  job.option[0] = 0x5F;
  job.settings.ProtectCtrl = 0x14;
  const Rh850ConfigValues v = Shown();
  EXPECT_EQ(v.EditIDC, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
  EXPECT_EQ(v.EditAuthIDC, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  // 47 is the text length of 16 ID bytes written as two hex digits each, with 15 separating blanks
  // (16 × 2 + 15).
  EXPECT_EQ(v.IdMaxLength, 47);
  EXPECT_EQ(v.ComBoxOptBItems, (std::vector<std::string>{"Option 0", "Option 1", "Option 2", "Option 3", "Option 4",
                                                          "Option 5", "Option 6", "Option 7"}));
  EXPECT_EQ(v.ComBoxOptB, 0);
  // Selection 0 shows word 0 as eight upper-case hex digits without a prefix.
  EXPECT_EQ(v.EditOption, "11110000");
  EXPECT_EQ(v.RadioGrpSECU, 0);
  EXPECT_TRUE(v.ChkBoxWtSecEN && v.ChkBoxEnPrgCFG && v.ChkBoxEnIDPRG);
  // OptionCtrl 0x5F has bits 0x80 and 0x20 clear and 0x40 set. That gives Disable Read and Block
  // Erase checked and Disable Program unchecked, the same bits the flag cases below produce.
  EXPECT_TRUE(v.ChkBoxDnERS);
  EXPECT_FALSE(v.ChkBoxDnPRG);
  EXPECT_TRUE(v.ChkBoxDnRD);
  EXPECT_TRUE(v.ChkBoxClrcfg);
  EXPECT_FALSE(v.ChkBoxStOpB);
  EXPECT_TRUE(v.ChkBoxExtOpB);

  // Shown and applied unchanged, the buffer stays as it was.
  const ConfigApplyResult r = Rh850ConfigApply(job, v);
  // optionChanged stays false because every shown text converts back to the bytes already in the
  // buffer.
  ASSERT_TRUE(r.applied());
  EXPECT_FALSE(r.optionChanged);
  EXPECT_EQ(job.settings.OptionCtrl, 0x5F);
  EXPECT_EQ(job.settings.InterfaceCtrl, 0x24);
  EXPECT_EQ(job.settings.AreaCtrl, 0xA0);
  EXPECT_EQ(job.settings.ProtectCtrl, 0x14);
}

TEST_F(Rh850ConfigDialogTest, OptionWordSelectorFollowsOptionRows) {
  // OptionRows sets the number of selector entries. A value of 0 still gives one entry, and
  // anything above 24 is capped, so 200 gives "Option 0" to "Option 23".
  for (const auto& [rows, items] : {std::pair{0, 1}, std::pair{2, 2}, std::pair{16, 16}, std::pair{200, 24}}) {
    job.settings.OptionRows = static_cast<std::uint8_t>(rows);
    const Rh850ConfigValues v = Shown();
    EXPECT_EQ(v.ComBoxOptBItems.size(), static_cast<std::size_t>(items)) << rows;
    EXPECT_EQ(v.ComBoxOptBItems.back(), "Option " + std::to_string(items - 1));
  }
}

TEST_F(Rh850ConfigDialogTest, OptionWordsAreEditedOneAtATime) {
  Rh850ConfigValues v = Shown();
  // Switching the selection stores the current edit text into the word that was selected, then
  // shows the newly selected word. The empty result means the old text converted.
  ASSERT_FALSE(ComBoxOptBChange(v, 3));
  EXPECT_EQ(v.EditOption, "11110003");
  v.EditOption = "12345678";
  ASSERT_FALSE(ComBoxOptBChange(v, 5));
  EXPECT_EQ(v.EditOption, "11110005");
  // "abc" stays in the edit with word 5 still selected, so the apply itself must convert the
  // current edit text into word 5.
  v.EditOption = "abc";
  EXPECT_EQ(Word(3), 0x11110003u) << "nothing reaches the buffer before the apply";

  ASSERT_TRUE(Rh850ConfigApply(job, v).optionChanged);
  // "Option 3" is buffer bytes 44..47.
  EXPECT_EQ(job.option[44], 0x78);
  EXPECT_EQ(job.option[47], 0x12);
  // "abc" read as hex is 0xABC.
  EXPECT_EQ(Word(5), 0xABCu);
  for (std::size_t k : {0u, 1u, 2u, 4u, 6u, 7u}) EXPECT_EQ(Word(k), 0x11110000u + k) << k;
}

TEST_F(Rh850ConfigDialogTest, AWordThatIsNoNumberKeepsTheSelection) {
  Rh850ConfigValues v = Shown();
  v.EditOption = "12G4";
  // The text gets a 0x prefix before conversion, which the error message shows. A failed
  // conversion leaves the selection, the edit text and the stored word as they were.
  const auto error = ComBoxOptBChange(v, 2);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "'0x12G4' is not a valid integer value");
  EXPECT_EQ(v.ComBoxOptB, 0);
  EXPECT_EQ(v.EditOption, "12G4");
  EXPECT_EQ(v.OptionWords[0], 0x11110000u);
}

TEST_F(Rh850ConfigDialogTest, AnyFieldThatDoesNotConvertAppliesNothing) {
  struct Case {
    const char* id;
    const char* auth;
    const char* option;
    const char* error;
  };
  // Each case breaks one field. ID errors name their field, while option word errors carry the
  // integer conversion message: an empty text becomes "0x", and nine hex digits exceed 32 bits.
  const Case cases[] = {
      {"01 XY", "", "FFFFFFFF", "ID Code Set: 'XY' is not a hexadecimal byte (00..FF)."},
      {"01", "1 2 3 456", "FFFFFFFF", "ID Code Authentication: '456' is not a hexadecimal byte (00..FF)."},
      {"01", "02", "", "'0x' is not a valid integer value"},
      {"01", "02", "1FFFFFFFF", "'0x1FFFFFFFF' is not a valid integer value"},
  };
  // These settings, and the checkboxes set below, would all change if any part of a failed apply
  // were written.
  job.settings.AreaCtrl = 0x0F;
  job.settings.InterfaceCtrl = 0x05;
  job.settings.ProtectCtrl = 0x03;
  for (const Case& c : cases) {
    Rh850ConfigValues v = Shown();
    v.EditIDC = c.id;
    v.EditAuthIDC = c.auth;
    v.EditOption = c.option;
    v.ChkBoxDnRD = v.ChkBoxClrcfg = true;
    v.RadioGrpSECU = 0;
    const ConfigApplyResult r = Rh850ConfigApply(job, v);
    EXPECT_EQ(r.error, c.error);
    // The buffer bytes keep their 0xFF, so a bad field stops the apply before any byte or setting
    // is written, including fields that did convert.
    EXPECT_EQ(job.option[0], 0xFF);
    EXPECT_EQ(job.option[128], 0xFF);
    EXPECT_EQ(job.option[256], 0xFF);
    EXPECT_EQ(job.settings.OptionCtrl, 0xFF);
    EXPECT_EQ(job.settings.AreaCtrl, 0x0F);
    EXPECT_EQ(job.settings.InterfaceCtrl, 0x05);
    EXPECT_EQ(job.settings.ProtectCtrl, 0x03);
  }
}

TEST_F(Rh850ConfigDialogTest, ChecksAndTheFlagsTheyGive) {
  struct Case {
    const char* what;
    void (*edit)(Rh850ConfigValues&);
    std::uint8_t optionCtrl, areaCtrl, protectCtrl;
    bool write;
  };
  // Each case opens the dialog, makes one edit and lists the OptionCtrl, AreaCtrl and ProtectCtrl
  // values and the write-after-verify flag the apply gives. Disable Read clears 0x80 (0xFF to
  // 0x7F), and Block Erase with Program clears 0x60 (0xFF to 0x9F).
  const Case cases[] = {
      {"nothing", [](Rh850ConfigValues&) {}, 0xFF, 0x00, 0x00, false},
      {"Disable Read alone",
       [](Rh850ConfigValues& v) {
         v.ChkBoxDnRD = true;
         CommandProtectionClick(v);
       },
       0x7F, 0x80, 0x00, true},
      {"Disable Block Erase and Program",
       [](Rh850ConfigValues& v) { v.ChkBoxDnERS = v.ChkBoxDnPRG = true; }, 0x9F, 0x00, 0x00, false},
      {"Configuration Clear after Erased alone", [](Rh850ConfigValues& v) { v.ChkBoxClrcfg = true; }, 0xFF, 0x80,
       0x04, true},
      {"Set Option bytes after Program alone", [](Rh850ConfigValues& v) { v.ChkBoxStOpB = true; }, 0xFF, 0x80, 0x08,
       true},
      {"ID edited", [](Rh850ConfigValues& v) { EditIDCChange(v); }, 0xFF, 0xA0, 0x00, true},
      {"option edited", [](Rh850ConfigValues& v) { EditOptionChange(v); }, 0xFF, 0x80, 0x08, true},
      {"ID flag without programming", [](Rh850ConfigValues& v) { v.ChkBoxEnIDPRG = true; }, 0xFF, 0x20, 0x00, false},
  };
  // Across the cases, AreaCtrl bit 0x80 is set exactly when WriteOptionAfterVerify is, and ID
  // cases add 0x20. ProtectCtrl gains 0x04 or 0x08 on top of its preset bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job.settings.AreaCtrl = 0x0F;  // the area bits are cleared by the apply
    job.settings.ProtectCtrl = 0x03;
    job.settings.OptionCtrl = 0xFF;
    Rh850ConfigValues v = Shown();
    c.edit(v);
    ASSERT_TRUE(Rh850ConfigApply(job, v).applied());
    EXPECT_EQ(int{job.settings.OptionCtrl}, int{c.optionCtrl});
    EXPECT_EQ(int{job.option[0]}, int{c.optionCtrl});
    EXPECT_EQ(int{job.settings.AreaCtrl}, int{c.areaCtrl});
    // ProtectCtrl bits are only added, so the preset 0x03 survives every case.
    EXPECT_EQ(int{job.settings.ProtectCtrl}, 0x03 | c.protectCtrl);
    EXPECT_EQ(job.settings.WriteOptionAfterVerify, c.write);
  }
}

TEST_F(Rh850ConfigDialogTest, IdTextsOverwriteOnlyTheBytesTheyHold) {
  // The bytes past the ID texts hold markers, so an overwrite beyond the parsed tokens would show.
  for (std::size_t i = 128; i < 200; ++i) job.option[i] = 0x55;
  for (std::size_t i = 256; i < 330; ++i) job.option[i] = 0x66;
  Rh850ConfigValues v = Shown();
  // Three tokens, the last with a single digit, replace bytes 128..130 only; "3" is stored as
  // 0x03.
  v.EditIDC = "01 02 3";
  v.EditAuthIDC = std::string(70 * 2, ' ');
  for (std::size_t i = 0; i < 70; ++i) v.EditAuthIDC[2 * i] = '7';  // 70 one-digit tokens
  v.RadioGrpSECU = 0;
  ASSERT_TRUE(Rh850ConfigApply(job, v).optionChanged);
  EXPECT_EQ(job.option[128], 0x01);
  EXPECT_EQ(job.option[129], 0x02);
  EXPECT_EQ(job.option[130], 0x03);
  EXPECT_EQ(job.option[131], 0x55);
  EXPECT_EQ(job.option[143], 0x55);
  EXPECT_EQ(job.option[256], 0x07);
  EXPECT_EQ(job.option[319], 0x07);
  EXPECT_EQ(job.option[320], 0x66) << "an ID field takes 64 bytes at the most";
  // With an ID text applied and RadioGrpSECU 0, the apply sets InterfaceCtrl bit 0x20.
  EXPECT_EQ(job.settings.InterfaceCtrl & 0x20, 0x20);
}

}  // namespace
}  // namespace ravel
