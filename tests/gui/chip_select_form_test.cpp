/*
 * Tests for the chip selection dialog, with controls found by object name. Arrow keys move through
 * the series and chip lists, and the read-only edit follows the current chip. OK writes the choice
 * into the Job, while Esc, Cancel and the title bar leave an earlier choice as it was.
 * ShowChipSelectDialog applies the choice to the AppCore's page and logs it.
 */
#include "gui/chip_select_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "fake_clock.h"
#include "form_test_util.h"
#include "job/chip_catalogue.h"
#include "recording_console.h"

namespace ravel::gui {
namespace {

using testing::Child;

// Sends the key to the widget the given number of times, one click after another.
void Keys(QWidget& w, Qt::Key key, int times) {
  for (int i = 0; i < times; ++i) QTest::keyClick(&w, key);
}

TEST(TCHipSelectForm, KeysMoveTheChoiceAndOkAppliesIt) {
  auto job = std::make_unique<Job>();
  TCHipSelectForm form(*job);
  form.open();
  auto& series = Child<QListWidget>(form, "ListBoxSeries");
  auto& chips = Child<QListWidget>(form, "ListBoxChips");
  auto& selected = Child<QLineEdit>(form, "EditSelChip");
  // On opening, the first of 22 series is current, and its first chip is already chosen.
  ASSERT_EQ(series.count(), 22);
  EXPECT_EQ(series.currentItem()->text(), "RH850/P1X");
  EXPECT_EQ(chips.count(), 33);
  EXPECT_EQ(selected.text(), "R7F701304xxxx");
  EXPECT_TRUE(selected.isReadOnly());

  Keys(chips, Qt::Key_Down, 1);
  EXPECT_EQ(selected.text(), "R7F701305xxxx");

  // Eleven presses from the first series reach RA4M1/W1 Group; the chip list is rebuilt and its
  // first row is chosen.
  Keys(series, Qt::Key_Down, 11);
  EXPECT_EQ(series.currentItem()->text(), "RA4M1/W1 Group");
  EXPECT_EQ(chips.count(), 8);
  EXPECT_EQ(chips.currentRow(), 0);
  EXPECT_EQ(selected.text(), "R7FA4M1AB3CFP");
  Keys(chips, Qt::Key_Down, 2);
  EXPECT_EQ(selected.text(), "R7FA2A1AB3CFM");

  QTest::mouseClick(&Child<QPushButton>(form, "BitBtnOK"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(job->chip.ChipName, "R7FA2A1AB3CFM");
  EXPECT_EQ(job->settings.ChipFamily, 0x84);
  // ChipIndex is the row within the series: two Down presses from row 0 give 2.
  EXPECT_EQ(job->settings.ChipIndex, 2);
  EXPECT_EQ(job->chip.MainFlashKB, 256) << "an RA2A1 part's sizes";

  // Opening again starts from the first series, as the list is built anew.
  form.open();
  // Reopening builds the lists again, so the earlier choice is not kept on screen.
  EXPECT_EQ(series.currentRow(), 0);
  EXPECT_EQ(selected.text(), "R7F701304xxxx");
  form.reject();
}

TEST(TCHipSelectForm, EscCancelAndTheTitleBarChangeNothing) {
  struct Case {
    const char* what;
    void (*close)(TCHipSelectForm&);
  };
  const Case cases[] = {
      {"Esc", [](TCHipSelectForm& f) { QTest::keyClick(&Child<QListWidget>(f, "ListBoxChips"), Qt::Key_Escape); }},
      {"Cancel", [](TCHipSelectForm& f) { QTest::mouseClick(&Child<QPushButton>(f, "BitBtnCancel"), Qt::LeftButton); }},
      {"title bar", [](TCHipSelectForm& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = std::make_unique<Job>();
    const auto before = FindChipChoice("R7FA6M4AF3CFB");
    ASSERT_TRUE(before);
    // A prior choice is set up directly, without the dialog, and option[0] gets a marker value, so
    // any write made by the dialog would show.
    BitBtnOKClick(*job, *before);
    ApplyOptionDefaults(*job, job->chip.ChipName);
    job->option[0] = 0x12;
    const TChipRecord chip = job->chip;

    TCHipSelectForm form(*job);
    form.open();
    Keys(Child<QListWidget>(form, "ListBoxSeries"), Qt::Key_Down, 2);
    // The selection is moved before closing, so a leaked choice would differ from R7FA6M4AF3CFB.
    Keys(Child<QListWidget>(form, "ListBoxChips"), Qt::Key_Down, 3);
    c.close(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(job->chip.ChipName, "R7FA6M4AF3CFB");
    EXPECT_EQ(job->settings.ChipFamily, 0xA4);
    EXPECT_EQ(job->settings.ChipIndex, 0);
    EXPECT_EQ(job->chip.MainFlashKB, chip.MainFlashKB);
    EXPECT_EQ(job->chip.MainRange.end, chip.MainRange.end);
    EXPECT_EQ(job->option[0], 0x12);
  }
}

TEST(TCHipSelectForm, TheDeviceButtonAppliesTheChoiceToThePage) {
  ravel::testing::RecordingConsole console;
  ravel::testing::FakeClock clock;
  auto app = std::make_unique<AppCore>(console, clock);
  // The operator action is registered before ShowChipSelectDialog blocks, and it runs once the
  // dialog is up.
  testing::WhenShown<TCHipSelectForm>([](TCHipSelectForm& f) {
    Keys(Child<QListWidget>(f, "ListBoxSeries"), Qt::Key_Down, 6);
    QTest::mouseClick(&Child<QPushButton>(f, "BitBtnOK"), Qt::LeftButton);
  });
  EXPECT_TRUE(ShowChipSelectDialog(nullptr, *app));
  EXPECT_EQ(app->page.MCUNameEdit, "R7FA2A1AB3CFM");
  EXPECT_TRUE(app->job.ChipSelected);
  EXPECT_NE(console.MemoText().find("Chip of \"R7FA2A1AB3CFM\" is Selected!"), std::string::npos);

  testing::WhenShown<TCHipSelectForm>([](TCHipSelectForm& f) { f.reject(); });
  // A rejected dialog returns false and leaves the page's chip name as it was.
  EXPECT_FALSE(ShowChipSelectDialog(nullptr, *app));
  EXPECT_EQ(app->page.MCUNameEdit, "R7FA2A1AB3CFM");
}

}  // namespace
}  // namespace ravel::gui
