/*
 * Tests the RH850 configuration dialog over a Job whose buffer holds eight recognisable option
 * words. The tests check captions, defaults and the SetValues/Values round trip. OK and Cancel
 * both apply the option word, the protect flags and the settings. Esc and the title bar apply
 * nothing. A field that does not convert shows an error, blocks both applying and switching option
 * words, and leaves the job unchanged until it is corrected.
 */
#include "gui/trh85x_cfg_frm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/little_endian.h"
#include "form_test_util.h"

namespace ravel::gui {
namespace {

using namespace testing;

class TRH85xCfgFrmTest : public ::testing::Test {
 protected:
  // Word k sits at byte 32 + 4k as little-endian 0x11110000 + k, so a stray write to any word
  // shows up. OptionRows 8 gives the combo eight entries.
  TRH85xCfgFrmTest() {
    job.settings.ChipFamily = 0x02;
    job.settings.OptionRows = 8;
    job.settings.OptionCtrl = 0xFF;
    job.settings.AreaCtrl = 0x05;
    for (std::uint32_t k = 0; k < 8; ++k) StoreLe32(job.option.data() + 32 + 4 * k, 0x11110000 + k);
  }
  template <class W>
  W* C(const char* name) {
    return Control<W>(form, name);
  }
  // Reads option word k from the same offsets the constructor filled.
  std::uint32_t Word(std::size_t k) const { return LoadLe32(job.option.data() + 32 + 4 * k); }

  Job job;
  TRH85xCfgFrm form{job};
};

TEST_F(TRH85xCfgFrmTest, ControlsAsDesigned) {
  EXPECT_EQ(form.windowTitle(), "Chip Config Dialog");
  const std::pair<const char*, const char*> captions[] = {
      {"ChkBoxDnERS", "Disable Block Erase"},
      {"ChkBoxDnPRG", "Disable Program"},
      {"ChkBoxDnRD", "Disable Read"},
      {"ChkBoxWtSecEN", "Set Command Protection aftern Program"},
      {"ChkBoxEnIDPRG", "Set ID/Config After Programed"},
      {"ChkBoxClrcfg", "Configuration Clear after Erased"},
      {"ChkBoxStOpB", "Set Option bytes after Program"},
      {"ChkBoxExtOpB", "Enabled Extended Option bytes"},
      {"ChkBoxEnPrgCFG", "Programming Configuration Settings"},
      {"RadioGrpSECU0", "Use ID Authentication Mode"},
      {"RadioGrpSECU1", "Use Command Protection Mode"},
      {"BitBtnOK", "OK"},
      {"BitBtn2", "Cancel"},
  };
  for (const auto& [name, caption] : captions) EXPECT_EQ(C<QAbstractButton>(name)->text(), caption) << name;
  EXPECT_EQ(C<QGroupBox>("RadioGrpSECU")->title(), "Security Mode");
  EXPECT_EQ(C<QGroupBox>("GroupBoxCmdProtect")->title(), "Command Protection");
  EXPECT_TRUE(C<QRadioButton>("RadioGrpSECU1")->isChecked());
  // ChkBoxExtOpB starts disabled.
  EXPECT_FALSE(C<QCheckBox>("ChkBoxExtOpB")->isEnabled());
  EXPECT_EQ(C<QCheckBox>("ChkBoxEnPrgCFG")->toolTip(), "This Setting control all Config/Option/ID Setting Programming.");
  EXPECT_EQ(C<QLineEdit>("EditOption")->text(), "FFFFFFFF");
  // 95 = 32 × 3 − 1: 32 bytes of two hex digits, each followed by a space except the last.
  EXPECT_EQ(C<QLineEdit>("EditIDC")->text().size(), 32 * 3 - 1) << "32 bytes shown whole before the first showing";
  EXPECT_EQ(form.Values(), Rh850ConfigValues{});
}

TEST_F(TRH85xCfgFrmTest, WidgetsAndValuesRoundTrip) {
  Rh850ConfigValues v;
  v.EditIDC = "01 02";
  v.EditAuthIDC = "03";
  v.IdMaxLength = 47;
  v.RadioGrpSECU = 0;
  v.ChkBoxDnPRG = v.ChkBoxClrcfg = v.ChkBoxExtOpB = v.ChkBoxEnPrgCFG = true;
  v.ComBoxOptBItems = {"Option 0", "Option 1", "Option 2"};
  v.OptionWords = {1, 2, 3};
  v.ComBoxOptB = 2;
  v.EditOption = "00000003";
  form.SetValues(v);
  EXPECT_EQ(form.Values(), v);
}

TEST_F(TRH85xCfgFrmTest, OkAndCancelBothApply) {
  for (const char* button : {"BitBtnOK", "BitBtn2"}) {
    SCOPED_TRACE(button);
    // Resets OptionCtrl, so the Cancel pass starts from the same settings as the OK pass.
    job.settings.OptionCtrl = 0xFF;
    form.show();
    ASSERT_EQ(C<QComboBox>("ComBoxOptB")->count(), 8);
    EXPECT_EQ(C<QComboBox>("ComBoxOptB")->itemText(7), "Option 7");
    Pick(C<QComboBox>("ComBoxOptB"), 3);
    // Picking entry 3 shows word 3 as eight hex digits.
    EXPECT_EQ(C<QLineEdit>("EditOption")->text(), "11110003");
    TypeOver(C<QLineEdit>("EditOption"), "12345678");
    // Typing an option word checks ChkBoxStOpB.
    EXPECT_TRUE(C<QCheckBox>("ChkBoxStOpB")->isChecked());
    Click(C<QCheckBox>("ChkBoxDnRD"));
    // Checking ChkBoxDnRD also checks ChkBoxWtSecEN and ChkBoxEnPrgCFG.
    EXPECT_TRUE(C<QCheckBox>("ChkBoxWtSecEN")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("ChkBoxEnPrgCFG")->isChecked());
    Click(C<QPushButton>(button));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Outcome().applied);
    // The same value lands in option[0] and in settings.OptionCtrl.
    EXPECT_EQ(job.option[0], 0x7F);
    EXPECT_EQ(job.settings.OptionCtrl, 0x7F);
    EXPECT_EQ(Word(3), 0x12345678u) << "Option 3 is bytes 44..47";
    // The neighbouring word stays as loaded, so only the picked word is written.
    EXPECT_EQ(Word(4), 0x11110004u);
    EXPECT_EQ(job.settings.AreaCtrl, 0x80);
    EXPECT_EQ(job.settings.ProtectCtrl & 0x08, 0x08);
    // Restores word 3, so the next pass sees the buffer the fixture built.
    StoreLe32(job.option.data() + 44, 0x11110003);
  }
}

TEST_F(TRH85xCfgFrmTest, EscAndTheTitleBarChangeNothing) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "title bar");
    form.show();
    TypeOver(C<QLineEdit>("EditIDC"), "12 34");
    Click(C<QCheckBox>("ChkBoxDnERS"));
    Pick(C<QComboBox>("ComBoxOptB"), 1);
    TypeOver(C<QLineEdit>("EditOption"), "0");
    if (esc)
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      form.close();
    EXPECT_FALSE(form.Outcome().applied);
    // Byte 128 would hold the first ID byte if it were applied.
    EXPECT_EQ(job.option[128], 0xFF);
    EXPECT_EQ(Word(1), 0x11110001u);
    EXPECT_EQ(job.settings.OptionCtrl, 0xFF);
    EXPECT_EQ(job.settings.AreaCtrl, 0x05);
  }
}

