/*
 * Checks the text PrintChipSetting writes to a recording console for each option-buffer layout,
 * comparing it with hand-built expectations. Each test fills job.option with known bytes and picks
 * the layout through ChipFamily and ChipCtrl. The fixture's Put and Put32 store raw bytes and
 * little-endian words at byte offsets. Print clears the memo before each call, so a test can
 * change settings and print again.
 */
#include "ops/chip_setting_printout.h"

#include <gtest/gtest.h>

#include "recording_console.h"

namespace ravel {
namespace {

class ChipSettingPrintoutTest : public ::testing::Test {
 protected:
  // Stores the bytes in order from offset at on, with no range check, so callers keep offsets
  // inside the option buffer.
  void Put(std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) job.option[at++] = b;
  }
  // Least significant byte first: Put32(32, 0xA0B0C001) stores 01 C0 B0 A0 at bytes 32..35.
  void Put32(std::size_t at, std::uint32_t v) {
    Put(at, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
             static_cast<std::uint8_t>(v >> 24)});
  }
  // Clearing first makes the returned text hold only this call's output.
  std::string Print() {
    console.memo.clear();
    PrintChipSetting(job, console);
    return console.MemoText();
  }

  Job job;
  testing::RecordingConsole console;
};

TEST_F(ChipSettingPrintoutTest, Rh850) {
  job.settings.ChipFamily = 0x02;
  job.settings.AreaCtrl = 0xA1;
  job.settings.OptionCtrl = 0x7F;
  job.settings.OptionRows = 6;
  // Sixteen option words at bytes 32..95, word k being 0xA0B0C000 + k, so each printed word shows
  // its own index.
  for (std::uint32_t k = 0; k < 16; ++k) Put32(32 + 4 * k, 0xA0B0C000 + k);
  // Bytes 128..159 hold 0..31 and come out as the two ID rows.
  for (std::uint8_t i = 0; i < 32; ++i) job.option[128 + i] = i;
  // The header shows AreaCtrl twice and then OptionCtrl. OptionRows = 6 prints six words in rows
  // of four, so the last row holds only words 04 and 05.
  EXPECT_EQ(Print(),
            "\n"
            "> Chip Setting Data : 0xA1,0xA1,0x7F.\n"
            "> Current Option Setting: \n"
            "    Option 00-03:  A0B0C000  A0B0C001  A0B0C002  A0B0C003 \n"
            "    Option 04-07:  A0B0C004  A0B0C005 \n"
            "> Current ID Setting: \n"
            "    ID 0-15 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
            "    ID 16-31: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \n");

  // With 16 rows every word appears, the last row being words 12..15.
  job.settings.OptionRows = 16;
  const std::string sixteen = Print();
  EXPECT_NE(sixteen.find("    Option 12-15:  A0B0C00C  A0B0C00D  A0B0C00E  A0B0C00F \n"), std::string::npos);
}

TEST_F(ChipSettingPrintoutTest, RaVariantA) {
  // Family 0x84 with ChipCtrl 1 selects variant A with the control word, which adds the AWCS line.
  job.settings.ChipFamily = 0x84;
  job.settings.ChipCtrl = 1;
  // AWCS is a little-endian 16-bit word from bytes 8..9: FF FE prints 0xFEFF. AWS (16..17) and AWE
  // (18..19) read the same way, so 34 F2 prints 0xF234.
  Put(8, {0xFF, 0xFE});
  Put(16, {0x34, 0xF2, 0x78, 0xF6});
  // The sixteen ID bytes are the first four bytes of each 8-byte row at 24, 32, 40 and 48.
  Put(24, {0x01, 0x02, 0x03, 0x04});
  Put(32, {0x05, 0x06, 0x07, 0x08});
  Put(40, {0x09, 0x0A, 0x0B, 0x0C});
  Put(48, {0x0D, 0x0E, 0x0F, 0x10});
  EXPECT_EQ(Print(),
            "\n"
            "> Chip Setting Data as below : \n"
            "> AWCS Set is : 0xFEFF.\n"
            "> AWS Set is : 0xF234.\n"
            "> AWE Set is : 0xF678.\n"
            "> ID Set is : 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \n");

  // ChipCtrl 0 stays in variant A but prints no AWCS line.
  job.settings.ChipCtrl = 0;
  EXPECT_EQ(Print().find("AWCS"), std::string::npos);
}

