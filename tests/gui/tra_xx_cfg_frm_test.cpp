/*
 * Tests the RA configuration dialog over a Job. The fixture checks captions, ranges and defaults,
 * and that the widgets round-trip through SetValues and Values. Showing the dialog loads the ID
 * code, access window and protect flags from the option buffer and settings. OK and Cancel both
 * write back, while Esc and the title bar write nothing. A bad ID token raises an error box and
 * keeps the dialog open.
 */
#include "gui/tra_xx_cfg_frm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "base/little_endian.h"
#include "form_test_util.h"

namespace ravel::gui {
namespace {

using namespace testing;

// The constructor sets the chip family and control before the form member is built, because
// members are initialised in declaration order.
class TRAxxCfgFrmTest : public ::testing::Test {
 protected:
  TRAxxCfgFrmTest() {
    job.settings.ChipFamily = 0x84;
    job.settings.ChipCtrl = 0;
  }
  template <class W>
  W* C(const char* name) {
    return Control<W>(form, name);
  }

  Job job;
  TRAxxCfgFrm form{job};
};

TEST_F(TRAxxCfgFrmTest, ControlsAsDesigned) {
  EXPECT_EQ(form.windowTitle(), "Chip Config Dialog");
  const std::pair<const char*, const char*> captions[] = {
      {"ChkBoxEnIDPRG", "Set Config Setting After Program"},
      {"ChkBoxClrcfg", "Configuration Clear after Erased"},
      {"ChkBoxErsALL", "Erase ALl Chip to Ignore ID Setting."},
      {"BitBtnOK", "OK"},
      {"BitBtnCancel", "Cancel"},
  };
  for (const auto& [name, caption] : captions) {
    EXPECT_EQ(C<QAbstractButton>(name)->text(), caption) << name;
    EXPECT_FALSE(C<QAbstractButton>(name)->isChecked()) << name;
  }
  EXPECT_EQ(C<QGroupBox>("GroupBoxAWS")->title(), QStringLiteral("AWS：Access Window Setting"));
  // Before the first showing, the ID code fields hold 16 FF bytes separated by single spaces, with
  // no trailing space.
  EXPECT_EQ(C<QLineEdit>("EditIDC")->text(), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
  EXPECT_EQ(C<QLineEdit>("EditAuthIDC")->text(), C<QLineEdit>("EditIDC")->text());
  EXPECT_EQ(C<QLineEdit>("EditIDC")->toolTip(), "Set ID Code Data for Written.");
  for (const char* name : {"SpinEditAWS", "SpinEditAWE"}) {
    EXPECT_EQ(C<QSpinBox>(name)->minimum(), 0);
    EXPECT_EQ(C<QSpinBox>(name)->maximum(), 2047);
    // Both access window spins range over 0..2047 (11 bits) and start at the top.
    EXPECT_EQ(C<QSpinBox>(name)->value(), 2047);
  }
  QComboBox* btflg = C<QComboBox>("ComBoxBTFLG");
  ASSERT_EQ(btflg->count(), 2);
  EXPECT_EQ(btflg->itemText(0), "0: First 8-KB area and second 8-KB area are exchanged");
  EXPECT_EQ(btflg->currentIndex(), 1);
  EXPECT_EQ(C<QComboBox>("ComBoxFSPR")->count(), 2);
  EXPECT_EQ(C<QComboBox>("ComBoxFSPR")->currentIndex(), 1);
  // A freshly built dialog reports exactly the default RaConfigValues.
  EXPECT_EQ(form.Values(), RaConfigValues{});
}

TEST_F(TRAxxCfgFrmTest, WidgetsAndValuesRoundTrip) {
  RaConfigValues v;
  v.EditIDC = "01 02 03 ";
  v.EditAuthIDC = "A0";
  v.EditIDCMaxLength = 30;
  v.EditAuthIDCMaxLength = 20;
  v.ChkBoxEnIDPRG = v.ChkBoxErsALL = true;
  v.SpinEditAWS = 7;
  v.SpinEditAWE = 1500;
  v.ComBoxBTFLG = 0;
  v.ComBoxFSPR = 0;
  v.AccessWindowChanged = true;
  form.SetValues(v);
  EXPECT_EQ(form.Values(), v);
}

TEST_F(TRAxxCfgFrmTest, ShowLoadsTheBuffer) {
  job.option[24] = 0x12;
  // The spin shows 0x105, which is 0x7905 masked to the 11 bits its 0..2047 range covers (0x7905 &
  // 0x7FF).
  StoreLe16(job.option.data() + 16, 0x7905);  // FSPR 0, FAWS 0x105
  // This ProtectCtrl value shows up as a checked ChkBoxClrcfg.
  job.settings.ProtectCtrl = 0x04;
  form.show();
  // After showing, each byte is written as two hex digits plus a space, so 16 bytes need 48
  // characters. The buffer's 0x12 at byte 24 comes first.
  EXPECT_EQ(C<QLineEdit>("EditIDC")->text(), "12 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ");
  EXPECT_EQ(C<QLineEdit>("EditIDC")->maxLength(), 48);
  EXPECT_EQ(C<QLineEdit>("EditAuthIDC")->maxLength(), 47);
  EXPECT_EQ(C<QSpinBox>("SpinEditAWS")->value(), 0x105);
  EXPECT_EQ(C<QComboBox>("ComBoxFSPR")->currentIndex(), 0);
  EXPECT_TRUE(C<QCheckBox>("ChkBoxClrcfg")->isChecked());
  EXPECT_FALSE(C<QCheckBox>("ChkBoxEnIDPRG")->isChecked());
}

// Cancel applies the changes just as OK does. Both buttons must write the same image and settings.
TEST_F(TRAxxCfgFrmTest, OkAndCancelBothApply) {
  for (const char* button : {"BitBtnOK", "BitBtnCancel"}) {
    SCOPED_TRACE(button);
    job.option.Fill(0xFF);
    job.settings.AreaCtrl = 0;
    job.settings.WriteOptionAfterVerify = false;
    form.show();
    // Changing the access window checks ChkBoxEnIDPRG, and typing an ID code checks ChkBoxErsALL,
    // without the operator clicking either.
    TypeOver(C<QSpinBox>("SpinEditAWS"), "256");
    EXPECT_TRUE(C<QCheckBox>("ChkBoxEnIDPRG")->isChecked()) << "a window change pre-selects the write";
    TypeOver(C<QLineEdit>("EditIDC"), "12 34");
    EXPECT_TRUE(C<QCheckBox>("ChkBoxErsALL")->isChecked());
    Click(C<QPushButton>(button));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Outcome().applied);
    EXPECT_TRUE(form.Outcome().optionChanged);
    // 256 = 0x100 is the low 11 bits of 0xF900 (0xF900 & 0x7FF).
    EXPECT_EQ(LoadLe16(job.option.data() + 16), 0xF900);
    EXPECT_EQ(job.option[24], 0x12);
    EXPECT_EQ(job.option[25], 0x34);
    EXPECT_EQ(job.settings.AreaCtrl, 0xA0);
    EXPECT_EQ(job.settings.FillCtrl & 0x04, 0x04);
    EXPECT_TRUE(job.settings.WriteOptionAfterVerify);
  }
}

// The buffer keeps the 0xFF the Job starts with, and every byte is checked.
TEST_F(TRAxxCfgFrmTest, EscAndTheTitleBarChangeNothing) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "title bar");
    form.show();
    TypeOver(C<QSpinBox>("SpinEditAWE"), "3");
    TypeOver(C<QLineEdit>("EditIDC"), "12");
    if (esc)
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Outcome().applied);
    for (std::size_t i = 0; i < kOptionBufferSize; ++i) ASSERT_EQ(job.option[i], 0xFF) << i;
    EXPECT_EQ(job.settings.AreaCtrl, 0);
    EXPECT_EQ(job.settings.FillCtrl, 0);
    EXPECT_FALSE(job.EraseAllChip);
  }
}

// A bad token is reported with the field's name and the token, and nothing is written.
TEST_F(TRAxxCfgFrmTest, ABadIdTokenIsShownAndTheDialogStays) {
  form.show();
  TypeOver(C<QLineEdit>("EditAuthIDC"), "01 XX");
  Click(C<QPushButton>("BitBtnCancel"));
  EXPECT_EQ(TakeErrorBox(form), "ID Code Authentication: 'XX' is not a hexadecimal byte (00..FF).");
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.Outcome().applied);
  EXPECT_EQ(job.option[128], 0xFF);
  EXPECT_EQ(job.settings.AreaCtrl, 0);
  // Closes the dialog that the failed apply left open.
  form.reject();
}

}  // namespace
}  // namespace ravel::gui
