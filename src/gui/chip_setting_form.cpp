/*
 * Builds the Chip Setting widget tree by hand, giving each control an objectName, and then binds
 * controls to ChipSettingPage fields by looking those names up with findChild. The constructor's
 * order matters: BuildChipGroup and BuildPages must create every named control before BindAll,
 * which uses the lookups for the tables below without a null check, so every name in those tables
 * must exist in the tree. Each binding connects an operator-only signal that writes into the
 * attached page_ and emits Edited, and keeps a show function that writes the struct back onto the
 * widget with signals blocked. ShowPage runs those functions, then sets visibility and enabled
 * states from ChipWindowState and the page's check boxes.
 */
#include "gui/chip_setting_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/form_widgets.h"

namespace ravel::gui {
namespace {

using P = ChipSettingPage;

template <class List>
QStringList Items(const List& items) {
  // Keeps the source order, since radio and combo indexes stored in the page refer to it.
  QStringList list;
  for (const auto& item : items) list << ToQt(item);
  return list;
}

// An edit's length limit holds for typing only: a longer text the program sets stays whole.
class TypedLengthLimit final : public QValidator {
 public:
  TypedLengthLimit(int max, QObject* parent) : QValidator(parent), max_(max) {}
  // Invalid, not Intermediate, rejects the keystroke outright: with max 4, typing a fifth
  // character into "1234" leaves "1234".
  State validate(QString& input, int&) const override { return input.size() <= max_ ? Acceptable : Invalid; }

 private:
  int max_;
};

// Spin edits step as the page steps them.
struct SpinStep {
  const char* name;
  int step;
};
// The arrow-key step of each spin box; SpEditInTim, for one, goes 0, 30, 60.
constexpr SpinStep kSpinSteps[] = {{"SpinEditNum", 10},   {"SpEditInTim", 30},    {"SpEditOfTim", 30},
                                   {"SpinEditVddTim", 10}, {"SpinEditPDWTim", 10}, {"SpinEditRstTim", 1}};

// Edits with their typed length.
struct EditLength {
  const char* name;
  int length;
};
constexpr EditLength kEditLengths[] = {{"SNEdit", 10}, {"GainEdit", 4}, {"AddrEdit", 10}};

// Controls enabled only while a check box of the page is checked.
struct EnabledBy {
  const char* name;
  bool P::*by;
};
// A check box's click handler only writes its field; these enabled states change only the next
// time ShowPage runs.
constexpr EnabledBy kEnabledBy[] = {{"SNEdit", &P::CheckBoxSN},       {"GainEdit", &P::CheckBoxSN},
                                    {"AddrEdit", &P::CheckBoxSN},     {"OnLineSN_Chk", &P::CheckBoxSN},
                                    {"SpinEditNum", &P::CheckBoxCtrl}, {"GroupBoxVol", &P::GroupBoxVolEnabled}};

// Controls whose visibility and enabled state follow the chip family.
struct FamilyState {
  const char* name;
  WidgetState ChipWindowState::*state;
};
// Each named control takes both its visibility and its enabled state from the matching
// ChipWindowState member.
constexpr FamilyState kFamilyStates[] = {
    {"ButtonCfg", &ChipWindowState::ButtonCfg},       {"RadioGroupPIF", &ChipWindowState::RadioGroupPIF},
    {"ChkBoxErsCFG", &ChipWindowState::ChkBoxErsCFG}, {"ChkBoxEePg", &ChipWindowState::ChkBoxEePg},
    {"ChkBoxEpEr", &ChipWindowState::ChkBoxEpEr},     {"ChkBoxDFxSKP", &ChipWindowState::ChkBoxDFxSKP},
    {"RadioGrpDFB", &ChipWindowState::RadioGrpDFB},   {"ChkBoxErsExF", &ChipWindowState::ChkBoxErsExF},
    {"ChkBoxPrgExF", &ChipWindowState::ChkBoxPrgExF}, {"LabelRxClk", &ChipWindowState::LabelRxClk},
    {"ComBoxRxCLK", &ChipWindowState::ComBoxRxCLK},   {"LabelCPUF", &ChipWindowState::LabelCPUF},
    {"ComBoxCPU", &ChipWindowState::ComBoxCPU},
};

QCheckBox* Check(const char* name, std::string_view caption, QWidget* parent) {
  // The widget is a Qt child of parent, so the parent deletes it.
  auto* box = Named(new QCheckBox(parent), name);
  box->setText(ToQt(caption));
  return box;
}

QLabel* Label(const char* name, std::string_view caption, QWidget* parent) {
  auto* label = Named(new QLabel(parent), name);
  label->setText(ToQt(caption));
  return label;
}

QComboBox* Combo(const char* name, const QStringList& items, QWidget* parent) {
  auto* combo = Named(new QComboBox(parent), name);
  combo->addItems(items);
  return combo;
}

// A label and its control side by side.
void AddRow(QFormLayout* form, const char* labelName, std::string_view caption, QWidget* control) {
  form->addRow(Label(labelName, caption, control->parentWidget()), control);
}

// The blocker lasts only while set runs and then restores the widget's former blocking state.
void BlockedSet(QWidget* w, const std::function<void()>& set) {
  const QSignalBlocker block(w);
  set();
}

}  // namespace

ChipSettingForm::ChipSettingForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ChipSetting"));
  auto* layout = new QVBoxLayout(this);
  BuildChipGroup();
  BuildPages();
  // Looked up by name because BuildChipGroup does not return the group it makes.
  layout->addWidget(findChild<QGroupBox*>(QStringLiteral("GroupBoxChip")));
  layout->addWidget(pages_, 1);
  BindAll();
}

