#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QSpinBox>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

namespace ravel::gui::testing {

// A control of a form by its name; a missing one fails the test.
template <class W>
[[nodiscard]] W& Child(const QWidget& form, const char* name) {
  W* w = form.findChild<W*>(QString::fromLatin1(name));
  if (w == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return *w;
}

// The text of the message box a form opened without waiting, or nothing.
[[nodiscard]] inline QString MessageText(const QWidget& form) {
  for (const QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("FormMessage")))
    if (box->isVisible()) return box->text();
  return {};
}

// A click on a check box's or radio button's indicator, at the button's left end.
inline void ClickIndicator(QAbstractButton& button) {
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(6, button.height() / 2));
}

inline void CloseMessages(const QWidget& form) {
  for (QMessageBox* box : form.findChildren<QMessageBox*>(QStringLiteral("FormMessage"))) box->close();
}

// Acts on the dialog of type D once a modal run (exec) has shown it, so an entry point that
// runs the dialog can be tested without blocking. A dialog the action leaves open is rejected.
template <class D>
void WhenShown(std::function<void(D&)> act) {
  QTimer::singleShot(0, qApp, [act = std::move(act)] {
    D* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<D*>(w); d != nullptr && d->isVisible()) shown = d;
    }
    if (shown == nullptr) {
      ADD_FAILURE() << "the dialog was not shown";
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
      return;
    }
    const QPointer<D> guard(shown);
    act(*shown);
    if (guard && guard->isVisible()) guard->reject();
  });
}

// A control of a form by its name, as a pointer; the test stops when it is missing.
template <class W>
W* Control(const QWidget& form, const char* name) {
  return &Child<W>(form, name);
}

inline void Click(QAbstractButton* button) { ClickIndicator(*button); }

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

// The message box a form opened over itself, closed once read; empty when there is none.
inline std::string TakeErrorBox(QWidget& form) {
  QMessageBox* box = form.findChild<QMessageBox*>(QStringLiteral("FormMessage"));
  if (!box) return {};
  const std::string text = box->text().toStdString();
  box->close();
  delete box;
  return text;
}

}  // namespace ravel::gui::testing
