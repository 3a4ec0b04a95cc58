/*
 * Tests for ShowChipConfigDialog: which option dialog it opens for the chosen chip, and what each
 * way of closing it does to the Job, the page and the console memo. The fixture owns an AppCore
 * built on a recording console and a fake clock, plus a parent window for the dialogs. WhenShown
 * queues the operator's action on a zero-delay timer, so the action runs inside the modal dialog's
 * event loop once the dialog is up. The action must close the dialog; if it does not, the fixture
 * records a failure and rejects the dialog so the blocking call returns.
 */
#include "gui/config_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "chip_choice.h"
#include "fake_clock.h"
#include "form_test_util.h"
#include "gui/tra6m4x_cfg_fm.h"
#include "gui/tra_xx_cfg_frm.h"
#include "gui/trh85x_cfg_frm.h"
#include "recording_console.h"

namespace ravel::gui {
namespace {

using namespace testing;

class ShowChipConfigDialogTest : public ::testing::Test {
 protected:
  void Select(const char* part) { ::ravel::testing::ChooseChip(*app, console, part); }
  // What the operator does in the modal dialog once it is up; it must close the dialog.
  template <class Form>
  void WhenShown(std::function<void(Form&)> operate) {
    QTimer::singleShot(0, &window, [this, operate] {
      Form* form = window.findChild<Form*>();
      // With no visible form, whatever modal widget is up is closed, so the blocking call still
      // returns.
      if (!form || !form->isVisible()) {
        ADD_FAILURE() << "the expected dialog is not shown";
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      operate(*form);
      if (form->isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        form->reject();
      }
    });
  }
  [[nodiscard]] bool MemoHas(const std::string& line) const {
    return std::find(console.memo.begin(), console.memo.end(), line) != console.memo.end();
  }

  ::ravel::testing::RecordingConsole console;
  ::ravel::testing::FakeClock clock;
  // app is declared after console and clock because it is built from them, and members are
  // initialised in declaration order.
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  // The dialogs are created as children of this window, which is what findChild and findChildren
  // search.
  QWidget window;
};

TEST_F(ShowChipConfigDialogTest, WithoutAChipNoDialog) {
  EXPECT_FALSE(ShowChipConfigDialog(&window, *app));
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "请选择并确认芯片型号！");
  // Without a chosen chip, only a message box appears and no dialog is created.
  EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
}

TEST_F(ShowChipConfigDialogTest, TheRa6m4ClassDialogKeepsItsChoicesAcrossClicks) {
  Select("R7FA6M4AF3CFB");
  WhenShown<TRA6M4xCfgFM>([](TRA6M4xCfgFM& form) {
    EXPECT_EQ(form.windowTitle(), "Option Setting for R7FA6M4AF3CFB");
    Pick(Control<QComboBox>(form, "ComBoxBLKSWP"), 6);
    Click(Control<QPushButton>(form, "BitBtn2"));
  });
  EXPECT_TRUE(ShowChipConfigDialog(&window, *app));
  // With index 6 picked and BitBtn2 clicked, option[145] holds 0xF6 and the option write is
  // switched on.
  EXPECT_EQ(app->job.option[145], 0xF6);
  EXPECT_TRUE(app->job.settings.WriteOptionAfterVerify);
  EXPECT_TRUE(MemoHas("> Bank Select Register(BANKSEL) : 0xFFFFF6F2.")) << console.MemoText();

  console.memo.clear();
  WhenShown<TRA6M4xCfgFM>([](TRA6M4xCfgFM& form) {
    // The same dialog object is reused, so it reopens with the index picked last time.
    EXPECT_EQ(Control<QComboBox>(form, "ComBoxBLKSWP")->currentIndex(), 6);
    Pick(Control<QComboBox>(form, "ComBoxBLKSWP"), 7);
    Click(Control<QPushButton>(form, "BitBtn1"));
  });
  // Closing with BitBtn1 returns false and keeps option[145] at the value applied before.
  EXPECT_FALSE(ShowChipConfigDialog(&window, *app));
  EXPECT_EQ(app->job.option[145], 0xF6);
  EXPECT_TRUE(MemoHas("> Bank Select Register(BANKSEL) : 0xFFFFF6F2.")) << "printed after every close";
  EXPECT_EQ(window.findChildren<TRA6M4xCfgFM*>().size(), 1);
}

TEST_F(ShowChipConfigDialogTest, TheRaDialogsCancelAppliesAndItsClearTickReachesTheWindow) {
  Select("R7FA2E1A93CFM");
  // The page's ChkBoxErsCFG is cleared first, so the dialog's clear tick setting it again can be
  // seen.
  app->page.ChkBoxErsCFG = false;
  WhenShown<TRAxxCfgFrm>([](TRAxxCfgFrm& form) {
    TypeOver(Control<QSpinBox>(form, "SpinEditAWE"), "512");
    Click(Control<QCheckBox>(form, "ChkBoxClrcfg"));
    Click(Control<QPushButton>(form, "BitBtnCancel"));
  });
  // In this dialog Cancel still applies the edits and returns true.
  EXPECT_TRUE(ShowChipConfigDialog(&window, *app));
  EXPECT_TRUE(app->job.OptionDataPresent);
  EXPECT_TRUE(app->job.settings.WriteOptionAfterVerify);
  EXPECT_TRUE(app->page.ChkBoxErsCFG);
  EXPECT_TRUE(MemoHas("> AWE Set is : 0xFA00.")) << console.MemoText();
}

TEST_F(ShowChipConfigDialogTest, EscInTheRh850DialogChangesNothing) {
  Select("R7F7010343xxx");
  // The CRC is saved so the test can show that Esc leaves it unchanged.
  const std::uint16_t crc = app->job.chip.OptionCrc16;
  WhenShown<TRH85xCfgFrm>([](TRH85xCfgFrm& form) {
    Click(Control<QCheckBox>(form, "ChkBoxDnRD"));
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(ShowChipConfigDialog(&window, *app));
  EXPECT_EQ(app->job.option[0], 0xFF);
  EXPECT_EQ(app->job.settings.OptionCtrl, 0xFF);
  EXPECT_EQ(app->job.chip.OptionCrc16, crc);
  // Even after Esc, the memo is not empty.
  EXPECT_FALSE(console.memo.empty());
}

}  // namespace
}  // namespace ravel::gui