template <class W>
W* ChipSettingForm::Control(const char* name) const {
  // findChild searches all descendants and gives null when no widget of that type has the name.
  return findChild<W*>(QString::fromLatin1(name));
}

void ChipSettingForm::BuildChipGroup() {
  auto* group = Named(new QGroupBox(this), "GroupBoxChip");
  group->setTitle(QStringLiteral("芯片设置"));
  auto* grid = new QGridLayout(group);

  auto* name = Named(new QLineEdit(group), "MCUNameEdit");
  name->setReadOnly(true);
  auto* dev = Named(new QPushButton(group), "DevButton");
  dev->setText(QStringLiteral("..."));
  connect(dev, &QPushButton::clicked, this, &ChipSettingForm::DevButtonClicked);
  auto* cfg = Named(new QPushButton(group), "ButtonCfg");
  cfg->setText(QStringLiteral("芯片配置设置"));
  connect(cfg, &QPushButton::clicked, this, &ChipSettingForm::ButtonCfgClicked);

  // A default page only supplies the interface captions shown before the first ShowPage, which
  // replaces them.
  const ChipSettingPage defaults;
  auto* pif = new RadioGroup(QStringLiteral("RadioGroupPIF"), QStringLiteral("接口选择"), Items(defaults.RadioGroupPIFItems), group);
  auto* vol = new RadioGroup(QStringLiteral("GroupBoxVol"), QStringLiteral("Voltage"), Items(kVoltageItems), group);

  grid->addWidget(Label("LabelMCU", "目标MCU：", group), 0, 0);
  grid->addWidget(name, 0, 1);
  grid->addWidget(dev, 0, 2);
  grid->addWidget(pif, 1, 0, 1, 2);
  grid->addWidget(vol, 1, 2);
  grid->addWidget(Label("LabelRxClk", "选择时钟频率：", group), 2, 0);
  grid->addWidget(Combo("ComBoxRxCLK", Items(kClockItems), group), 2, 1, 1, 2);
  grid->addWidget(Label("LabelCPUF", "选择CPU频率：", group), 3, 0);
  grid->addWidget(Combo("ComBoxCPU", Items(kCpuItems), group), 3, 1, 1, 2);
  grid->addWidget(cfg, 4, 0);
  grid->addWidget(Named(new QLabel(group), "LabelChipInfo"), 4, 1, 1, 2);
}

