#pragma once
#include <QMainWindow>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/dynamic_code.h"
#include "app/gang_programmer.h"
#include "app/main_data.h"
#include "base/dispatcher.h"
#include "gui/file_prompts.h"
#include "gui/qt_console.h"
#include "line/production_line.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QToolBar;

namespace ravel::gui {

class ChipSettingForm;
class HexViewModel;
class KeyPreview;
class UnitGauge;

// How the window meets the world: the program folder, the command line, the units' ports,
// the clock and whether the window's own timers run.
struct WindowSetup {
  std::filesystem::path appDir;
  std::vector<std::string> args;  // the command line after the program name
  Engine::PortFactory makePort;   // empty: the units' serial ports
  Clock* clock = nullptr;         // empty: the system clock, deferrals on the window's timers
  SerialDeviceTree deviceTree;
  bool runTimers = true;  // false: the caller ticks Timer1Timer and Timer2Timer itself
  std::vector<std::string> startupLines;  // shown first at start-up (the program folder in use)
  std::filesystem::path openProject;      // a project opened at start-up, as "Open Project File" does
};

// The dialogs the window opens for its commands; tests answer them instead.
struct WindowPrompts {
  FilePrompt file;
  BinOffsetPrompt binOffset;
  AddressPrompt readAddress;
  // The device button: the chip selection dialog and, on OK, the choice applied to the page.
  std::function<void(AppCore&)> chooseChip;
};

// The main window: widgets only. Everything it does is the core's (GangProgrammer); it moves
// values between its widgets and the core, shows what the core reports, and after every entry
// into the core (command, timer tick, unit event, deferral) shows the page values again.
class TSKxGenRXFrm final : public QMainWindow {
  Q_OBJECT
 public:
  explicit TSKxGenRXFrm(WindowSetup setup, QWidget* parent = nullptr);
  ~TSKxGenRXFrm() override;

  [[nodiscard]] GangProgrammer& gang() { return *gang_; }
  [[nodiscard]] Engine& engine() { return gang_->engine(); }
  [[nodiscard]] AppCore& app() { return gang_->engine().app(); }
  [[nodiscard]] QtConsole& console() { return *console_; }

  WindowPrompts prompts;

  // The start-up of the first showing (runs once; showing the window posts it).
  void FormShow();
  void Timer1Timer();
  void Timer2Timer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  using Handler = void (TSKxGenRXFrm::*)();

  void BuildWidgets();
  void BuildMenus();
  void BuildToolBar();
  QAction* MakeAction(const char* name, const char* caption, QWidget* owner, Handler handler);
  void WireNotices();

  // An entry into the core: errors shown in a box, no handler inside itself, widgets refreshed.
  void Entry(Handler handler);
  void RunPosted(const std::function<void()>& work);
  void ShowError(const char* text);
  void Refresh();
  void ShowFamilyActions();
  void BindViews();
  void KeepViewsBound();
  void ShowPortList(const PortList& list);
  void ShowBatchMode(bool batchMode);
  void RowsChanged(ImageArea area, std::size_t first, std::size_t last);
  void PageEdited(const QString& control);
  void RunCommand(CommandResult (Commands::*command)());

  std::optional<FileChoice> OpenObjectFile();
  void LoadArea(ImageArea area);
  void SaveAreaFile(ImageArea area);

  // Handlers of the operator's commands, under the names of the window's events.
  void StartUp();
  void Timer1Tick();
  void Timer2Tick();
  void FormCloseClick();
  void FileOpenBtnClick();
  void SpdBtnLodMoreClick();
  void LoadE2xDataFile1Click();
  void LoadBootFlash1Click();
  void LoadOptionDataFile1Click();
  void FileSaveBtnClick();
  void SaveE2xDatatoFile1Click();
  void SavBootFlash1Click();
  void SaveOptionDatatoFile1Click();
  void LoadProjectFile1Click();
  void SavetoProject1Click();
  void SHowChipConfigSetting1Click();
  void SpdBtnExitClick();
  void SpdBtnDownLoadClick();
  void SpdBtnAutoClick();
  void SpdBtnBlankChkClick();
  void SpdBtnEraseClick();
  void SpdBtnProgClick();
  void SpdBtnVerifyClick();
  void ExtFlashProgram1Click();
  void WriteDataMem1Click();
  void WriteConfigOptionData1Click();
  void ExtFlashVerify1Click();
  void DataFlashVerif1Click();
  void DoFirmwareUpgrade1Click();
  void ReadChipCheckSum1Click();
  void ReadMainFlash1Click();
  void ReadE2xDataMemory1Click();
  void ReadExtFlash1Click();
  void ReadConfigOptionData1Click();
  void ReadSpecificMemory1Click();
  void ReadAddressMemory1Click();
  void StartOffLineProgram1Click();
  void ClearInformation1Click();
  void BitBtnFindDevClick();
  void DevButtonClick();
  void ButtonCfgClick();
  void DynatiCodePrgClick();
  void ConfigLogFile1Click();
  void About1Click();
  void SpdBtnStopClick();
  void KeyPreviewAuto();

  WindowSetup setup_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Clock> ownedClock_;
  std::unique_ptr<QtConsole> console_;
  std::unique_ptr<GangProgrammer> gang_;
  std::unique_ptr<ProductionLine> line_;

  ChipSettingForm* chipForm_ = nullptr;
  QTabWidget* viewPage_ = nullptr;
  HexViewModel* mainModel_ = nullptr;
  HexViewModel* dataModel_ = nullptr;
  HexViewModel* extModel_ = nullptr;
  ImageArea extArea_ = ImageArea::ExtFlash;  // what ExDFView shows: ext. flash or option data
  QPlainTextEdit* memo_ = nullptr;
  QLabel* infoPanel_ = nullptr;
  QComboBox* comboBoxCOM_ = nullptr;
  std::array<QLabel*, 3> statusPanels_{};
  std::array<UnitGauge*, kMaxUnits> gauges_{};
  std::array<QWidget*, kMaxUnits> gaugeRows_{};
  std::array<QCheckBox*, kMaxUnits> unitEnables_{};
  QToolBar* toolBar_ = nullptr;
  // Menu items and pop-up commands that follow the chip family.
  std::vector<std::pair<QAction*, WidgetState ChipWindowState::*>> familyActions_;
  std::vector<std::pair<QAction*, CaptionedState ChipWindowState::*>> familyCaptions_;
  // The toolbar buttons a batch run hides, with whether they are shown otherwise.
  std::vector<std::pair<QAction*, bool>> batchButtons_;
  QTimer* timer1_ = nullptr;
  QTimer* timer2_ = nullptr;
  KeyPreview* keyPreview_ = nullptr;

  DynamicCodeForm dynamicCode_;  // kept between openings of its dialog
  std::vector<Handler> running_;
  bool startedUp_ = false;
  bool startUpPosted_ = false;
};

}  // namespace ravel::gui
