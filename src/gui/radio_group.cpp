/*
 * Keeps a captioned box of radio buttons in a QButtonGroup whose button ids equal the item
 * indexes. Because of this, the group's checked id is the chosen index, and -1 means none.
 */
#include "gui/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ravel::gui {

RadioGroup::RadioGroup(const char* name, const QString& caption, const std::vector<std::string>& items,
                       QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
  setObjectName(QString::fromLatin1(name));
  layout_->setContentsMargins(6, 2, 6, 2);
  layout_->setSpacing(1);
  // idClicked passes the button id, which is the item index, so ItemClicked carries the index
  // directly.
  connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::ItemClicked);
  SetItems(items);
}

void RadioGroup::SetItems(const std::vector<std::string>& items) {
  // The same items keep the existing buttons and the current choice; the empty-buttons test lets
  // the first call build them.
  if (items == items_ && !group_->buttons().isEmpty()) return;
  items_ = items;
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    // Deleting the old buttons drops the choice along with them.
    delete b;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items_[i]), this);
    b->setObjectName(objectName() + QString::number(i));
    group_->addButton(b, static_cast<int>(i));
    layout_->addWidget(b);
  }
}

void RadioGroup::SetIndex(int index) {
  // Already chosen, or none chosen while asked for an index with no button, leaves the buttons
  // alone.
  if (index == Index()) return;
  QAbstractButton* chosen = group_->button(index);
  if (chosen != nullptr) {
    chosen->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; none is chosen only outside it.
  group_->setExclusive(false);
  // With exclusivity off, every button can be unchecked; turning it back on keeps none checked.
  for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
  group_->setExclusive(true);
}

int RadioGroup::Index() const { return group_->checkedId(); }

}  // namespace ravel::gui
