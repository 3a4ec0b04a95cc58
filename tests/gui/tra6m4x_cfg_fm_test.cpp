/*
 * Tests the RA6M4 option dialog over a Job set up for one chip. Each entry of Ra6m4Combos is
 * matched against a combo, with its label, items and default index. Widget state must round-trip
 * through SetValues and Values. Only OK writes the option image and sets write-after-verify.
 * Cancel, Esc and closing from the title bar leave the job alone. Combo choices carry over from
 * one showing of the dialog to the next.
 */
#include "gui/tra6m4x_cfg_fm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "form_test_util.h"

namespace ravel::gui {
namespace {

using namespace testing;

class TRA6M4xCfgFMTest : public ::testing::Test {
 protected:
  TRA6M4xCfgFMTest() {
    job.settings.ChipFamily = 0xA4;
    job.settings.ChipCtrl = 6;
    job.chip.ChipName = "R7FA6M4AF3CFB";
    job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  }
  QComboBox* Combo(const char* name) { return Control<QComboBox>(form, name); }
  // Tests fill the buffer with 0x00 first, so every byte must still be 0x00. A failure names the
  // index, and ASSERT stops at the first bad byte.
  void ExpectOptionUntouched() {
    for (std::size_t i = 0; i < kOptionBufferSize; ++i) ASSERT_EQ(job.option[i], 0x00) << i;
    EXPECT_EQ(job.settings.AreaCtrl, 0);
    EXPECT_FALSE(job.settings.WriteOptionAfterVerify);
  }

  Job job;
  TRA6M4xCfgFM form{job};
};

TEST_F(TRA6M4xCfgFMTest, OneComboPerFieldWithItsLabelItemsAndDefault) {
  EXPECT_EQ(form.windowTitle(), "RA6M4xx Config Seting");
  const Ra6m4ConfigValues defaults;
  for (const Ra6m4Combo& c : Ra6m4Combos()) {
    const std::string name(c.name);
    QComboBox* combo = Combo(name.c_str());
    ASSERT_EQ(combo->count(), static_cast<int>(c.items.size())) << name;
    for (int i = 0; i < combo->count(); ++i) EXPECT_EQ(combo->itemText(i), ToQt(c.items[static_cast<std::size_t>(i)]));
    // c.value is a pointer to the Ra6m4ConfigValues member that this combo feeds, so the default
    // comes from a default-constructed value set.
    EXPECT_EQ(combo->currentIndex(), defaults.*c.value) << name;
    EXPECT_EQ(Control<QLabel>(form, ("Label" + name).c_str())->text(), ToQt(c.label));
  }
  EXPECT_EQ(Control<QPushButton>(form, "BitBtn2")->text(), "OK");
  EXPECT_EQ(Control<QPushButton>(form, "BitBtn1")->text(), "Cancel");
}

TEST_F(TRA6M4xCfgFMTest, WidgetsAndValuesRoundTrip) {
  Ra6m4ConfigValues v;
  v.Caption = "Option Setting for X";
  v.ComBoxIWDTCKS = 4;
  v.ComBoxBKSWP = 0;
  v.ComBoxBLKSWP = 6;
  v.ComBoxwdtpctl = 0;
  form.SetValues(v);
  EXPECT_EQ(form.Values(), v);
}

TEST_F(TRA6M4xCfgFMTest, OkWritesTheImage) {
  job.option.Fill(0x00);
  form.show();
  // Showing the dialog replaces the constructor's title with one that names the job's chip.
  EXPECT_EQ(form.windowTitle(), "Option Setting for R7FA6M4AF3CFB");
  Pick(Combo("ComBoxBLKSWP"), 6);
  Pick(Combo("ComBoxBNKMS"), 0);
  Click(Control<QPushButton>(form, "BitBtn2"));
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.Outcome().applied);
  EXPECT_TRUE(form.Outcome().optionChanged);
  EXPECT_EQ(job.option[145], 0xF6);
  EXPECT_EQ(job.option[144], 0xF2);
  EXPECT_EQ(job.option[16], 0xF8);
  EXPECT_EQ(job.option[0], 0xFF);
  EXPECT_TRUE(job.settings.WriteOptionAfterVerify);
}

TEST_F(TRA6M4xCfgFMTest, CancelEscAndTitleBarChangeNothingAndTheCombosKeepTheirStates) {
  job.option.Fill(0x00);
  const char* ways[] = {"Cancel", "Esc", "title bar"};
  // 3 is the index the combo starts with on the first showing, as the first pass expects.
  int hoco = 3;
  for (const std::string way : ways) {
    SCOPED_TRACE(way);
    form.show();
    EXPECT_EQ(Combo("ComBoxHOCOFRQ0")->currentIndex(), hoco) << "as the last showing left it";
    hoco = (hoco + 1) % 4;
    Pick(Combo("ComBoxHOCOFRQ0"), hoco);
    if (way == "Cancel")
      Click(Control<QPushButton>(form, "BitBtn1"));
    else if (way == "Esc")
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Outcome().applied);
    ExpectOptionUntouched();
  }
  form.show();
  EXPECT_EQ(Combo("ComBoxHOCOFRQ0")->currentIndex(), hoco);
  Click(Control<QPushButton>(form, "BitBtn2"));
  // hoco goes 3→0→1→2 over the three passes, so it ends at 2 and byte 129 must be 0xF8 + 1 + 4 =
  // 0xFD.
  EXPECT_EQ(job.option[129], 0xF8 + 1 + 2 * hoco);
  form.show();
  EXPECT_EQ(Combo("ComBoxHOCOFRQ0")->currentIndex(), hoco) << "kept after OK too, not read back from the buffer";
  // Closes the dialog shown above without applying.
  form.reject();
}

}  // namespace
}  // namespace ravel::gui
