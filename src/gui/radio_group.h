#pragma once
#include <QGroupBox>
#include <string>
#include <vector>

class QButtonGroup;
class QVBoxLayout;

namespace ravel::gui {

// A captioned group of radio buttons, one per item; the index is -1 when none is chosen.
class RadioGroup final : public QGroupBox {
  Q_OBJECT
 public:
  // The buttons are named after the group: RadioGrpRST0, RadioGrpRST1, ...
  RadioGroup(const char* name, const QString& caption, const std::vector<std::string>& items,
             QWidget* parent = nullptr);

  // Replaces the buttons when the items differ; the choice is then none.
  void SetItems(const std::vector<std::string>& items);
  [[nodiscard]] const std::vector<std::string>& Items() const { return items_; }
  // Chooses item `index`, or none when it is out of range; no signal.
  void SetIndex(int index);
  [[nodiscard]] int Index() const;

 signals:
  // The operator chose an item.
  void ItemClicked(int index);

 private:
  std::vector<std::string> items_;
  QButtonGroup* group_;
  QVBoxLayout* layout_;
};

}  // namespace ravel::gui