// The dialog stays open until EditOption converts. Then OK writes the corrected word and the ID
// code.
TEST_F(TRH85xCfgFrmTest, AFieldThatDoesNotConvertKeepsTheDialogOpenAndTheJobUnchanged) {
  form.show();
  TypeOver(C<QLineEdit>("EditIDC"), "AA BB");
  TypeOver(C<QLineEdit>("EditOption"), "XYZ");
  for (const char* button : {"BitBtnOK", "BitBtn2"}) {
    Click(C<QPushButton>(button));
    // The option text is read as hex with 0x put in front, so the message shows 0xXYZ.
    EXPECT_EQ(TakeErrorBox(form), "'0xXYZ' is not a valid integer value") << button;
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Outcome().applied);
    EXPECT_EQ(job.option[128], 0xFF);
    EXPECT_EQ(job.settings.AreaCtrl, 0x05);
  }
  // Another option word is not shown while the typed one does not convert.
  Pick(C<QComboBox>("ComBoxOptB"), 2);
  EXPECT_EQ(TakeErrorBox(form), "'0xXYZ' is not a valid integer value");
  // The combo stays on entry 0 and the bad text is kept.
  EXPECT_EQ(C<QComboBox>("ComBoxOptB")->currentIndex(), 0);
  EXPECT_EQ(C<QLineEdit>("EditOption")->text(), "XYZ");

  TypeOver(C<QLineEdit>("EditOption"), "ABC");
  Click(C<QPushButton>("BitBtnOK"));
  EXPECT_FALSE(form.isVisible());
  // The corrected text goes into word 0, the entry still selected, and the first ID byte 0xAA
  // lands at byte 128.
  EXPECT_EQ(Word(0), 0xABCu);
  EXPECT_EQ(job.option[128], 0xAA);
}

}  // namespace
}  // namespace ravel::gui
