#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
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

}  // namespace ravel::gui::testing
