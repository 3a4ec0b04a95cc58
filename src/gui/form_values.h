#pragma once
#include <QString>
#include <exception>
#include <span>
#include <string>
#include <string_view>

class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ravel::gui {

[[nodiscard]] inline QString ToQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
[[nodiscard]] inline std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// A new widget under its control name.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The OK and Cancel buttons at the right of a row; OK is the default button.
[[nodiscard]] QBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel);

// Values the program puts into controls: set only where they differ, with the controls'
// signals blocked, so no operator handler runs and a field being typed in keeps its cursor.
void SetText(QLineEdit* edit, std::string_view text);
void SetChecked(QAbstractButton* box, bool checked);
void SetIndex(QComboBox* combo, int index);
void SetValue(QSpinBox* spin, int value);
void SetItems(QComboBox* combo, std::span<const std::string> items);
void SetItems(QComboBox* combo, std::span<const std::string_view> items);

// The core's message for the operator, in a box modal to `parent`; the call returns at once.
void ShowErrorBox(QWidget* parent, std::string_view text);

// Runs a slot's work; an error of the core is shown instead of leaving the slot.
template <class F>
void Guarded(QWidget* parent, F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    ShowErrorBox(parent, e.what());
  }
}

}  // namespace ravel::gui
