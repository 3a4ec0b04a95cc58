#pragma once
#include <QDialog>

namespace ravel::gui {

inline constexpr const char* kProductLabel = "Ravel300RX Flash MCU Programmer";

// The about box: the product's name and an OK button.
class TAboutForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

// "About" (F1): the about box, modally over `parent`.
void ShowAboutBox(QWidget* parent);

}  // namespace ravel::gui
