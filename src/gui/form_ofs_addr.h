#pragma once
#include <QDialog>
#include <string>

#include "app/main_data.h"

class QLineEdit;

namespace ravel::gui {

// "设置BIN文件偏移地址": where a main flash BIN file goes. OK hands back the edit's text once it
// holds an integer; Esc or the title bar cancel the load.
class TFormOfsAddr final : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOfsAddr(const std::string& editOfsAddr, QWidget* parent = nullptr);

  [[nodiscard]] std::string EditOfsAddr() const;

 private:
  void BitBtn1Click();

  QLineEdit* EditOfsAddr_;
};

// The loads' BIN offset question as this dialog over `parent`: pass it to FirstLoad, LoadMore
// and LoadMainObjectFile.
[[nodiscard]] BinOffsetPrompt MakeBinOffsetPrompt(QWidget* parent);

}  // namespace ravel::gui
