#pragma once
#include <QDialog>

#include "app/commands.h"

class QLabel;
class QLineEdit;
class QSpinBox;

namespace ravel::gui {

// "Specify Read Address": the start and either the length (read mode 0) or the end (read
// mode 3) of a read-back. OK takes the values once the shown edits hold integers.
class TSetAddressForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TSetAddressForm(const AddressDialogValues& values, QWidget* parent = nullptr);

  [[nodiscard]] const AddressDialogValues& Values() const { return values_; }

 private:
  void BitBtnOKClick();

  AddressDialogValues values_;
  QLineEdit* EditAdrS_;
  QLineEdit* EditAdrE_;
  QSpinBox* SpinEditRD_;
};

// The address reads' question as this dialog over `parent`: pass it to
// Commands::ReadAddressMemory and Commands::ReadSpecificMemory.
[[nodiscard]] AddressPrompt MakeAddressPrompt(QWidget* parent);

}  // namespace ravel::gui
