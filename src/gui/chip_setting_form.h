#pragma once
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app/chip_setting_page.h"

class QLabel;
class QLineEdit;
class QTabWidget;

namespace ravel::gui {

class RadioGroup;

// The "Chip Setting" page: the chip group and PageControlPrg with its four pages. Every
// control is bound to its field of ChipSettingPage by its objectName: an operator edit goes
// into the struct at once (then Edited names the control), and ShowPage puts the struct and
// the family's window state back on the widgets without raising any handler.
class ChipSettingForm final : public QWidget {
  Q_OBJECT
 public:
  explicit ChipSettingForm(QWidget* parent = nullptr);

  // The struct operator edits go into.
  void Attach(ChipSettingPage& page) { page_ = &page; }
  // Struct -> widgets, signals blocked, with every dependent enabled state derived again.
  // A spin edit shows its value within its range, and the struct keeps what is shown.
  void ShowPage(ChipSettingPage& page, const ChipWindowState& window);

  [[nodiscard]] QTabWidget* pages() const { return pages_; }

 signals:
  // The operator changed a control; its value is in the struct already.
  void Edited(const QString& control);
  void DevButtonClicked();
  void ButtonCfgClicked();

 private:
  using Field = decltype(PageControl::field);
  struct Binding {
    QWidget* widget;
    std::function<void(ChipSettingPage&)> show;
  };

  void BuildChipGroup();
  void BuildPages();
  void BindAll();
  void Bind(QWidget* widget, Field field, int min, int max);
  template <class W>
  W* Control(const char* name) const;

  ChipSettingPage* page_ = nullptr;
  QTabWidget* pages_ = nullptr;
  std::vector<Binding> bindings_;
  RadioGroup* interfaces_ = nullptr;
  QLineEdit* chipName_ = nullptr;
  QLabel* chipInfo_ = nullptr;
  QWidget* readProtection_ = nullptr;
  std::vector<std::pair<QWidget*, WidgetState ChipWindowState::*>> familyWidgets_;
  std::vector<std::pair<QWidget*, bool ChipSettingPage::*>> enabledBy_;
};

}  // namespace ravel::gui
