/*
 * Tests the offset-address dialog, both through the prompt that MakeBinOffsetPrompt returns and on
 * its own. WhenShown arms its action before each prompt call, because the prompt runs the dialog
 * modally and would otherwise block. Esc yields no value. Return yields the typed text as it
 * stands. OK keeps the dialog open with a message until the field holds an integer.
 */
#include "gui/form_ofs_addr.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "form_test_util.h"

namespace ravel::gui {
namespace {

using testing::Child;

TEST(TFormOfsAddr, EscCancelsTheLoadThroughThePrompt) {
  const BinOffsetPrompt prompt = MakeBinOffsetPrompt(nullptr);
  testing::WhenShown<TFormOfsAddr>([](TFormOfsAddr& f) {
    auto& edit = Child<QLineEdit>(f, "EditOfsAddr");
    // The field opens with the default passed to the prompt. The expected results below show that
    // typing replaces this default rather than appending to it.
    EXPECT_EQ(edit.text(), "0x00010000");
    QTest::keyClicks(&edit, "0x2000");
    QTest::keyClick(&edit, Qt::Key_Escape);
  });
  // Esc gives std::nullopt even though text was typed, so a cancel never reaches the load.
  EXPECT_EQ(prompt("0x00010000"), std::nullopt);

  testing::WhenShown<TFormOfsAddr>([](TFormOfsAddr& f) {
    auto& edit = Child<QLineEdit>(f, "EditOfsAddr");
    QTest::keyClicks(&edit, "$2000");
    QTest::keyClick(&edit, Qt::Key_Return);
  });
  // The prompt returns the raw text "$2000", not a parsed number.
  EXPECT_EQ(prompt("0x00000000"), std::optional<std::string>("$2000"));
}

TEST(TFormOfsAddr, OkWaitsForAnInteger) {
  TFormOfsAddr form("0x00000000");
  form.open();
  auto& edit = Child<QLineEdit>(form, "EditOfsAddr");
  QTest::keyClicks(&edit, "0x10Q");
  QTest::mouseClick(&Child<QPushButton>(form, "BitBtn1"), Qt::LeftButton);
  // The invalid entry "0x10Q" neither accepts nor closes the dialog. Its message box is opened
  // without waiting, so the test can read it and close it.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(testing::MessageText(form), "'0x10Q' is not a valid integer value");
  testing::CloseMessages(form);

  // Backspace removes only the trailing 'Q', leaving "0x10", which OK then accepts unchanged.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::mouseClick(&Child<QPushButton>(form, "BitBtn1"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.EditOfsAddr(), "0x10");
}

}  // namespace
}  // namespace ravel::gui
