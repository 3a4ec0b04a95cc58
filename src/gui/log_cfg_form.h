#pragma once
#include <QDialog>
#include <filesystem>
#include <string>

#include "settings/log_config.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ravel::gui {

class RadioGroup;

// "Config Log File.": whether a log is written at close, who names it and how an operator-named
// file is written. Every way of closing applies OK's check (an operator-named file needs a
// name) and then stores the choice in GenLogX.cfg. Below the log's settings it shows where the
// result journal goes and the MQTT choice (RavelLine.ini chooses those, not this dialog).
class TLogCfgForm final : public QDialog {
  Q_OBJECT
 public:
  TLogCfgForm(LogConfig& config, std::filesystem::path appDir, const std::string& journalChoice,
              QWidget* parent = nullptr, const std::string& mqttChoice = {});

  void done(int result) override;

 private:
  void ShowEnables(const LogDialogEnables& enables);
  void SpeedButtonOPClick();

  LogConfig& target_;
  LogConfig config_;
  std::filesystem::path appDir_;
  QCheckBox* CheckBoxLog_;
  RadioGroup* RadioGrpCreat_;
  RadioGroup* RadioGrpMod_;
  QLineEdit* EditLogName_;
  QPushButton* SpeedButtonOP_;
};

// "Config Log File": the dialog over the program's log settings (GangProgrammer::logConfig()),
// which it stores in GenLogX.cfg in `appDir` when it closes, with the journal and MQTT choices
// shown.
void ShowLogConfigDialog(QWidget* parent, LogConfig& config, const std::filesystem::path& appDir,
                         const std::string& journalChoice, const std::string& mqttChoice);

}  // namespace ravel::gui
