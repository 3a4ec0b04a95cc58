/*
 * Writes program-held values into Qt controls only when the shown value differs. Each setter
 * compares first, then blocks signals for that one write, so handlers tied to operator edits never
 * see the program's own updates.
 */
#include "gui/form_values.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>

namespace ravel::gui {

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
  ok->setDefault(true);
  // Forwards to the list form in form_widgets, which puts a stretch before both buttons.
  return ButtonRow({ok, cancel});
}

void SetText(QLineEdit* edit, std::string_view text) {
  const QString q = ToQt(text);
  // Skipping an equal text keeps the cursor and selection of a field that is being typed in.
  if (edit->text() == q) return;
  const QSignalBlocker block(edit);
  // The length limit is for typing: a longer text the program sets is shown whole (Qt would
  // cut it), and typing may then fill it up to that length.
  if (q.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(q.size()));
  edit->setText(q);
}

void SetChecked(QAbstractButton* box, bool checked) {
  if (box->isChecked() == checked) return;
  const QSignalBlocker block(box);
  box->setChecked(checked);
}

void SetIndex(QComboBox* combo, int index) {
  // An equal index returns early, so no signal blocker is built for a no-op.
  if (combo->currentIndex() == index) return;
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(index);
}

void SetValue(QSpinBox* spin, int value) {
  if (spin->value() == value) return;
  const QSignalBlocker block(spin);
  spin->setValue(value);
}

namespace {

template <class Items>
void ReplaceItems(QComboBox* combo, const Items& items) {
  QStringList list;
  for (const auto& item : items) list << ToQt(item);
  QStringList current;
  for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
  // Equal lists leave the combo and its current index alone. A different list clears it, and Qt
  // then makes the first item current if the list is non-empty.
  if (current == list) return;
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItems(list);
}

}  // namespace

void SetItems(QComboBox* combo, std::span<const std::string> items) { ReplaceItems(combo, items); }
void SetItems(QComboBox* combo, std::span<const std::string_view> items) { ReplaceItems(combo, items); }

}  // namespace ravel::gui