void ChipSettingForm::BuildPages() {
  pages_ = Named(new QTabWidget(this), "PageControlPrg");

  auto* area = Named(new QWidget(pages_), "TabSheetArea");
  auto* areaLayout = new QVBoxLayout(area);
  for (const auto& [n, caption] : std::initializer_list<std::pair<const char*, std::string_view>>{
           {"ChkBoxCrcEN", "Use CRC Sum"},
           {"ChkBoxEpEr", "擦除Data Flash"},
           {"ChkBoxEePg", "烧写Data Flash"},
           {"ChkBoxErsExF", "擦除扩展Flash"},
           {"ChkBoxPrgExF", "烧写扩展Flash"},
           {"ChkBoxErsCFG", "擦除芯片配置"},
           {"ChkBoxDFxSKP", "数据不填充"}}) {
    areaLayout->addWidget(Check(n, caption, area));
  }
  // ChkBoxErsCFG exists only because the loop above created it.
  Control<QCheckBox>("ChkBoxErsCFG")->setToolTip(QStringLiteral("注：芯片所有数据区必须全部擦除方可擦除芯片配置"));
  auto* panel = Named(new QWidget(area), "PanelRAxDLP");
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(Check("ChkBoxDPL", "加密芯片（禁止读）", panel));
  areaLayout->addWidget(panel);
  areaLayout->addWidget(new RadioGroup(QStringLiteral("RadioGrpDFB"), QStringLiteral("Data Flash空白数据"), Items(kBlankItems), area));
  areaLayout->addStretch(1);
  pages_->addTab(area, QStringLiteral("编程选项"));

  auto* sn = Named(new QWidget(pages_), "TabSheetSN");
  auto* snForm = new QFormLayout(sn);
  snForm->addRow(Check("CheckBoxSN", "添加序列号", sn));
  AddRow(snForm, "LabelSN", "起始序列号：", Named(new QLineEdit(sn), "SNEdit"));
  AddRow(snForm, "LabelGain", " 增 量 控 制：", Named(new QLineEdit(sn), "GainEdit"));
  AddRow(snForm, "LabelAddr", " 起 始 地 址：", Named(new QLineEdit(sn), "AddrEdit"));
  snForm->addRow(Check("OnLineSN_Chk", "允许联机序列号", sn));
  // Hidden yet still bound in BindAll, so ShowPage keeps it in step with its field.
  auto* snl = Check("CheckBoxSNL", "4字节长度", sn);
  snl->hide();
  snForm->addRow(snl);
  pages_->addTab(sn, QStringLiteral("序列号"));

  auto* alone = Named(new QWidget(pages_), "TabSheetAlone");
  auto* aloneForm = new QFormLayout(alone);
  aloneForm->addRow(Check("EnAutoProg", "自动检测芯片并启动编程", alone));
  AddRow(aloneForm, "LabelInTim", "芯片放入稳定时间(ms)：", Named(new QSpinBox(alone), "SpEditInTim"));
  AddRow(aloneForm, "LabelOfTim", "芯片拿开确定时间(ms)：", Named(new QSpinBox(alone), "SpEditOfTim"));
  aloneForm->addRow(Check("CheckBoxCtrl", "限制烧写总数量", alone));
  AddRow(aloneForm, "LabelNum", "数量：", Named(new QSpinBox(alone), "SpinEditNum"));
  pages_->addTab(alone, QStringLiteral("脱机设置"));

  auto* signal = Named(new QWidget(pages_), "TabSheetSignal");
  auto* signalForm = new QFormLayout(signal);
  signalForm->addRow(Check("ChkBoxVDD", "编程完成后关闭电源输出。", signal));
  signalForm->addRow(new RadioGroup(QStringLiteral("RadioGrpRST"), QStringLiteral("复位信号（RESET）"), Items(kResetItems), signal));
  AddRow(signalForm, "LabelVddTim", "上电稳定时间(ms)：", Named(new QSpinBox(signal), "SpinEditVddTim"));
  AddRow(signalForm, "LabelPDWTim", "掉电稳定时间(ms)：", Named(new QSpinBox(signal), "SpinEditPDWTim"));
  // Hidden and left out of the form's labels; BindAll binds it with its own range of 3 to 100.
  auto* rst = Named(new QSpinBox(signal), "SpinEditRstTim");
  rst->hide();
  signalForm->addRow(rst);
  signalForm->addRow(Check("ChkBoxRSTV", "复位输出反转", signal));
  pages_->addTab(signal, QStringLiteral("信号输出控制"));
}

void ChipSettingForm::BindAll() {
  // Names from PageControls that match no widget are skipped, unlike the fixed tables below, whose
  // lookups are used unchecked.
  for (const PageControl& c : PageControls()) {
    QWidget* w = findChild<QWidget*>(ToQt(c.name));
    if (w != nullptr) Bind(w, c.field, c.min, c.max);
  }
  // A check box ignores min and max, hence the zeros.
  Bind(Control<QCheckBox>("CheckBoxSNL"), &P::CheckBoxSNL, 0, 0);
  Bind(Control<QSpinBox>("SpinEditRstTim"), &P::SpinEditRstTim, 3, 100);
  for (const SpinStep& s : kSpinSteps) Control<QSpinBox>(s.name)->setSingleStep(s.step);
  interfaces_ = Control<RadioGroup>("RadioGroupPIF");
  chipName_ = Control<QLineEdit>("MCUNameEdit");
  chipInfo_ = Control<QLabel>("LabelChipInfo");
  readProtection_ = Control<QWidget>("PanelRAxDLP");
  // These pointer lists let ShowPage reach each control directly instead of searching by name on
  // every call.
  for (const FamilyState& s : kFamilyStates) familyWidgets_.emplace_back(Control<QWidget>(s.name), s.state);
  for (const EnabledBy& e : kEnabledBy) enabledBy_.emplace_back(Control<QWidget>(e.name), e.by);
  for (const EditLength& e : kEditLengths) {
    auto* edit = Control<QLineEdit>(e.name);
    // The validator is a child of its edit and goes with it.
    edit->setValidator(new TypedLengthLimit(e.length, edit));
  }
}

