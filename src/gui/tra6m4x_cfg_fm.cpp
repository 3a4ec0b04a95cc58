/*
 * Builds the RA6M4-class options dialog from the Ra6m4Combos table, with one labelled combo per
 * entry, kept in combos_ in table order. Values and SetValues walk the same table and use each
 * entry's member pointer to read or write that field as the combo's index, so combos_ and the
 * table must stay in step. The window title carries Caption. OK goes through ApplyAndClose; Cancel
 * only rejects.
 */
#include "gui/tra6m4x_cfg_fm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/form_values.h"

namespace ravel::gui {

TRA6M4xCfgFM::TRA6M4xCfgFM(Job& job, QWidget* parent)
    : ConfigDialog(job, Ra6m4ConfigOpen, Ra6m4ConfigApply, parent),
      BitBtn2(new QPushButton("OK", this)), BitBtn1(new QPushButton("Cancel", this)) {
  setObjectName("RA6M4xCfgFM");
  BitBtn2->setObjectName("BitBtn2");
  BitBtn1->setObjectName("BitBtn1");

  // Two columns of label and combo, the table's order running down the first column.
  auto* grid = new QGridLayout;
  const auto combos = Ra6m4Combos();
  // Rows are half the entries rounded up, e.g. 7 combos give 4 rows: entries 0 to 3 fill columns 0
  // and 1, and entries 4 to 6 fill columns 2 and 3 in rows 0 to 2.
  const int rows = static_cast<int>((combos.size() + 1) / 2);
  for (int i = 0; i < static_cast<int>(combos.size()); ++i) {
    const Ra6m4Combo& c = combos[static_cast<std::size_t>(i)];
    auto* combo = new QComboBox(this);
    combo->setObjectName(ToQt(c.name));
    SetItems(combo, c.items);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(28);
    auto* label = new QLabel(ToQt(c.label), this);
    // Each label is named "Label" plus the combo's name, and its buddy is the combo so its
    // mnemonic focuses that combo.
    label->setObjectName("Label" + ToQt(c.name));
    label->setBuddy(combo);
    const int column = 2 * (i / rows);
    grid->addWidget(label, i % rows, column);
    grid->addWidget(combo, i % rows, column + 1);
    combos_.push_back(combo);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(BitBtn2, BitBtn1));

  connect(BitBtn2, &QPushButton::clicked, this, [this] { ApplyAndClose(Accepted); });
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

  // The combos start from default-constructed values until a later SetValues call.
  SetValues(Ra6m4ConfigValues{});
}

Ra6m4ConfigValues TRA6M4xCfgFM::Values() const {
  Ra6m4ConfigValues v;
  v.Caption = FromQt(windowTitle());
  const auto combos = Ra6m4Combos();
  // A combo with no current item gives -1 for its field.
  for (std::size_t i = 0; i < combos.size(); ++i) v.*combos[i].value = combos_[i]->currentIndex();
  return v;
}

void TRA6M4xCfgFM::SetValues(const Ra6m4ConfigValues& v) {
  setWindowTitle(ToQt(v.Caption));
  const auto combos = Ra6m4Combos();
  for (std::size_t i = 0; i < combos.size(); ++i) SetIndex(combos_[i], v.*combos[i].value);
}

}  // namespace ravel::gui
