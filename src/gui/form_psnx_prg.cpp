/*
 * Builds the dynamic code dialog and keeps its three controls mirrored with a DynamicCodeForm
 * owned by the caller. Operator edits write into the form at once, and ShowForm copies the form
 * back into the controls after each start. Enter, Return or Space in any child or in the dialog
 * itself starts a run through the core's BitBtnStrClick instead of pressing a button.
 * ShowDynamicCodeDialog first asks the core whether the dialog may open.
 */
#include "gui/form_psnx_prg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/form_widgets.h"

namespace ravel::gui {

TFormPSNxPrg::TFormPSNxPrg(GangProgrammer& gang, DynamicCodeForm& form, QWidget* parent)
    : QDialog(parent),
      gang_(gang),
      form_(form),
      EditPSnAdrS_(Named(new QLineEdit(this), "EditPSnAdrS")),
      CheckBox1_(Named(new QCheckBox(QStringLiteral("更改地址"), this), "CheckBox1")),
      EditPSnCod_(Named(new QLineEdit(this), "EditPSnCod")) {
  SetUpForm(*this, "FormPSNxPrg", QStringLiteral("动态码烧写"));

  auto* start = Named(new QPushButton(QStringLiteral("启动烧写"), this), "BitBtnStr");
  auto* close = Named(new QPushButton(QStringLiteral("Close"), this), "BitBtn2");
  // Enter belongs to the scanner: no button may take it as the dialog's default.
  for (QPushButton* b : {start, close}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  auto* grid = new QGridLayout(this);
  grid->addWidget(Named(new QLabel(QStringLiteral("动态码起始地址： "), this), "Label1"), 0, 0);
  grid->addWidget(EditPSnAdrS_, 0, 1);
  grid->addWidget(CheckBox1_, 0, 2);
  grid->addWidget(Named(new QLabel(QStringLiteral("动态码输入："), this), "Label2"), 1, 0);
  grid->addWidget(EditPSnCod_, 1, 1, 1, 2);
  grid->addLayout(ButtonRow({start, close}), 2, 0, 1, 3);

  // The filter goes on every child that exists now, so the start key is caught before an edit or
  // button handles it. Widgets added later would not be filtered.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  // clicked fires only for operator clicks, not for setChecked, so ShowForm's writes do not loop
  // back into the form.
  connect(CheckBox1_, &QCheckBox::clicked, this, [this](bool checked) {
    form_.CheckBox1 = checked;
    EditPSnAdrS_->setEnabled(checked);
  });
  // textEdited, unlike textChanged, is not raised by setText, so ShowForm leaves the form
  // untouched.
  connect(EditPSnAdrS_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.EditPSnAdrS = FromQt(text); });
  connect(EditPSnCod_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.EditPSnCod = FromQt(text); });
  connect(start, &QPushButton::clicked, this, [this] { BitBtnStrClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  // Fills the controls from the values kept since the last opening.
  ShowForm();
  EditPSnCod_->setFocus();
}

bool TFormPSNxPrg::IsStartKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  // A held key would start one run after another.
  if (key->isAutoRepeat()) return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

bool TFormPSNxPrg::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the key, so the focused widget never sees it; other events take the
  // usual route.
  if (!IsStartKey(event)) return QDialog::eventFilter(watched, event);
  BitBtnStrClick();
  return true;
}

void TFormPSNxPrg::keyPressEvent(QKeyEvent* event) {
  // Covers start keys that reach the dialog itself. Other keys keep QDialog's handling, which
  // includes Esc closing the dialog.
  if (!IsStartKey(event)) {
    QDialog::keyPressEvent(event);
    return;
  }
  BitBtnStrClick();
}

void TFormPSNxPrg::BitBtnStrClick() {
  Guarded(this, [&] {
    AppCore& app = gang_.engine().app();
    // The engine scope is held only for the core call and ends when the guarded work returns,
    // before the form is redrawn.
    const Engine::EntryScope scope(gang_.engine());
    (void)ravel::BitBtnStrClick(app, gang_.commands(), gang_.engine().link(), form_,
                                gang_.engine().notices.RowsChanged);
  });
  // The controls are refreshed even after an error, since the core may have changed the form's
  // values. Focus then returns to the code field for the next scan.
  ShowForm();
  EditPSnCod_->setFocus();
}

void TFormPSNxPrg::ShowForm() {
  EditPSnAdrS_->setText(ToQt(form_.EditPSnAdrS));
  EditPSnAdrS_->setEnabled(form_.CheckBox1);
  CheckBox1_->setChecked(form_.CheckBox1);
  EditPSnCod_->setText(ToQt(form_.EditPSnCod));
}

void ShowDynamicCodeDialog(QWidget* parent, GangProgrammer& gang, DynamicCodeForm& form) {
  bool open = false;
  // A failure in the core's check is shown and leaves open false, so no dialog appears.
  Guarded(parent, [&] { open = DynatiCodePrgClick(gang.engine().app()); });
  if (!open) return;
  TFormPSNxPrg dialog(gang, form, parent);
  dialog.exec();
}

}  // namespace ravel::gui