TEST_F(ChipSettingPrintoutTest, RaVariantB) {
  // ChipCtrl 2 selects variant B, whose printout starts straight with the OSIS words and has no
  // leading blank line.
  job.settings.ChipFamily = 0x82;
  job.settings.ChipCtrl = 2;
  // OSIS0..3 are little-endian words at 0, 8, 16 and 24: 11 22 33 44 prints 0x44332211.
  Put(0, {0x11, 0x22, 0x33, 0x44});
  Put(8, {0x55, 0x66, 0x77, 0x88});
  // Bytes 20..23 hold FAWS and FAWE. Bit 7 of byte 21 is shown as FSPR and bit 7 of byte 23 as
  // BTFLG, and both are left out of the values: 34 85 prints 0x0534.
  Put(16, {0x01, 0x02, 0x03, 0x04, 0x34, 0x85, 0x12, 0x03});
  Put(24, {0xAA, 0xBB, 0xCC, 0xDD});
  EXPECT_EQ(Print(),
            "> OCD/Serial Programmer ID Setting Register 0 (OSIS0) : 0x44332211.\n"
            "> OCD/Serial Programmer ID Setting Register 1 (OSIS1) : 0x88776655.\n"
            "> OCD/Serial Programmer ID Setting Register 2 (OSIS2) : 0x04030201.\n"
            "> OCD/Serial Programmer ID Setting Register 3 (OSIS3) : 0xDDCCBBAA.\n"
            "> FAWS Set is : 0x0534.\n"
            "> FAWE Set is : 0x0312.\n"
            "> FSPR = 1 And BTFLG = 0.\n");

  // Clearing bit 7 of byte 21 and setting it in byte 23 swaps the two flags.
  Put(21, {0x05});
  Put(23, {0x83});
  EXPECT_NE(Print().find("> FSPR = 0 And BTFLG = 1.\n"), std::string::npos);
}

TEST_F(ChipSettingPrintoutTest, Ra6m4ClassRegisterImage) {
  // Family 0xA4 with ChipCtrl 6 selects the RA6M4-class register image.
  job.settings.ChipFamily = 0xA4;
  job.settings.ChipCtrl = 6;
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  const std::size_t offsets[] = {0x000, 0x010, 0x034, 0x080, 0x090, 0x0C0, 0x0E0,
                                 0x100, 0x110, 0x140, 0x160, 0x180, 0x190, 0x1C0};
  // Each register word holds 0xC0DE0000 plus its own offset, so a printed value shows where it was
  // read from.
  for (const std::size_t at : offsets) Put32(at, 0xC0DE0000 + static_cast<std::uint32_t>(at));
  EXPECT_EQ(Print(),
            "> Option Function Select Register 0(OFS0) : 0xC0DE0000.\n"
            "> Dual Mode Select Register(DUALSEL) : 0xC0DE0010.\n"
            "> Startup Area Setting Register(SAS) : 0xC0DE0034.\n"
            "> Option Function Select Register 1(OFS1) : 0xC0DE0080.\n"
            "> Bank Select Register(BANKSEL) : 0xC0DE0090.\n"
            "> Block Protect Setting Register(BPS) : 0xC0DE00C0.\n"
            "> Permanent Block Protect Setting Register(PBPS) : 0xC0DE00E0.\n"
            "> Option Function Select Register 1 Secure(OFS1_SEC) : 0xC0DE0100.\n"
            "> Bank Select Register Secure(BANKSEL_SEC) : 0xC0DE0110.\n"
            "> Block Protect Setting Register Secure(BPS_SEC) : 0xC0DE0140.\n"
            "> Permanent Block Protect Setting Register Secure(PBPS_SEC) : 0xC0DE0160.\n"
            "> Option Function Select Register 1 Select(PBPS_SEL) : 0xC0DE0180.\n"
            "> Bank Select Register Select(BANKSEL_SEL) : 0xC0DE0190.\n"
            "> Block Protect Setting Register Select(BPS_SEL) : 0xC0DE01C0.\n");

  // The image starts at OptionAreaStart: registers sit at their offset from its low byte.
  job.chip.OptionRange.start = 0x0100A120;
  // With a start whose low byte is 0x20, OFS0 is read at offset 0x20, so this word lands on the
  // first line.
  Put32(0x20, 0x12345678);
  (void)Print();
  // Moving the start changes only where registers are read, not how many lines are printed.
  ASSERT_EQ(console.memo.size(), 14u);
  EXPECT_EQ(console.memo[0], "> Option Function Select Register 0(OFS0) : 0x12345678.");
}

}  // namespace
}  // namespace ravel