// The field must hold the member-pointer type that matches the widget kind: bool for a check box,
// int for spin, combo and radio group, string for a line edit. A widget of any other kind gets no
// binding and no handler.
void ChipSettingForm::Bind(QWidget* widget, Field field, int min, int max) {
  const QString name = widget->objectName();
  const auto edited = [this, name] { emit Edited(name); };
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    const auto f = std::get<bool P::*>(field);
    // clicked comes only from the operator, never from setChecked, so ShowPage's own changes never
    // reach this handler.
    connect(box, &QCheckBox::clicked, this, [this, f, edited](bool on) {
      // Until Attach gives a page, operator edits are dropped and Edited is not raised.
      if (page_ == nullptr) return;
      page_->*f = on;
      edited();
    });
    bindings_.push_back({box, [box, f](P& p) {
                           if (box->isChecked() != p.*f) BlockedSet(box, [&] { box->setChecked(p.*f); });
                         }});
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    const auto f = std::get<int P::*>(field);
    spin->setRange(min, max);
    // valueChanged fires for setValue too, which is why the show function below blocks signals
    // around it.
    connect(spin, &QSpinBox::valueChanged, this, [this, f, edited](int v) {
      if (page_ == nullptr) return;
      page_->*f = v;
      edited();
    });
    bindings_.push_back({spin, [spin, f](P& p) {
                           // With a range of 3 to 100, a stored 0 becomes 3 here before the box
                           // shows it.
                           p.*f = std::clamp(p.*f, spin->minimum(), spin->maximum());
                           if (spin->value() != p.*f) BlockedSet(spin, [&] { spin->setValue(p.*f); });
                         }});
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    const auto f = std::get<int P::*>(field);
    // activated comes only from an operator choice, not from setCurrentIndex.
    connect(combo, &QComboBox::activated, this, [this, f, edited](int index) {
      if (page_ == nullptr) return;
      page_->*f = index;
      edited();
    });
    bindings_.push_back({combo, [combo, f](P& p) {
                           // An out-of-range value shows no selection and leaves the struct as it
                           // is: with 3 items, a stored 5 gives index -1.
                           const int index = p.*f >= 0 && p.*f < combo->count() ? p.*f : -1;
                           if (combo->currentIndex() != index) BlockedSet(combo, [&] { combo->setCurrentIndex(index); });
                         }});
  } else if (auto* group = qobject_cast<RadioGroup*>(widget)) {
    const auto f = std::get<int P::*>(field);
    connect(group, &RadioGroup::Clicked, this, [this, f, edited](int index) {
      if (page_ == nullptr) return;
      page_->*f = index;
      edited();
    });
    bindings_.push_back({group, [group, f](P& p) { group->SetItemIndex(p.*f); }});
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    const auto f = std::get<std::string P::*>(field);
    // textEdited comes only from typing, never from setText.
    connect(edit, &QLineEdit::textEdited, this, [this, f, edited](const QString& text) {
      if (page_ == nullptr) return;
      page_->*f = text.toStdString();
      edited();
    });
    bindings_.push_back({edit, [edit, f](P& p) {
                           const QString text = ToQt(p.*f);
                           // Setting the same text again would move the operator's cursor.
                           if (edit->text() != text) BlockedSet(edit, [&] { edit->setText(text); });
                         }});
  }
}

void ChipSettingForm::ShowPage(ChipSettingPage& page, const ChipWindowState& window) {
  // The interface items first: the index refers to them.
  interfaces_->SetItems(Items(page.RadioGroupPIFItems));
  for (const Binding& b : bindings_) b.show(page);

  // The name edit is rewritten only when its text differs, as with the bound edits.
  if (chipName_->text() != ToQt(page.MCUNameEdit)) chipName_->setText(ToQt(page.MCUNameEdit));
  chipInfo_->setText(ToQt(window.LabelChipInfo));
  readProtection_->setVisible(page.PanelRAxDLPVisible);
  for (const auto& [w, state] : familyWidgets_) {
    w->setVisible((window.*state).Visible);
    w->setEnabled((window.*state).Enabled);
  }
  // Checked after the bindings, so these states come from the struct values the bindings have just
  // shown and clamped.
  for (const auto& [w, by] : enabledBy_) w->setEnabled(page.*by);
}

}  // namespace ravel::gui
