/*
 * Wraps the chip choice kept in a ChipDialogLists in a Qt dialog whose widgets only mirror lists_.
 * Each list change first runs the shared click handler on lists_ and then copies lists_ back onto
 * the widgets, with signals blocked so the copy cannot loop back into a handler. showEvent has
 * ChipSelectFormShow set lists_ up on a show the program asks for, and OK hands ChosenChip to the
 * job and accepts. ShowChipSelectDialog applies the choice to the main window only after an
 * accepted close.
 */
#include "gui/chip_select_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include "gui/form_widgets.h"
#include "job/chip_catalogue.h"

namespace ravel::gui {
TCHipSelectForm::TCHipSelectForm(Job& job, QWidget* parent)
    : QDialog(parent),
      job_(job),
      ListBoxSeries_(Named(new QListWidget(this), "ListBoxSeries")),
      ListBoxChips_(Named(new QListWidget(this), "ListBoxChips")),
      EditSelChip_(Named(new QLineEdit(this), "EditSelChip")) {
  SetUpForm(*this, "CHipSelectForm", QStringLiteral("Chip Selection Dialog"));

  for (const ChipSeries& series : ChipSeriesList()) ListBoxSeries_->addItem(ToQt(series.name));
  EditSelChip_->setReadOnly(true);

  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), "BitBtnOK");
  auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "BitBtnCancel");
  ok->setDefault(true);

  // Never filled, as in the form the window grew from; kept so the names stay complete.
  auto* info = Named(new QGroupBox(QStringLiteral("Chip Info"), this), "GroupBox1");
  auto* infoLayout = new QGridLayout(info);
  infoLayout->addWidget(Named(new QLabel(QStringLiteral("Flash Size:  "), info), "LabelFSZ"), 0, 0);
  infoLayout->addWidget(Named(new QLineEdit(info), "EditFS"), 0, 1);
  auto* dataLabel = Named(new QLabel(QStringLiteral("Data Flash:  "), info), "LabelEESZ");
  auto* dataEdit = Named(new QLineEdit(info), "EditES");
  infoLayout->addWidget(dataLabel, 1, 0);
  infoLayout->addWidget(dataEdit, 1, 1);
  dataLabel->hide();
  dataEdit->hide();
  info->hide();

  auto* grid = new QGridLayout(this);
  grid->addWidget(Named(new QLabel(QStringLiteral("Chip Series Select:   "), this), "LabelSeries"), 0, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("Chip Type Select:   "), this), "LabelChips"), 0, 1);
  grid->addWidget(ListBoxSeries_, 1, 0);
  grid->addWidget(ListBoxChips_, 1, 1);
  auto* selected = new QHBoxLayout;
  selected->addWidget(Named(new QLabel(QStringLiteral("Chip Selected: "), this), "LabelSelected"));
  selected->addWidget(EditSelChip_, 1);
  grid->addLayout(selected, 2, 0, 1, 2);
  grid->addWidget(info, 3, 0, 1, 2);
  grid->addLayout(ButtonRow({ok, cancel}), 4, 0, 1, 2);

  // The lists follow the current row, so arrow keys choose as clicks do.
  connect(ListBoxSeries_, &QListWidget::currentRowChanged, this, [this](int row) {
    Guarded(this, [&] {
      ListBoxSeriesClick(lists_, row);
      ShowParts();
    });
  });
  connect(ListBoxChips_, &QListWidget::currentRowChanged, this, [this](int row) {
    Guarded(this, [&] {
      ListBoxChipsClick(lists_, row);
      EditSelChip_->setText(ToQt(lists_.EditSelChip));
    });
  });
  connect(ok, &QPushButton::clicked, this, [this] { Guarded(this, [&] { BitBtnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCHipSelectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show the program asks for, as exec() makes, sets lists_ up again; a show reported by
  // the window system keeps the operator's current choice.
  if (event->spontaneous()) return;
  ChipSelectFormShow(lists_);
  ShowSeries();
  ShowParts();
  ListBoxSeries_->setFocus();
}

void TCHipSelectForm::ShowSeries() {
  // The blocker keeps setCurrentRow from raising currentRowChanged, which would run
  // ListBoxSeriesClick again on a row the code itself chose.
  const QSignalBlocker block(ListBoxSeries_);
  ListBoxSeries_->setCurrentRow(lists_.ListBoxSeries);
}

void TCHipSelectForm::ShowParts() {
  const QSignalBlocker block(ListBoxChips_);
  // Clearing and refilling would raise currentRowChanged with -1 and then each new row; blocked,
  // ListBoxChipsClick never sees these steps.
  ListBoxChips_->clear();
  for (const std::string_view part : lists_.ListBoxChips) ListBoxChips_->addItem(ToQt(part));
  ListBoxChips_->setCurrentRow(lists_.ListBoxChipsIndex);
  EditSelChip_->setText(ToQt(lists_.EditSelChip));
}

void TCHipSelectForm::BitBtnOKClick() {
  // Qualified with ravel:: so it calls the namespace function of that name, not this member.
  ravel::BitBtnOKClick(job_, ChosenChip(lists_));
  accept();
}

bool ShowChipSelectDialog(QWidget* parent, AppCore& app) {
  TCHipSelectForm form(app.job, parent);
  // Cancel, Escape or closing the window returns false and leaves app untouched.
  if (form.exec() != QDialog::Accepted) return false;
  ApplyChipSelection(app.job, app.Controls());
  return true;
}

}  // namespace ravel::gui
