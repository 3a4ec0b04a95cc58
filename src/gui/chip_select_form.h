#pragma once
#include <QDialog>

#include "app/app_core.h"
#include "job/chip_selection.h"

class QLineEdit;
class QListWidget;

namespace ravel::gui {

// "Chip Selection Dialog": series on the left, their parts on the right, the part OK takes
// below. OK records the choice and has the catalogue fill the chip fields; any other close
// changes nothing.
class TCHipSelectForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TCHipSelectForm(Job& job, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSeries();
  void ShowParts();
  void BitBtnOKClick();

  Job& job_;
  ChipDialogLists lists_;
  QListWidget* ListBoxSeries_;
  QListWidget* ListBoxChips_;
  QLineEdit* EditSelChip_;
};

// The device button: the dialog, then on OK the main window's side of the choice
// (ApplyChipSelection). True when a chip was chosen and the window must show app.page and
// app.window again.
bool ShowChipSelectDialog(QWidget* parent, AppCore& app);

}  // namespace ravel::gui
