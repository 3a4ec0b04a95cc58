/*
 * Checks that QtConsole::ShowMessageBox returns the answer for the button the operator clicks, and
 * what closing the box with Esc returns for each button set.
 */
#include "gui/qt_console.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "form_test_util.h"

namespace ravel::gui {
namespace {

using testing::WhenShown;

TEST(QtConsole, MessageBoxesAnswerWithTheButtonPressed) {
  QtConsole console{ConsoleWidgets{}};
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton pressed;  // NoButton: closed with Esc
    MessageAnswer answer;
  };
  // Esc gives Abort when the set offers Abort, and Ok when Ok is the only button, as the last two
  // cases show.
  const Case cases[] = {{MessageButtons::OkAbort, QMessageBox::Abort, MessageAnswer::Abort},
                        {MessageButtons::OkAbort, QMessageBox::Ok, MessageAnswer::Ok},
                        {MessageButtons::OkAbort, QMessageBox::NoButton, MessageAnswer::Abort},
                        {MessageButtons::Ok, QMessageBox::NoButton, MessageAnswer::Ok}};
  for (const Case& c : cases) {
    // The handler is set up before the box is shown and answers it from within, so the call below
    // can return.
    WhenShown<QMessageBox>([&c](QMessageBox& box) {
      EXPECT_EQ(box.text(), QStringLiteral("第 1 行错误"));
      if (c.pressed == QMessageBox::NoButton) {
        QTest::keyClick(&box, Qt::Key_Escape);
      } else {
        box.button(c.pressed)->click();
      }
    });
    EXPECT_EQ(console.ShowMessageBox(MessageKind::Error, "第 1 行错误", c.buttons), c.answer);
  }
}

}  // namespace
}  // namespace ravel::gui
