/*
 * Builds the BIN offset dialog: an edit prefilled with the current offset and an OK button that
 * checks the text as an integer before accepting. MakeBinOffsetPrompt wraps the dialog as a
 * callable that returns the typed text, or nothing when cancelled.
 */
#include "gui/form_ofs_addr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/edit_integer.h"
#include "gui/form_widgets.h"

namespace ravel::gui {

TFormOfsAddr::TFormOfsAddr(const std::string& editOfsAddr, QWidget* parent)
    : QDialog(parent), EditOfsAddr_(Named(new QLineEdit(ToQt(editOfsAddr), this), "EditOfsAddr")) {
  SetUpForm(*this, "FormOfsAddr", QStringLiteral("设置BIN文件偏移地址"));

  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), "BitBtn1");
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(Named(new QLabel(QStringLiteral("设置BIN文件偏移地址：         "), this), "Label1"));
  row->addWidget(EditOfsAddr_, 1);
  layout->addLayout(row);
  layout->addLayout(ButtonRow({ok}));

  // Running the click inside Guarded turns anything BitBtn1Click raises into a message box instead
  // of letting it reach Qt's event loop.
  connect(ok, &QPushButton::clicked, this, [this] { Guarded(this, [&] { BitBtn1Click(); }); });
  // Selecting all lets the first keystroke replace the shown offset.
  EditOfsAddr_->selectAll();
}

std::string TFormOfsAddr::EditOfsAddr() const { return FromQt(EditOfsAddr_->text()); }

void TFormOfsAddr::BitBtn1Click() {
  // A text that is no integer is told here, and the operator can correct it.
  (void)EditToInt(EditOfsAddr());
  accept();
}

BinOffsetPrompt MakeBinOffsetPrompt(QWidget* parent) {
  return [parent](const std::string& shown) -> std::optional<std::string> {
    // Each question builds a fresh dialog on the stack, prefilled with `shown`.
    TFormOfsAddr form(shown, parent);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    // The text is handed back as typed; the caller does its own conversion.
    return form.EditOfsAddr();
  };
}

}  // namespace ravel::gui
