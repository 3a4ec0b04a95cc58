/*
 * Edits a working copy of the log settings and copies it into the caller's LogConfig only when a
 * close gets past OK's check, then writes it to the application folder. Each control's signal
 * updates config_. The checkbox and the creation group also ask the settings layer which controls
 * are enabled and show the answer. The browse button fills the name field. ShowLogConfigDialog
 * runs the form modally on the stack.
 */
#include "gui/log_cfg_form.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/form_widgets.h"

namespace ravel::gui {
namespace {

const QString kLogFilter = QStringLiteral("All Log Files(*.Log,*.Txt) (*.log *.Log *.LOG *.txt *.Txt *.TXT)");

}  // namespace

// target_ is the caller's object and config_ is a copy of it. Every edit goes into the copy, so
// the caller's settings change only in done.
TLogCfgForm::TLogCfgForm(LogConfig& config, std::filesystem::path appDir, const std::string& journalChoice,
                         QWidget* parent, const std::string& mqttChoice)
    : QDialog(parent),
      target_(config),
      config_(config),
      appDir_(std::move(appDir)),
      CheckBoxLog_(Named(new QCheckBox(QStringLiteral("生成Logog文件"), this), "CheckBoxLog")),
      RadioGrpCreat_(new RadioGroup(QStringLiteral("RadioGrpCreat"), QStringLiteral("Log文件生成方式"),
                                    {QStringLiteral("系统自动生成Logo文件"), QStringLiteral("客户指定Log文件")}, this)),
      RadioGrpMod_(new RadioGroup(QStringLiteral("RadioGrpMod"), QStringLiteral("客户Log文件配置"),
                                  {QStringLiteral("生成新的文件"), QStringLiteral("覆盖原文件"),
                                   QStringLiteral("追加到原文件尾部")},
                                  this)),
      EditLogName_(Named(new QLineEdit(this), "EditLogName")),
      SpeedButtonOP_(Named(new QPushButton(QStringLiteral("浏览"), this), "SpeedButtonOP")) {
  SetUpForm(*this, "LogCfgForm", QStringLiteral("Config Log File."));

  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), "OK");
  ok->setDefault(true);

  // The settings stack as sections above the OK row; a further section goes in the same way.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CheckBoxLog_);
  layout->addWidget(RadioGrpCreat_);
  layout->addWidget(RadioGrpMod_);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(Named(new QLabel(QStringLiteral("指定Log文件名：       "), this), "LabelLogName"));
  nameRow->addWidget(EditLogName_, 1);
  nameRow->addWidget(SpeedButtonOP_);
  layout->addLayout(nameRow);
  auto* journal = Named(new QLabel(ToQt(journalChoice), this), "LabelJournal");
  journal->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(journal);
  if (!mqttChoice.empty()) {
    auto* mqtt = Named(new QLabel(ToQt(mqttChoice), this), "LabelMqtt");
    mqtt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mqtt);
  }
  layout->addLayout(ButtonRow({ok}));

  CheckBoxLog_->setChecked(config_.CheckBoxLog);
  RadioGrpCreat_->SetItemIndex(config_.RadioGrpCreat);
  RadioGrpMod_->SetItemIndex(config_.RadioGrpMod);
  EditLogName_->setText(ToQt(config_.EditLogName));
  // At open, the enabled controls follow the same rule as a click on the checkbox.
  ShowEnables(CheckBoxLogClick(config_));

  connect(CheckBoxLog_, &QCheckBox::clicked, this, [this](bool checked) {
    config_.CheckBoxLog = checked;
    ShowEnables(CheckBoxLogClick(config_));
  });
  connect(RadioGrpCreat_, &RadioGroup::Clicked, this, [this](int item) {
    config_.RadioGrpCreat = item;
    ShowEnables(RadioGrpCreatClick(config_));
    // Re-shows RadioGrpMod from config_ after the creation choice is handled, so the group shows
    // whatever config_ holds once RadioGrpCreatClick has run.
    RadioGrpMod_->SetItemIndex(config_.RadioGrpMod);
  });
  connect(RadioGrpMod_, &RadioGroup::Clicked, this, [this](int item) { config_.RadioGrpMod = item; });
  // textEdited fires only for typing, not for setText. That is why SpeedButtonOPClick stores the
  // chosen name itself.
  connect(EditLogName_, &QLineEdit::textEdited, this, [this](const QString& text) { config_.EditLogName = FromQt(text); });
  connect(SpeedButtonOP_, &QPushButton::clicked, this, [this] { SpeedButtonOPClick(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TLogCfgForm::ShowEnables(const LogDialogEnables& enables) {
  RadioGrpCreat_->setEnabled(enables.RadioGrpCreat);
  RadioGrpMod_->setEnabled(enables.RadioGrpMod);
  SpeedButtonOP_->setEnabled(enables.SpeedButtonOP);
  EditLogName_->setEnabled(enables.EditLogName);
}

void TLogCfgForm::SpeedButtonOPClick() {
  const QString chosen = QFileDialog::getOpenFileName(this, QString(), EditLogName_->text(), kLogFilter);
  // An empty result means the file dialog was cancelled, and the name is left as it was.
  if (chosen.isEmpty()) return;
  EditLogName_->setText(chosen);
  config_.EditLogName = FromQt(chosen);
}

void TLogCfgForm::done(int result) {
  // A refusal keeps the dialog open, shows the message and puts focus in the name field. Nothing
  // is stored.
  if (const auto refusal = OKClick(config_)) {
    ShowFormMessage(this, MessageKind::Information, *refusal);
    EditLogName_->setFocus();
    return;
  }
  // Only here does the caller's LogConfig change. It is copied before the write, so the caller
  // keeps the new settings even if writing the file fails.
  target_ = config_;
  // The owner is taken before QDialog::done so that a save error is shown over the parent rather
  // than over the closing dialog.
  QWidget* owner = parentWidget();
  QDialog::done(result);
  Guarded(owner, [&] {
    const LogConfigSaveResult saved = WriteLogConfig(appDir_, target_);
    if (!saved.ok) ShowFormMessage(owner, MessageKind::Error, saved.message);
  });
}

void ShowLogConfigDialog(QWidget* parent, LogConfig& config, const std::filesystem::path& appDir,
                         const std::string& journalChoice, const std::string& mqttChoice) {
  // The form lives on the stack. exec blocks until done lets a close through, so the new settings
  // are already in config when it returns.
  TLogCfgForm form(config, appDir, journalChoice, parent, mqttChoice);
  form.exec();
}

}  // namespace ravel::gui
