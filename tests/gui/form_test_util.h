#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <string>

namespace ravel::gui::testing {

// A control of a form by its name; the test stops when it is missing.
template <class W>
W* Control(const QWidget& form, const char* name) {
  W* w = form.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  if (!w) throw std::runtime_error(std::string("no control ") + name);
  return w;
}

// A click near the left edge, where a check box or radio button has its indicator (a wide
// one does not take clicks right of its text).
inline void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The operator types over the whole text of an edit or spin box.
template <class W>
void TypeOver(W* field, const QString& text) {
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(field, text);
}

// The operator steps to an item with the arrow keys, each step reported as activated. A form
// may refuse a step and keep its item; the steps end there.
inline void Pick(QComboBox* combo, int index) {
  combo->setFocus();
  for (int steps = combo->count(); steps > 0 && combo->currentIndex() != index; --steps) {
    const int before = combo->currentIndex();
    QTest::keyClick(combo, before < index ? Qt::Key_Down : Qt::Key_Up);
    if (combo->currentIndex() == before) break;
  }
}

// The error box a form opened over itself, closed once read; empty when there is none.
inline std::string TakeErrorBox(QWidget& form) {
  QMessageBox* box = form.findChild<QMessageBox*>("ErrorBox");
  if (!box) return {};
  const std::string text = box->text().toStdString();
  box->close();
  delete box;
  return text;
}

}  // namespace ravel::gui::testing
