#pragma once
#include <QDialog>

#include "app/dynamic_code.h"
#include "app/gang_programmer.h"

class QCheckBox;
class QLineEdit;

namespace ravel::gui {

// "动态码烧写": writes a typed or scanned code into the image at its address and programs it,
// one code after another. Enter or Space anywhere in the form runs the start step (a scanner
// ends each code with Enter) and never closes it; only Close, Esc or the title bar do.
class TFormPSNxPrg final : public QDialog {
  Q_OBJECT
 public:
  // `form` holds the controls' values and keeps them for the next opening.
  TFormPSNxPrg(GangProgrammer& gang, DynamicCodeForm& form, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  [[nodiscard]] static bool IsStartKey(const QEvent* event);
  void BitBtnStrClick();
  void ShowForm();

  GangProgrammer& gang_;
  DynamicCodeForm& form_;
  QLineEdit* EditPSnAdrS_;
  QCheckBox* CheckBox1_;
  QLineEdit* EditPSnCod_;
};

// The "动态码扫描烧写" menu: collects the settings and, with a file loaded and a chip chosen,
// shows the form modally over `parent`.
void ShowDynamicCodeDialog(QWidget* parent, GangProgrammer& gang, DynamicCodeForm& form);

}  // namespace ravel::gui
