/*
 * Builds the operator's main window and routes every operator action, timer tick and posted piece
 * of work into the gang programmer engine. The constructor builds the widgets, toolbar and menus
 * first, then the console over those widgets, then the dispatcher, clock, port factory and
 * GangProgrammer, because each later piece uses the earlier ones. Menu, toolbar and timer actions
 * run through Entry, and posted work runs through RunPosted. Both show any exception as an error
 * box and end with Refresh. Refresh copies the engine's window state back into the widgets: the
 * chip page, the family-dependent actions and tabs, the hex views and the unit checkboxes.
 * Start-up runs once, queued after the first show.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/project.h"
#include "base/format.h"
#include "base/message_line.h"
#include "base/system_clock.h"
#include "gui/about_form.h"
#include "gui/chip_select_form.h"
#include "gui/chip_setting_form.h"
#include "gui/config_dialogs.h"
#include "gui/form_ofs_addr.h"
#include "gui/form_psnx_prg.h"
#include "gui/form_widgets.h"
#include "gui/hex_view_model.h"
#include "gui/key_preview.h"
#include "gui/log_cfg_form.h"
#include "gui/qt_seams.h"
#include "gui/set_address_form.h"
#include "gui/unit_gauge.h"
#include "job/chip_catalogue.h"
#include "link/serial_port.h"
#include "ops/chip_setting_printout.h"

namespace ravel::gui {
namespace {

// Timer1 drives engine().Timer1Tick every 30 ms while setup_.runTimers is set. Timer2 drives
// Timer2Tick every 100 ms once the engine enables it.
constexpr int kTimer1Ms = 30;
constexpr int kTimer2Ms = 100;
constexpr const char* kWindowTitle = "Ravel300RX Programmer Wizard";

// ViewPage's pages in order.
enum ViewPageIndex : int { kChipSettingPage, kMainFlashPage, kExtPage, kDataFlashPage };
// PageControlPrg's page shown at start-up ("信号输出控制").
constexpr int kStartupPrgPage = 3;

// The writers of the save dialog's filters 1..3.
constexpr SaveFormat kSaveFormats[] = {SaveFormat::Bin, SaveFormat::Hex, SaveFormat::Mot};

// Runs posted work (received data, line errors, hang-ups) through the window's entry.
class PostedWork final : public Dispatcher {
 public:
  // Wraps each posted function so it runs through run_, which the window sets to RunPosted.
  // Received data and line errors therefore get the same error box and Refresh as menu commands.
  PostedWork(QObject* context, std::function<void(const std::function<void()>&)> run)
      : inner_(context), run_(std::move(run)) {}
  void post(std::function<void()> fn) override {
    // run_ is captured by copy, so each queued closure carries its own copy of the entry function.
    inner_.post([run = run_, fn = std::move(fn)] { run(fn); });
  }

 private:
  // inner_ does the actual posting, with context as the receiving object.
  QtDispatcher inner_;
  const std::function<void(const std::function<void()>&)> run_;
};

// Menu items and pop-up commands whose visibility follows the chip family.
struct FamilyAction {
  const char* name;
  // A member pointer into ChipWindowState. ShowFamilyActions reads its Visible and Enabled flags.
  WidgetState ChipWindowState::*state;
};
// Each name must match an action's object name set in BuildMenus, because BuildMenus fetches the
// actions with findChild. For example, LoadDataFlash1 is a File menu item, and LoadBootFlash1 is
// one of the Ext view's pop-up commands.
constexpr FamilyAction kFamilyActions[] = {
    {"LoadDataFlash1", &ChipWindowState::LoadDataFlash1},
    {"SaveDataFlash1", &ChipWindowState::SaveDataFlash1},
    {"ReadDataFlash1", &ChipWindowState::ReadDataFlash1},
    {"WriteDataMem1", &ChipWindowState::WriteDataMem1},
    {"DataFlashVerif1", &ChipWindowState::DataFlashVerif1},
    {"LoadBootFlash1", &ChipWindowState::LoadBootFlash1},
    {"SavBootFlash1", &ChipWindowState::SavBootFlash1},
    {"LoadOptionDataFile1", &ChipWindowState::LoadOptionDataFile1},
    {"SaveOptionDatatoFile1", &ChipWindowState::SaveOptionDatatoFile1},
    {"ReadAddressMemory1", &ChipWindowState::ReadAddressMemory1},
    {"SHowChipConfigSetting1", &ChipWindowState::SHowChipConfigSetting1},
    {"DynatiCodePrg", &ChipWindowState::DynatiCodePrg},
};
// Like FamilyAction, but for items whose caption also follows the family. Their Enabled flag is
// never applied.
struct FamilyCaption {
  const char* name;
  CaptionedState ChipWindowState::*state;
};
constexpr FamilyCaption kFamilyCaptions[] = {
    {"ExtFlashProgram1", &ChipWindowState::ExtFlashProgram1},
    {"ExtFlashVerify1", &ChipWindowState::ExtFlashVerify1},
    {"ReadExtFlash1", &ChipWindowState::ReadExtFlash1},
    {"WriteConfigOptionData1", &ChipWindowState::WriteConfigOptionData1},
    {"ReadConfigOptionData1", &ChipWindowState::ReadConfigOptionData1},
};
// A tab index into viewPage_, following ViewPageIndex; that tab's visibility and caption follow
// the family. The Chip Setting tab is not listed.
struct FamilyPage {
  int index;
  CaptionedState ChipWindowState::*state;
};
constexpr FamilyPage kFamilyPages[] = {{kMainFlashPage, &ChipWindowState::MainFlash},
                                       {kExtPage, &ChipWindowState::TabSheetEF},
                                       {kDataFlashPage, &ChipWindowState::TDataFlash}};

// What an operator edit of the page runs besides storing its value.
struct EditHandler {
  const char* control;
  void (*run)(AppCore&);
};
// PageEdited runs every entry whose control equals the edited control's name exactly. A control
// that is not listed runs nothing extra.
const EditHandler kEditHandlers[] = {
    {"RadioGroupPIF", [](AppCore& app) { RadioGroupPIFClick(app.job, app.page); }},
    {"ComBoxRxCLK", [](AppCore& app) { ComBoxRxCLKChange(app.page); }},
    {"ChkBoxCrcEN", [](AppCore& app) { FollowCrcChoice(app); }},
};

}  // namespace

TSKxGenRXFrm::TSKxGenRXFrm(WindowSetup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("TSKxGenRXFrm"));
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  BuildWidgets();
  BuildToolBar();
  BuildMenus();

  // ConsoleWidgets takes the memo, gauges, gauge rows, info panel and status panels built above,
  // so BuildWidgets must come first.
  console_ = std::make_unique<QtConsole>(ConsoleWidgets{memo_, gauges_, gaugeRows_, infoPanel_, statusPanels_, this});

  // This is made before the port factory and gang_, because the default factory hands *dispatcher_
  // to each port.
  dispatcher_ = std::make_unique<PostedWork>(this, [this](const std::function<void()>& work) { RunPosted(work); });
  Clock* clock = setup_.clock;
  // Without an injected clock, the window owns a SystemClock whose delayed calls are single-shot
  // timers with this window as context. The timers are dropped if the window is gone, and
  // otherwise their calls run through RunPosted.
  if (clock == nullptr) {
    ownedClock_ = std::make_unique<SystemClock>([this](int ms, std::function<void()> fn) {
      QTimer::singleShot(ms, this, [this, fn = std::move(fn)] { RunPosted(fn); });
    });
    clock = ownedClock_.get();
  }
  Engine::PortFactory makePort = setup_.makePort;
  // The default factory makes one TComm per unit, ignores the unit index, sets it up with
  // UnitPortProperties and has it post through dispatcher_.
  if (!makePort) {
    makePort = [this](UnitIndex) {
      auto port = std::make_unique<TComm>(*dispatcher_);
      port->SetProperties(UnitPortProperties());
      return port;
    };
  }
  gang_ = std::make_unique<GangProgrammer>(*console_, *clock, makePort, setup_.appDir, setup_.deviceTree);
  // The chip page is attached only once gang_ exists. Refresh likewise does nothing until then.
  chipForm_->Attach(app().page);
  WireNotices();

  // These are the dialogs that the load, address-read and chip-selection paths ask through. All
  // are parented to this window.
  prompts.file = [this](const FileDialogRequest& request) { return ShowFileDialog(this, request); };
  prompts.binOffset = MakeBinOffsetPrompt(this);
  prompts.readAddress = MakeAddressPrompt(this);
  prompts.chooseChip = [this](AppCore& a) { (void)ShowChipSelectDialog(this, a); };
  // setup's own start-up lines come first, followed by those of the production line.
  engine().startupLines = setup_.startupLines;
  line_ = std::make_unique<ProductionLine>(*gang_, *dispatcher_, setup_.appDir);
  for (const std::string& line : line_->StartupLines()) engine().startupLines.push_back(line);
  // Space and Enter in this window start Auto through Entry, so a press while Auto is still
  // running is dropped.
  keyPreview_ = new KeyPreview(this, [this] { KeyPreviewAuto(); });

  timer1_ = new QTimer(this);
  timer1_->setInterval(kTimer1Ms);
  connect(timer1_, &QTimer::timeout, this, &TSKxGenRXFrm::Timer1Timer);
  timer2_ = new QTimer(this);
  timer2_->setInterval(kTimer2Ms);
  connect(timer2_, &QTimer::timeout, this, &TSKxGenRXFrm::Timer2Timer);
  // Timer2 is not started here. StartUp starts it if the engine's window state enables it.
  if (setup_.runTimers) timer1_->start();
  // The first sync of the widgets from the engine happens here, before the window is shown.
  Refresh();
}

TSKxGenRXFrm::~TSKxGenRXFrm() = default;

// Left side: the hex-view tabs. Right side: port choice, info panel, memo and unit gauges.
// BuildMenus later finds DataView and ExDFView by the view names passed here.
void TSKxGenRXFrm::BuildWidgets() {
  auto* central = new QWidget(this);
  auto* split = new QSplitter(Qt::Horizontal, central);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(split);

  viewPage_ = new QTabWidget(split);
  viewPage_->setObjectName(QStringLiteral("ViewPage"));
  // Chip Setting is added first so that it is tab 0, matching kChipSettingPage. The three views
  // below follow as tabs 1 to 3 in ViewPageIndex order.
  chipForm_ = new ChipSettingForm(viewPage_);
  connect(chipForm_, &ChipSettingForm::Edited, this, &TSKxGenRXFrm::PageEdited);
  connect(chipForm_, &ChipSettingForm::DevButtonClicked, this, [this] { Entry(&TSKxGenRXFrm::DevButtonClick); });
  connect(chipForm_, &ChipSettingForm::ButtonCfgClicked, this, [this] { Entry(&TSKxGenRXFrm::ButtonCfgClick); });
  viewPage_->addTab(chipForm_, QStringLiteral("Chip Setting"));
  const struct {
    const char* page;
    const char* view;
    const char* caption;
    HexViewModel** model;
  } views[] = {{"MainFlash", "HexViewer", "Program Flash", &mainModel_},
               {"TabSheetEF", "ExDFView", "Ext. Data", &extModel_},
               {"TDataFlash", "DataView", "Data Flash", &dataModel_}};
  // Each pass writes its new model into the member the entry points at, so mainModel_, extModel_
  // and dataModel_ are set only once this loop has run.
  for (const auto& v : views) {
    auto* page = new QWidget(viewPage_);
    page->setObjectName(QString::fromLatin1(v.page));
    *v.model = new HexViewModel(this);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(MakeHexView(*v.model, v.view, page));
    viewPage_->addTab(page, QString::fromLatin1(v.caption));
  }

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(2, 0, 0, 0);
  rightLayout->setSpacing(2);
  auto* ports = new QHBoxLayout;
  comboBoxCOM_ = new QComboBox(right);
  comboBoxCOM_->setObjectName(QStringLiteral("ComboBoxCOM"));
  comboBoxCOM_->setPlaceholderText(QStringLiteral("请选择通讯口......"));
  // Index -1 leaves no item chosen, so the placeholder shows until ShowPortList fills the list.
  comboBoxCOM_->setCurrentIndex(-1);
  auto* findDev = new QPushButton(QStringLiteral("查找并连接设备"), right);
  findDev->setObjectName(QStringLiteral("BitBtnFindDev"));
  connect(findDev, &QPushButton::clicked, this, [this] { Entry(&TSKxGenRXFrm::BitBtnFindDevClick); });
  ports->addWidget(comboBoxCOM_, 1);
  ports->addWidget(findDev);
  rightLayout->addLayout(ports);

  infoPanel_ = new QLabel(QStringLiteral("Device = ??????"), right);
  infoPanel_->setObjectName(QStringLiteral("InfoPanel"));
  infoPanel_->setFrameShape(QFrame::Panel);
  infoPanel_->setFrameShadow(QFrame::Sunken);
  rightLayout->addWidget(infoPanel_);

  memo_ = new QPlainTextEdit(right);
  memo_->setObjectName(QStringLiteral("InfoMemo"));
  memo_->setReadOnly(true);
  // Older lines drop off once the memo holds kMemoLinesShown blocks.
  memo_->setMaximumBlockCount(kMemoLinesShown);
  // The memo's right-click menu lists the memo's own actions, which here is Clear Information.
  memo_->setContextMenuPolicy(Qt::ActionsContextMenu);
  MakeAction("ClearInformation1", "Clear Information", memo_, &TSKxGenRXFrm::ClearInformation1Click);
  rightLayout->addWidget(memo_, 1);

  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    // Captions and object names count from 1: unit index 0 becomes C1, GaugeRow1, ChkBoxUnit1 and
    // ProgBarX1.
    const int n = static_cast<int>(i) + 1;
    auto* row = new QWidget(right);
    row->setObjectName(QStringLiteral("GaugeRow%1").arg(n));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* enable = new QCheckBox(QStringLiteral("C%1").arg(n), row);
    enable->setObjectName(QStringLiteral("ChkBoxUnit%1").arg(n));
    // The box is checked at start only until the constructor's Refresh copies the engine's state
    // into it.
    enable->setChecked(true);
    // The click only asks the engine. Refresh then sets every checkbox from engine().UnitEnabled,
    // so the box ends up showing what the engine holds.
    connect(enable, &QCheckBox::clicked, this, [this, i](bool on) {
      engine().SetUnitEnabled(UnitIndex(i), on);
      Refresh();
    });
    auto* gauge = new UnitGauge(row);
    gauge->setObjectName(QStringLiteral("ProgBarX%1").arg(n));
    gauge->setFixedHeight(17);
    rowLayout->addWidget(enable);
    rowLayout->addWidget(gauge, 1);
    rightLayout->addWidget(row);
    gaugeRows_[i] = row;
    gauges_[i] = gauge;
    unitEnables_[i] = enable;
  }
  // The left side takes three parts of any extra width to the right side's two.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  setCentralWidget(central);

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBarX"));
  const struct {
    const char* caption;
    int width;
  } panels[] = {{"文件校验和：", 160}, {"芯片校验和：", 160}, {"", 120}};
  // panels supplies the caption and minimum width for slot i. Only the last slot gets stretch 1
  // and fills the rest of the bar.
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* label = new QLabel(QString::fromUtf8(panels[i].caption), bar);
    label->setObjectName(QStringLiteral("StatusBarX%1").arg(i));
    label->setMinimumWidth(panels[i].width);
    bar->addWidget(label, i + 1 == statusPanels_.size() ? 1 : 0);
    statusPanels_[i] = label;
  }
  resize(1024, 640);
}

// Adds the action to owner, so it appears in that toolbar, menu, menu bar or widget pop-up. Its
// trigger is routed through Entry with the given handler.
QAction* TSKxGenRXFrm::MakeAction(const char* name, const char* caption, QWidget* owner, Handler handler) {
  auto* action = new QAction(QString::fromUtf8(caption), owner);
  action->setObjectName(QString::fromLatin1(name));
  owner->addAction(action);
  connect(action, &QAction::triggered, this, [this, handler] { Entry(handler); });
  return action;
}

void TSKxGenRXFrm::BuildToolBar() {
  struct Button {
    const char* name;
    const char* caption;
    const char* hint;
    bool shown;
    bool batchHidden;
    Handler handler;
  };
  // shown is the initial visibility; Auto and Write Config start hidden. Buttons marked
  // batchHidden are also hidden while the engine is in batch mode.
  const Button buttons[] = {
      {"SpdBtnExit", "退出", "Exit Application", true, false, &TSKxGenRXFrm::SpdBtnExitClick},
      {"FileOpenBtn", "&首次加载", "加载第一个文件或单个数据文件", true, true, &TSKxGenRXFrm::FileOpenBtnClick},
      {"SpdBtnLodMore", "&加载更多", "加载第二个文件或更多的文件", true, true, &TSKxGenRXFrm::SpdBtnLodMoreClick},
      {"SpdBtnOpenPrj", "打开工程", "Load Object File", true, false, &TSKxGenRXFrm::LoadProjectFile1Click},
      {"SpdBtnDownLoad", "下载", "下载目标程序到编程器的FLASH中", true, false, &TSKxGenRXFrm::SpdBtnDownLoadClick},
      {"SpdBtnAuto", "自动", "自动完成擦除等一系列操作", false, true, &TSKxGenRXFrm::SpdBtnAutoClick},
      {"SpdBtnBlankChk", "查空", "目标MCU Flash查空", true, true, &TSKxGenRXFrm::SpdBtnBlankChkClick},
      {"SpdBtnErase", "擦除", "在线擦除目标MCU Flash", true, true, &TSKxGenRXFrm::SpdBtnEraseClick},
      {"SpdBtnProg", "编程", "对目标MCU进行代码的烧写", true, true, &TSKxGenRXFrm::SpdBtnProgClick},
      {"SpdBtnVerify", "校验.", "目标MCU编程结果校验", true, true, &TSKxGenRXFrm::SpdBtnVerifyClick},
      {"SpdBtnWrCfg", "写配置", "", false, false, &TSKxGenRXFrm::WriteConfigOptionData1Click},
      {"SpdBtnStop", "停止", "停止所有单元的操作 (Esc)", true, false, &TSKxGenRXFrm::SpdBtnStopClick},
  };
  toolBar_ = addToolBar(QStringLiteral("ToolBar"));
  toolBar_->setObjectName(QStringLiteral("ToolBar1"));
  toolBar_->setMovable(false);
  for (const Button& b : buttons) {
    QAction* a = MakeAction(b.name, b.caption, toolBar_, b.handler);
    a->setToolTip(QString::fromUtf8(b.hint));
    a->setStatusTip(QString::fromUtf8(b.hint));
    a->setVisible(b.shown);
    // The pair keeps the button's normal visibility, so when batch mode ends ShowBatchMode hides
    // Auto again rather than showing it.
    if (b.batchHidden) batchButtons_.emplace_back(a, b.shown);
  }
  // Esc stops all units from anywhere in the window.
  findChild<QAction*>(QStringLiteral("SpdBtnStop"))->setShortcut(Qt::Key_Escape);
}

void TSKxGenRXFrm::BuildMenus() {
  struct Item {
    const char* name;  // nullptr: a separator
    const char* caption;
    // A key of 0 means the item gets no shortcut.
    int key;
    bool shown;
    Handler handler;
  };
  struct Menu {
    const char* name;
    const char* caption;
    std::vector<Item> items;
  };
  const Menu menus[] = {
      {"File1",
       "&File",
       {{"FileOpen1", "Load Mian Flash form File", Qt::Key_F3, true, &TSKxGenRXFrm::FileOpenBtnClick},
        {"FileSave1", "Save Main Flash to  File", Qt::Key_F2, true, &TSKxGenRXFrm::FileSaveBtnClick},
        {"LoadDataFlash1", "Load Data Flash Form File", 0, false, &TSKxGenRXFrm::LoadE2xDataFile1Click},
        {"SaveDataFlash1", "Save Data Flash to File", 0, false, &TSKxGenRXFrm::SaveE2xDatatoFile1Click},
        {nullptr, nullptr, 0, true, nullptr},
        {"LoadProjectFile1", "Open Project File", 0, true, &TSKxGenRXFrm::LoadProjectFile1Click},
        {"SavetoProject1", "Save as Project File", 0, true, &TSKxGenRXFrm::SavetoProject1Click},
        {nullptr, nullptr, 0, true, nullptr},
        {"SHowChipConfigSetting1", "Show Chip Config Setting", 0, true, &TSKxGenRXFrm::SHowChipConfigSetting1Click},
        {"ConfigLogFile1", "Config Log File", 0, true, &TSKxGenRXFrm::ConfigLogFile1Click},
        {nullptr, nullptr, 0, true, nullptr},
        {"Exit1", "E&xit", 0, true, &TSKxGenRXFrm::SpdBtnExitClick}}},
      {"Command1",
       "&Command",
       {{"Downloading1", "&Downloading", Qt::Key_F4, true, &TSKxGenRXFrm::SpdBtnDownLoadClick},
        {"AutoProgram1", "&Auto-Program", Qt::Key_F5, false, &TSKxGenRXFrm::SpdBtnAutoClick},
        {"ChipBlankCheck1", "Chip &Blank Check", Qt::Key_F7, true, &TSKxGenRXFrm::SpdBtnBlankChkClick},
        {"ChipErase1", "Chip &Erase", Qt::Key_F8, true, &TSKxGenRXFrm::SpdBtnEraseClick},
        {"ChipProgram1", "Chip &Program", Qt::Key_F9, false, &TSKxGenRXFrm::SpdBtnProgClick},
        {"ChipVerify1", "Chip &Verify", Qt::Key_F10, true, &TSKxGenRXFrm::SpdBtnVerifyClick},
        {nullptr, nullptr, 0, true, nullptr},
        {"ExtFlashProgram1", "Ext. Flash Program", 0, true, &TSKxGenRXFrm::ExtFlashProgram1Click},
        {"WriteDataMem1", "Data Flash Program", 0, true, &TSKxGenRXFrm::WriteDataMem1Click},
        {"WriteConfigOptionData1", "Write Config/Option Data", 0, false, &TSKxGenRXFrm::WriteConfigOptionData1Click},
        {"ExtFlashVerify1", "Ext. Flash Verify", 0, true, &TSKxGenRXFrm::ExtFlashVerify1Click},
        {"DataFlashVerif1", "Data Flash Verify", 0, true, &TSKxGenRXFrm::DataFlashVerif1Click},
        {nullptr, nullptr, 0, true, nullptr},
        {"DoFirmwareUpgrade1", "Do Firmware Upgrade", 0, true, &TSKxGenRXFrm::DoFirmwareUpgrade1Click}}},
      {"Read1",
       "Read",
       {{"ReadChipCheckSum1", "Read Chip CheckSum", 0, true, &TSKxGenRXFrm::ReadChipCheckSum1Click},
        {"ReadMainFlash1", "Read Main Flash", 0, true, &TSKxGenRXFrm::ReadMainFlash1Click},
        {"ReadDataFlash1", "Read Data Flash", 0, true, &TSKxGenRXFrm::ReadE2xDataMemory1Click},
        {"ReadExtFlash1", "Read Ext. Flash", 0, true, &TSKxGenRXFrm::ReadExtFlash1Click},
        {"ReadConfigOptionData1", "Read Config/Option Data", 0, true, &TSKxGenRXFrm::ReadConfigOptionData1Click},
        {"ReadSpecificMemory1", "Read Specific Chip Memory", 0, true, &TSKxGenRXFrm::ReadSpecificMemory1Click},
        {"ReadAddressMemory1", "Read Address Memory", 0, true, &TSKxGenRXFrm::ReadAddressMemory1Click}}},
  };
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  for (const Menu& m : menus) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(m.caption));
    menu->setObjectName(QString::fromLatin1(m.name));
    for (const Item& item : m.items) {
      if (item.name == nullptr) {
        menu->addSeparator();
        continue;
      }
      QAction* a = MakeAction(item.name, item.caption, menu, item.handler);
      if (item.key != 0) a->setShortcut(QKeySequence(item.key));
      a->setVisible(item.shown);
    }
  }
  // These two actions go straight onto the menu bar, so they sit between Read and Help.
  // DynatiCodePrg starts hidden, and ShowFamilyActions then governs it.
  QAction* dynamicCode = MakeAction("DynatiCodePrg", "动态码扫描烧写", bar, &TSKxGenRXFrm::DynatiCodePrgClick);
  dynamicCode->setVisible(false);
  MakeAction("StartOffLineProgram1", "Start Off-Line Program", bar, &TSKxGenRXFrm::StartOffLineProgram1Click);
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  MakeAction("About1", "About", help, &TSKxGenRXFrm::About1Click)->setShortcut(Qt::Key_F1);

  // These views are found by the object names given in BuildWidgets, which must therefore run
  // first.
  QWidget* dataView = findChild<QWidget*>(QStringLiteral("DataView"));
  dataView->setContextMenuPolicy(Qt::ActionsContextMenu);
  MakeAction("LoadE2xDataFile1", "Load Data Flash From File", dataView, &TSKxGenRXFrm::LoadE2xDataFile1Click);
  MakeAction("SaveE2xDatatoFile1", "Save Data Flash to File", dataView, &TSKxGenRXFrm::SaveE2xDatatoFile1Click);
  QWidget* extView = findChild<QWidget*>(QStringLiteral("ExDFView"));
  extView->setContextMenuPolicy(Qt::ActionsContextMenu);
  MakeAction("LoadBootFlash1", "Load Ext. Flash Form File", extView, &TSKxGenRXFrm::LoadBootFlash1Click);
  MakeAction("LoadOptionDataFile1", "Load Option Data File", extView, &TSKxGenRXFrm::LoadOptionDataFile1Click);
  MakeAction("SavBootFlash1", "Save Ext. Flash to File", extView, &TSKxGenRXFrm::SavBootFlash1Click);
  MakeAction("SaveOptionDatatoFile1", "Save Option Data to File", extView, &TSKxGenRXFrm::SaveOptionDatatoFile1Click);

  // Each listed name is paired with its action once here, so ShowFamilyActions does not search on
  // every Refresh.
  for (const FamilyAction& f : kFamilyActions)
    familyActions_.emplace_back(findChild<QAction*>(QString::fromLatin1(f.name)), f.state);
  for (const FamilyCaption& f : kFamilyCaptions)
    familyCaptions_.emplace_back(findChild<QAction*>(QString::fromLatin1(f.name)), f.state);
}

// Hooks the engine's notices to the window's view, row, close, port-list and batch-mode updates.
void TSKxGenRXFrm::WireNotices() {
  WindowNotices& n = engine().notices;
  n.ViewsChanged = [this] { BindViews(); };
  n.RowsChanged = [this](ImageArea area, std::size_t first, std::size_t last) { RowsChanged(area, first, last); };
  // Closing waits for the entry that asked for it to end.
  n.CloseRequested = [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); };
  n.PortListChanged = [this](const PortList& list) { ShowPortList(list); };
  n.BatchModeChanged = [this](bool batchMode) { ShowBatchMode(batchMode); };
}

// A handler already in running_ is not started again, for example when a nested dialog loop lets
// the same button or tick fire. Different handlers may still nest inside one another.
void TSKxGenRXFrm::Entry(Handler handler) {
  if (handler == nullptr) return;
  if (std::find(running_.begin(), running_.end(), handler) != running_.end()) return;
  running_.push_back(handler);
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    // An exception ends the handler with an error box. The handler still leaves running_ below, so
    // it can run again.
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
  running_.erase(std::find(running_.begin(), running_.end(), handler));
  // Every entry ends with Refresh, so the widgets catch up with whatever the handler changed.
  Refresh();
}

// Received data, line errors, hang-ups and deferred steps; each runs whole, in order.
void TSKxGenRXFrm::RunPosted(const std::function<void()>& work) {
  // Unlike Entry, there is no guard against the same work running while it is already in progress.
  try {
    work();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
  Refresh();
}

// The error text goes to the console's message box with a single OK button.
void TSKxGenRXFrm::ShowError(const char* text) {
  (void)console_->ShowMessageBox(MessageKind::Error, text, MessageButtons::Ok);
}

void TSKxGenRXFrm::Refresh() {
  if (!gang_) return;
  AppCore& a = app();
  chipForm_->ShowPage(a.page, a.window);
  ShowFamilyActions();
  KeepViewsBound();
  // Unit checkboxes are overwritten from the engine each time, which undoes any click the engine
  // did not take.
  for (std::size_t i = 0; i < kMaxUnits; ++i) unitEnables_[i]->setChecked(engine().UnitEnabled(UnitIndex(i)));
  // Refresh only stops Timer2, when the engine disables it. The sole place that starts Timer2 is
  // StartUp.
  if (timer2_->isActive() && !engine().window().Timer2Enabled) timer2_->stop();
}

void TSKxGenRXFrm::ShowFamilyActions() {
  const ChipWindowState& w = app().window;
  for (const auto& [action, state] : familyActions_) {
    // state is a member pointer, so each entry reads its own field of the current window state.
    action->setVisible((w.*state).Visible);
    action->setEnabled((w.*state).Enabled);
  }
  for (const auto& [action, state] : familyCaptions_) {
    action->setVisible((w.*state).Visible);
    // Captions, and below them tab texts, are set only when they differ, so an unchanged caption
    // triggers no update.
    if (action->text() != ToQt((w.*state).Caption)) action->setText(ToQt((w.*state).Caption));
  }
  for (const FamilyPage& p : kFamilyPages) {
    // Hides or shows tabs 1 to 3 according to the family flags.
    viewPage_->setTabVisible(p.index, (w.*p.state).Visible);
    if (viewPage_->tabText(p.index) != ToQt((w.*p.state).Caption)) viewPage_->setTabText(p.index, ToQt((w.*p.state).Caption));
  }
}

// The views are rebuilt whole: after a load, a project, a read-back.
void TSKxGenRXFrm::BindViews() {
  AppCore& a = app();
  const Job& job = a.job;
  // For an RA family the third tab shows the Option area; otherwise it shows Ext Flash. extArea_
  // remembers which one, for RowsChanged and KeepViewsBound.
  extArea_ = IsRaFamily(job.settings.ChipFamily) ? ImageArea::Option : ImageArea::ExtFlash;
  mainModel_->Bind(job.mainFlash.span(), a.mainView);
  dataModel_->Bind(job.dataFlash.span(), a.dataView);
  extModel_->Bind(extArea_ == ImageArea::Option ? job.option.span() : job.extFlash.span(), a.extView);
}

// After any other entry only a view whose area or range moved is rebuilt.
void TSKxGenRXFrm::KeepViewsBound() {
  AppCore& a = app();
  const Job& job = a.job;
  const ImageArea ext = IsRaFamily(job.settings.ChipFamily) ? ImageArea::Option : ImageArea::ExtFlash;
  // Rebinds all three views if the family switched the Ext tab's area, or if any model no longer
  // shows its area's span and view state. For example, choosing an RA chip swaps ExtFlash for
  // Option.
  if (ext != extArea_ || !mainModel_->Shows(job.mainFlash.span(), a.mainView) ||
      !dataModel_->Shows(job.dataFlash.span(), a.dataView) ||
      !extModel_->Shows(ext == ImageArea::Option ? job.option.span() : job.extFlash.span(), a.extView)) {
    BindViews();
  }
}

void TSKxGenRXFrm::RowsChanged(ImageArea area, std::size_t first, std::size_t last) {
  switch (area) {
    case ImageArea::Main:
      mainModel_->RefreshBytes(first, last);
      break;
    case ImageArea::DataFlash:
      dataModel_->RefreshBytes(first, last);
      break;
    case ImageArea::ExtFlash:
    case ImageArea::Option:
      // Ext Flash and Option share one model. Row changes in whichever area the tab is not showing
      // are ignored.
      if (area == extArea_) extModel_->RefreshBytes(first, last);
      break;
  }
}

void TSKxGenRXFrm::ShowPortList(const PortList& list) {
  // Blocks the combo box's signals while it is rebuilt.
  const QSignalBlocker block(comboBoxCOM_);
  comboBoxCOM_->clear();
  for (const std::string& item : list.Items) comboBoxCOM_->addItem(ToQt(item));
  comboBoxCOM_->setPlaceholderText(ToQt(list.Text));
  // findText gives -1 when list.Text is not one of the items, which leaves nothing chosen and
  // shows Text as the placeholder. Otherwise that item is chosen.
  comboBoxCOM_->setCurrentIndex(comboBoxCOM_->findText(ToQt(list.Text)));
}

void TSKxGenRXFrm::ShowBatchMode(bool batchMode) {
  // Batch mode hides every listed button. Outside batch mode each button gets back its initial
  // visibility, so SpdBtnAuto stays hidden.
  for (const auto& [action, shown] : batchButtons_) action->setVisible(shown && !batchMode);
}

void TSKxGenRXFrm::PageEdited(const QString& control) {
  const std::string name = control.toStdString();
  // Edits are not routed through Entry, so there is no re-entry guard here. Errors are still shown
  // the same way, and Refresh follows.
  try {
    for (const EditHandler& h : kEditHandlers) {
      if (name == h.control) h.run(app());
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
  Refresh();
}

void TSKxGenRXFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Start-up is posted only on the first show. Later show events do not start it again.
  if (startUpPosted_) return;
  startUpPosted_ = true;
  // Queued so that start-up runs once the show event has returned to the event loop, not inside
  // it.
  QMetaObject::invokeMethod(this, &TSKxGenRXFrm::FormShow, Qt::QueuedConnection);
}

void TSKxGenRXFrm::FormShow() {
  // Keeps StartUp to a single run even if FormShow is called again.
  if (startedUp_) return;
  startedUp_ = true;
  // Start-up runs as an entry, so its exceptions are shown and Refresh follows.
  Entry(&TSKxGenRXFrm::StartUp);
}

void TSKxGenRXFrm::StartUp() {
  viewPage_->setCurrentIndex(kChipSettingPage);
  chipForm_->pages()->setCurrentIndex(kStartupPrgPage);
  // The engine takes the command-line arguments before the project named on the command line is
  // opened.
  engine().FormShow(setup_.args);
  // Only a missing project file gets a message here. Any other outcome is left to LoadProject.
  if (!setup_.openProject.empty() && LoadProject(app(), setup_.openProject) == ProjectOutcome::NotFound)
    ShowMessageLine(app().console, app().clock, Format("File of \"%s\" is not Found!", setup_.openProject.string()));
  // The views are bound after the project is opened so that they show its images.
  BindViews();
  // Timer2 starts only when timers run at all and the engine's window state enables it.
  if (setup_.runTimers && engine().window().Timer2Enabled) timer2_->start();
}

void TSKxGenRXFrm::Timer1Timer() { Entry(&TSKxGenRXFrm::Timer1Tick); }
void TSKxGenRXFrm::Timer2Timer() { Entry(&TSKxGenRXFrm::Timer2Tick); }
void TSKxGenRXFrm::Timer1Tick() { engine().Timer1Tick(); }
void TSKxGenRXFrm::Timer2Tick() { engine().Timer2Tick(); }

void TSKxGenRXFrm::closeEvent(QCloseEvent* event) {
  // The timers stop before FormClose so that no tick reaches the engine while or after it closes.
  // The close is always accepted, whatever FormClose does.
  timer1_->stop();
  timer2_->stop();
  Entry(&TSKxGenRXFrm::FormCloseClick);
  event->accept();
}

void TSKxGenRXFrm::FormCloseClick() { engine().FormClose(); }

// Runs one Commands member through gang_->Run. The window does not use the returned result.
void TSKxGenRXFrm::RunCommand(CommandResult (Commands::*command)()) {
  (void)gang_->Run([command](Commands& c) { return (c.*command)(); });
}

std::optional<FileChoice> TSKxGenRXFrm::OpenObjectFile() {
  return prompts.file({QString(), kObjectFileFilter, kObjectFileFilterIndex, false});
}

void TSKxGenRXFrm::FileOpenBtnClick() {
  AppCore& a = app();
  // Without a chosen chip, FirstLoad is called with no file only so that it reports this. No
  // dialog opens.
  if (!a.job.ChipSelected) {
    (void)FirstLoad(a, std::nullopt);  // says that no chip is chosen
    return;
  }
  // ImageFree is checked both before and after the dialog, because timer ticks and posted work
  // keep running while the dialog is open.
  if (!gang_->ImageFree()) return;
  const auto chosen = OpenObjectFile();
  // A cancelled dialog still reaches FirstLoad, with no path.
  if (!gang_->ImageFree()) return;
  (void)FirstLoad(a, chosen ? std::optional(chosen->path) : std::nullopt, prompts.binOffset);
  BindViews();
}

void TSKxGenRXFrm::SpdBtnLodMoreClick() {
  const auto chosen = OpenObjectFile();
  // Unlike the first load, a cancel stops here, and ImageFree is checked only after the dialog.
  if (!chosen || !gang_->ImageFree()) return;
  (void)LoadMore(app(), chosen->path, prompts.binOffset);
  BindViews();
}

void TSKxGenRXFrm::LoadArea(ImageArea area) {
  const auto chosen = OpenObjectFile();
  if (!chosen || !gang_->ImageFree()) return;
  (void)LoadAreaFile(app(), area, chosen->path);
  BindViews();
}

void TSKxGenRXFrm::LoadE2xDataFile1Click() { LoadArea(ImageArea::DataFlash); }
void TSKxGenRXFrm::LoadBootFlash1Click() { LoadArea(ImageArea::ExtFlash); }
void TSKxGenRXFrm::LoadOptionDataFile1Click() { LoadArea(ImageArea::Option); }

// Without a loaded file a save does nothing; the chosen filter, not the name, picks the writer.
void TSKxGenRXFrm::SaveAreaFile(ImageArea area) {
  if (!app().job.FileLoaded) return;
  const auto chosen = prompts.file({QString(), kSaveFileFilter, 1, true});
  if (!chosen) return;
  // Filter index 1, 2 or 3 picks Bin, Hex or Mot. An out-of-range index is clamped, so 0 gives Bin
  // and 5 gives Mot.
  const int index = std::clamp(chosen->filterIndex, 1, static_cast<int>(std::size(kSaveFormats)));
  (void)SaveArea(app(), area, chosen->path, kSaveFormats[index - 1]);
}

void TSKxGenRXFrm::FileSaveBtnClick() { SaveAreaFile(ImageArea::Main); }
void TSKxGenRXFrm::SaveE2xDatatoFile1Click() { SaveAreaFile(ImageArea::DataFlash); }
void TSKxGenRXFrm::SavBootFlash1Click() { SaveAreaFile(ImageArea::ExtFlash); }
void TSKxGenRXFrm::SaveOptionDatatoFile1Click() { SaveAreaFile(ImageArea::Option); }

void TSKxGenRXFrm::LoadProjectFile1Click() {
  const auto chosen =
      prompts.file({QStringLiteral("Open Selkor200xx Project File"), kProjectFileFilter, 1, false});
  if (!chosen || !gang_->ImageFree()) return;
  (void)LoadProject(app(), chosen->path);
  BindViews();
}

void TSKxGenRXFrm::SavetoProject1Click() {
  AppCore& a = app();
  // With no chip or no file, SaveProject is called with an empty path, and no dialog opens.
  if (!a.job.ChipSelected || !a.job.FileLoaded) {
    (void)SaveProject(a, {});  // says what is missing
    return;
  }
  const auto chosen =
      prompts.file({QStringLiteral("Save to Selkor200xx Project File"), kProjectFileFilter, 1, true});
  // A cancel stops here. Otherwise the project also records how many units the link found.
  if (!chosen) return;
  (void)SaveProject(a, chosen->path, engine().link().FoundCount);
}

void TSKxGenRXFrm::SHowChipConfigSetting1Click() { PrintChipSetting(app().job, app().console); }
void TSKxGenRXFrm::SpdBtnExitClick() { engine().SpdBtnExitClick(); }
void TSKxGenRXFrm::SpdBtnDownLoadClick() { RunCommand(&Commands::Download); }
void TSKxGenRXFrm::SpdBtnAutoClick() { RunCommand(&Commands::AutoProgram); }
void TSKxGenRXFrm::SpdBtnBlankChkClick() { RunCommand(&Commands::BlankCheck); }
void TSKxGenRXFrm::SpdBtnEraseClick() { RunCommand(&Commands::Erase); }
void TSKxGenRXFrm::SpdBtnProgClick() { RunCommand(&Commands::Program); }
void TSKxGenRXFrm::SpdBtnVerifyClick() { RunCommand(&Commands::Verify); }
void TSKxGenRXFrm::ExtFlashProgram1Click() { RunCommand(&Commands::ExtProgram); }
void TSKxGenRXFrm::WriteDataMem1Click() { RunCommand(&Commands::DataFlashProgram); }
void TSKxGenRXFrm::WriteConfigOptionData1Click() { RunCommand(&Commands::WriteOptionConfig); }
void TSKxGenRXFrm::ExtFlashVerify1Click() { RunCommand(&Commands::ExtVerify); }
void TSKxGenRXFrm::DataFlashVerif1Click() { RunCommand(&Commands::DataFlashVerify); }
void TSKxGenRXFrm::ReadChipCheckSum1Click() { RunCommand(&Commands::ReadChipChecksum); }
void TSKxGenRXFrm::ReadMainFlash1Click() { RunCommand(&Commands::ReadMainFlash); }
void TSKxGenRXFrm::ReadE2xDataMemory1Click() { RunCommand(&Commands::ReadDataFlash); }
void TSKxGenRXFrm::ReadExtFlash1Click() { RunCommand(&Commands::ReadExtFlash); }
void TSKxGenRXFrm::ReadConfigOptionData1Click() { RunCommand(&Commands::ReadOptionConfig); }

// The upgrade gets a callback that reads the firmware file through the engine, and the command
// decides when to call it.
void TSKxGenRXFrm::DoFirmwareUpgrade1Click() {
  Engine& e = engine();
  (void)gang_->Run([&e](Commands& c) { return c.DoFirmwareUpgrade([&e] { (void)e.ReadFirmwareFile(); }); });
}

// Both address reads hand the window's address prompt to the command.
void TSKxGenRXFrm::ReadSpecificMemory1Click() {
  (void)gang_->Run([this](Commands& c) { return c.ReadSpecificMemory(prompts.readAddress); });
}

void TSKxGenRXFrm::ReadAddressMemory1Click() {
  (void)gang_->Run([this](Commands& c) { return c.ReadAddressMemory(prompts.readAddress); });
}

void TSKxGenRXFrm::StartOffLineProgram1Click() { engine().StartOffLineProgram1Click(); }
void TSKxGenRXFrm::ClearInformation1Click() { app().console.ClearMemo(); }
void TSKxGenRXFrm::BitBtnFindDevClick() { engine().BitBtnFindDevClick(); }
void TSKxGenRXFrm::SpdBtnStopClick() { engine().Stop(); }

void TSKxGenRXFrm::DevButtonClick() { prompts.chooseChip(app()); }

void TSKxGenRXFrm::ButtonCfgClick() {
  // The views are rebound only when the chip config dialog returns true.
  if (ShowChipConfigDialog(this, app())) BindViews();
}
// dynamicCode_ belongs to the window and is passed to every opening of the dialog.
void TSKxGenRXFrm::DynatiCodePrgClick() { ShowDynamicCodeDialog(this, *gang_, dynamicCode_); }
// The journal and MQTT texts come from the production line's config. The dialog only shows them.
void TSKxGenRXFrm::ConfigLogFile1Click() {
  ShowLogConfigDialog(this, gang_->logConfig(), engine().appDir(),
                      JournalChoiceText(line_->config()), MqttChoiceText(line_->config()));
}
void TSKxGenRXFrm::About1Click() { ShowAboutBox(this); }

// The toolbar's Auto button is hidden but never disabled (the toolkit only greys out a hidden
// action's shortcut), so the keys always reach Auto.
void TSKxGenRXFrm::KeyPreviewAuto() { Entry(&TSKxGenRXFrm::SpdBtnAutoClick); }

}  // namespace ravel::gui
