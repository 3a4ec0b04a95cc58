#pragma once
#include <QString>
#include "gui/form_widgets.h"
#include <exception>
#include <span>
#include <string>
#include <string_view>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ravel::gui {

// The OK and Cancel buttons at the right of a row; OK is the default button.
[[nodiscard]] QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel);

// Values the program puts into controls: set only where they differ, with the controls'
// signals blocked, so no operator handler runs and a field being typed in keeps its cursor.
void SetText(QLineEdit* edit, std::string_view text);
void SetChecked(QAbstractButton* box, bool checked);
void SetIndex(QComboBox* combo, int index);
void SetValue(QSpinBox* spin, int value);
void SetItems(QComboBox* combo, std::span<const std::string> items);
void SetItems(QComboBox* combo, std::span<const std::string_view> items);

// The core's message for the operator, in a box modal to `parent`; the call returns at once.
inline void ShowErrorBox(QWidget* parent, std::string_view text) { ShowFormMessage(parent, MessageKind::Error, text); }

}  // namespace ravel::gui
