/*
 * Builds the about dialog: a label with kProductLabel and a default OK button that accepts it,
 * laid out by the shared form helpers; ShowAboutBox runs one modally and returns only once it
 * closes.
 */
#include "gui/about_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/form_widgets.h"

namespace ravel::gui {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  SetUpForm(*this, "AboutForm", QStringLiteral("About"));

  auto* product = Named(new QLabel(QString::fromUtf8(kProductLabel), this), "ProductName");
  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(product);
  layout->addLayout(ButtonRow({ok}));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAboutBox(QWidget* parent) {
  TAboutForm form(parent);
  form.exec();
}

}  // namespace ravel::gui
