/*
 * Tests the main window through WindowRig. Each test triggers named actions, clicks or types into
 * named controls, and reads the message boxes that the rig records in rig.boxes. Tests with
 * simulated units advance the rig's clock with Run in 10 ms steps until the search has found them
 * and a job is loaded, then poll AnyBusy until a command ends. OpensDialog and WhenShown must be
 * armed before the command that runs a dialog modally. Other tests cover gauge layout, key
 * preview, batch mode, the option view, the memo and log, a line station driven over MQTT, and the
 * file dialog filters.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/about_form.h"
#include "gui/chip_select_form.h"
#include "gui/hex_view_model.h"
#include "gui/log_cfg_form.h"
#include "gui/tra6m4x_cfg_fm.h"
#include "gui/tra_xx_cfg_frm.h"
#include "gui/trh85x_cfg_frm.h"
#include "gui/unit_gauge.h"
#include "mqtt_rig.h"
#include "object_file_fixture.h"
#include "window_rig.h"

namespace ravel::gui::testing {
namespace {

// The box that each run of Auto shows. The tests count it to know how many times Auto ran.
constexpr std::string_view kAutoNote = "注意：RA系列SWD模式下Option数据的烧写还未支持，如有用到，请联系我们!";
constexpr std::string_view kNoFile = "请加载目标文件！";
constexpr std::string_view kNoChip = "请选择并确认芯片型号！";

// Counts recorded boxes whose text matches exactly, so repeated refusals can be told apart.
int BoxesSaying(const WindowRig& rig, std::string_view text) {
  return static_cast<int>(std::count_if(rig.boxes.begin(), rig.boxes.end(), [&](const Box& b) { return b.text == text; }));
}

TEST(MainWindow, TitleIsExactlyTheWindowsOwn) {
  WindowRig rig;
  EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Ravel300RX Programmer Wizard"));
  // A display name would be appended to every title shown.
  EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
}

struct GaugeCase {
  int units;
  int shown;
};
// Lets gtest print a case readably in failure messages.
void PrintTo(const GaugeCase& c, std::ostream* os) { *os << c.units << " units, " << c.shown << " gauges"; }
class GaugesPerUnitCount : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugesPerUnitCount, ShowsTheGaugesOfTheLayout) {
  WindowRig rig({GetParam().units});
  // Rows are numbered from 1, and only the first `shown` rows may be visible.
  for (int n = 1; n <= static_cast<int>(kMaxUnits); ++n) {
    const std::string row = "GaugeRow" + std::to_string(n);
    EXPECT_EQ(rig.Shown(row.c_str()), n <= GetParam().shown) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, GaugesPerUnitCount,
                         ::testing::Values(GaugeCase{0, 1}, GaugeCase{1, 1}, GaugeCase{2, 2}, GaugeCase{3, 4},
                                           GaugeCase{6, 6}, GaugeCase{7, 8}, GaugeCase{9, 10}, GaugeCase{10, 10}),
                         [](const auto& info) { return "Units" + std::to_string(info.param.units); });

TEST(UnitGauge, ShowsWithinItsMaximumAndNeverBusy) {
  UnitGauge g;
  // With a maximum of 0 the displayed range becomes 0..1, and the position is clamped to the
  // requested maximum of 0, so SetPosition(5) still shows 0.
  g.SetMax(0);
  EXPECT_EQ(g.minimum(), 0);
  EXPECT_EQ(g.maximum(), 1);  // 0..0 would be the busy animation
  EXPECT_EQ(g.value(), 0);
  g.SetPosition(5);
  EXPECT_EQ(g.value(), 0);
  g.SetMax(100);
  g.SetPosition(150);
  EXPECT_EQ(g.value(), 100);
  g.SetPosition(-3);
  EXPECT_EQ(g.value(), 0);
  // The requested position is remembered. 300 shows as 100 while the maximum is 100, then as 300
  // once SetMax(500) lifts it.
  g.SetPosition(300);  // a position set before its maximum
  g.SetMax(500);
  EXPECT_EQ(g.value(), 300);
  EXPECT_FALSE(g.isTextVisible());
  g.SetColour(GaugeColour::Red);
  EXPECT_TRUE(g.styleSheet().contains(QStringLiteral("#FF0000")));
  g.SetColour(GaugeColour::Blue);
  EXPECT_TRUE(g.styleSheet().contains(QStringLiteral("#0000FF")));
}

class KeyPreviewTest : public ::testing::Test {
 protected:
  // The window is shown and active so key events reach its preview.
  void SetUp() override { rig.ShowActive(); }
  void Key(QWidget* w, Qt::Key key) {
    QTest::keyClick(w, key);
    // Events are processed so work the key posts has run before the test checks.
    QCoreApplication::processEvents();
  }
  WindowRig rig;
};

TEST_F(KeyPreviewTest, SpaceAndEnterRunAutoFromAnyControlOfTheWindow) {
  QSignalSpy findClicked(rig.Find<QPushButton>("BitBtnFindDev"), &QPushButton::clicked);
  auto* spin = rig.Find<QSpinBox>("SpEditInTim");
  const std::pair<const char*, Qt::Key> keys[] = {{"InfoMemo", Qt::Key_Space},
                                                  {"SpEditInTim", Qt::Key_Space},
                                                  {"BitBtnFindDev", Qt::Key_Space},
                                                  {"BitBtnFindDev", Qt::Key_Return},
                                                  {"ComboBoxCOM", Qt::Key_Enter}};
  int runs = 0;
  // Each key adds exactly one more Auto note, whichever control has focus.
  for (const auto& [name, key] : keys) {
    Key(rig.Find<QWidget>(name), key);
    EXPECT_EQ(BoxesSaying(rig, kAutoNote), ++runs) << name;
  }
  // The preview takes Space and Enter before the controls: the button is not clicked and the spin
  // box keeps 510.
  EXPECT_EQ(findClicked.count(), 0);
  EXPECT_EQ(spin->value(), 510);

  // An auto-repeated press, marked by the last argument true, is accepted but does not start Auto
  // again.
  QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  EXPECT_TRUE(QApplication::sendEvent(rig.Find<QWidget>("InfoMemo"), &held));
  QCoreApplication::processEvents();
  EXPECT_EQ(BoxesSaying(rig, kAutoNote), runs);
}

TEST_F(KeyPreviewTest, KeysInADialogStayThere) {
  QDialog dialog(rig.window.get());
  auto* edit = new QLineEdit(&dialog);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(edit);
  layout->addWidget(ok);
  QSignalSpy okClicked(ok, &QPushButton::clicked);
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Inside a modal dialog Space types into the edit and presses the button, and Auto never runs.
  Key(edit, Qt::Key_Space);
  Key(ok, Qt::Key_Space);
  EXPECT_EQ(edit->text(), QStringLiteral(" "));
  EXPECT_EQ(okClicked.count(), 1);
  EXPECT_EQ(BoxesSaying(rig, kAutoNote), 0);
  dialog.close();
}

// A hidden menu item is a disabled action: its shortcut does nothing, while the toolbar's own
// action for the command works, and the shortcuts of shown items always do.
TEST_F(KeyPreviewTest, HiddenMenuItemsShortcutsDoNothing) {
  QWidget* w = rig.window.get();
  // Hidden items' shortcuts produce no box at all.
  Key(w, Qt::Key_F9);  // "Chip &Program", hidden
  Key(w, Qt::Key_F5);  // "&Auto-Program", hidden
  EXPECT_TRUE(rig.boxes.empty());
  // The toolbar action reaches the same command, which refuses because no file is loaded.
  rig.Find<QAction>("SpdBtnProg")->trigger();
  EXPECT_EQ(BoxesSaying(rig, kNoFile), 1);
  Key(w, Qt::Key_F7);  // "Chip &Blank Check"
  // Blank check refuses for the missing chip, while verify refuses for the missing file.
  EXPECT_EQ(BoxesSaying(rig, kNoChip), 1);
  Key(w, Qt::Key_F10);  // "Chip &Verify"
  EXPECT_EQ(BoxesSaying(rig, kNoFile), 2);
}

// Shows the dialog `open` runs, closes it with Cancel, and says whether it was shown.
template <class D>
bool OpensDialog(const std::function<void()>& open) {
  bool shown = false;
  // Armed before open(), because open() blocks inside exec. The action only records the dialog, so
  // WhenShown then rejects the still-open dialog, which is the Cancel.
  WhenShown<D>([&shown](D&) { shown = true; });
  open();
  return shown;
}

TEST(MainWindow, CommandsOpenTheirDialogs) {
  WindowRig rig;
  // The log configuration dialog is read for its two status labels, and WhenShown then rejects it.
  EXPECT_TRUE(OpensDialog<TAboutForm>([&] { rig.Find<QAction>("About1")->trigger(); }));
  QString journal;
  QString mqtt;
  WhenShown<TLogCfgForm>([&](TLogCfgForm& f) {
    journal = f.findChild<QLabel*>("LabelJournal")->text();
    mqtt = f.findChild<QLabel*>("LabelMqtt")->text();
  });
  rig.Find<QAction>("ConfigLogFile1")->trigger();
  // The rig's journal is on and writes under rig.dir/journal. MQTT is off with no line
  // configuration.
  EXPECT_EQ(journal.toStdString(), "Journal: on, " + (rig.dir / "journal").string());
  EXPECT_EQ(mqtt, QStringLiteral("MQTT: off"));
  EXPECT_TRUE(OpensDialog<TCHipSelectForm>([&] { QTest::mouseClick(rig.Find<QWidget>("DevButton"), Qt::LeftButton); }));
  // Cancelling the chip dialog leaves no chip selected, and the name field keeps its prompt text.
  EXPECT_FALSE(rig.window->app().job.ChipSelected);  // cancelled
  EXPECT_EQ(rig.Find<QLineEdit>("MCUNameEdit")->text(), QStringLiteral("请选择目标MCU的型号..."));
  rig.Find<QAction>("DynatiCodePrg")->trigger();  // without a file the form stays closed
  EXPECT_TRUE(rig.SawBox(kNoFile));
  QTest::mouseClick(rig.Find<QWidget>("ButtonCfg"), Qt::LeftButton);  // without a chip no dialog
  EXPECT_TRUE(rig.SawBox(kNoChip));
}

// "芯片配置设置" opens the dialog of the chip's family.
TEST(MainWindow, ChipConfigurationDialogFollowsTheFamily) {
  WindowRig rig;
  const auto click = [&rig] { QTest::mouseClick(rig.Find<QWidget>("ButtonCfg"), Qt::LeftButton); };
  // Each part switches the chip, so the same button opens the dialog of that chip's family.
  rig.SelectChip("R7F7016233xxx");
  EXPECT_TRUE(OpensDialog<TRH85xCfgFrm>(click));
  rig.SelectChip("R7FA2E1A93CFM");
  EXPECT_TRUE(OpensDialog<TRAxxCfgFrm>(click));
  rig.SelectChip("R7FA6M4AF3CFB");
  EXPECT_TRUE(OpensDialog<TRA6M4xCfgFM>(click));
}

TEST(MainWindow, BatchModeHidesSevenToolbarButtonsOnly) {
  // The rig is started on a job file that does not exist, which puts the window in batch mode.
  WindowRig rig({-1, {"/absent/job.OPJ", "off"}});
  for (const char* hidden : {"SpdBtnAuto", "FileOpenBtn", "SpdBtnLodMore", "SpdBtnBlankChk", "SpdBtnErase",
                             "SpdBtnProg", "SpdBtnVerify"})
    EXPECT_FALSE(rig.Shown(hidden)) << hidden;
  for (const char* shown : {"SpdBtnExit", "SpdBtnOpenPrj", "SpdBtnDownLoad", "SpdBtnStop", "ChipBlankCheck1"})
    EXPECT_TRUE(rig.Shown(shown)) << shown;
  // Batch mode also sets the window to exit by itself.
  EXPECT_TRUE(rig.window->engine().window().AutoExit);
  EXPECT_TRUE(rig.Find<QPlainTextEdit>("InfoMemo")->toPlainText().contains(
      QStringLiteral("File of \"/absent/job.OPJ\" is not Found!")));

  WindowRig plain;
  // Outside batch mode, Program stays on the toolbar while Auto and the Chip Program menu item are
  // hidden.
  EXPECT_TRUE(plain.Shown("SpdBtnProg"));
  EXPECT_FALSE(plain.Shown("SpdBtnAuto"));
  EXPECT_FALSE(plain.Shown("ChipProgram1"));
}

// ExDFView shows option data for RA chips: a range left from an RH850 ext. flash area never
// reaches past the 1024-byte option buffer.
TEST(MainWindow, OptionViewStaysInsideTheOptionBuffer) {
  WindowRig rig;
  rig.SelectChip("R7F7016233xxx");
  // An RH850 chip leaves a 2048-row ext. flash range, and Timer1Timer makes the view show it.
  rig.window->app().extView = {0x01000000, 2048, 0};
  rig.window->Timer1Timer();
  auto* model = rig.Find<QTableView>("ExDFView")->model();
  EXPECT_EQ(model->rowCount(), 2048);
  rig.SelectChip("R7FA2E1A93CFM");
  // Switching to an RA part makes the view show the 1024-byte option buffer: 1024 / 16 = 64 rows,
  // whatever range was left over.
  ASSERT_EQ(model->rowCount(), 1024 / 16);
  // Column 17 is the text column. Row 63, the last row, reads as sixteen dots.
  EXPECT_EQ(model->index(63, 17).data().toString(), QString(16, QLatin1Char('.')));
}

// The memo shows the recent lines only and clears on its pop-up; the log written at the close
// holds every line the core wrote, in order, the cleared ones too.
TEST(MainWindow, MemoKeepsTheRecentLinesAndTheLogEveryLine) {
  WindowRig rig;
  auto* memo = rig.Find<QPlainTextEdit>("InfoMemo");
  const auto line = [](int i) { return "> line " + std::to_string(i); };
  for (int i = 0; i <= kMemoLinesShown; ++i) rig.window->app().console.AppendMemoLine(line(i));
  EXPECT_EQ(memo->blockCount(), kMemoLinesShown);
  EXPECT_EQ(memo->document()->firstBlock().text(), QStringLiteral("> line 1"));
  EXPECT_TRUE(memo->isReadOnly());
  rig.Find<QAction>("ClearInformation1")->trigger();
  EXPECT_TRUE(memo->toPlainText().isEmpty());

  // Exit writes the log, and processEvents lets the close finish.
  rig.Find<QAction>("SpdBtnExit")->trigger();
  QCoreApplication::processEvents();
  std::string log;
  for (const auto& file : std::filesystem::directory_iterator(rig.dir / "RXxLogS"))
    log += ravel::testing::ReadText(file.path());
  // Each search starts after the previous match, so the loop checks both presence and order,
  // including the lines the memo cleared.
  std::size_t from = 0;
  for (int i = 0; i <= kMemoLinesShown; ++i) {
    const std::string wanted = line(i) + "\r\n";
    const std::size_t at = log.find(wanted, from);
    ASSERT_NE(at, std::string::npos) << "the log lacks \"" << line(i) << "\" or has it out of order";
    from = at + wanted.size();
  }
}

TEST(MainWindow, CoreErrorsShowInABox) {
  WindowRig rig;
  rig.ShowActive();
  // With serial numbers on, "12x" fails to parse when the command runs, and the core's error
  // reaches a box.
  OperatorSet(rig.Find<QWidget>("CheckBoxSN"), "1");
  OperatorSet(rig.Find<QWidget>("SNEdit"), "12x");
  rig.Find<QAction>("ChipBlankCheck1")->trigger();
  EXPECT_TRUE(rig.SawBox("'12x' is not a valid integer value")) << rig.boxes.size();
}

TEST(MainWindow, ExitClosesTheWindow) {
  WindowRig rig;
  rig.ShowActive();
  rig.Find<QAction>("SpdBtnExit")->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.window->isVisible());
  EXPECT_TRUE(rig.window->engine().window().Closed);
  // ResDW.Txt must not exist, since no download took place before exit.
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "ResDW.Txt"));  // nothing was downloaded
}

// Finds `units` simulated units and loads a small RA job.
void FindUnitsAndLoad(WindowRig& rig, int units) {
  // Runs at most 5000 ms of rig time in 10 ms steps until the search has found `units` units. A
  // fatal assertion here returns from this helper only.
  for (int ms = 0; ms < 5000 && rig.window->engine().link().FoundCount < units; ms += 10) rig.Run(10);
  ASSERT_EQ(rig.window->engine().link().FoundCount, units);
  rig.SelectChip("R7FA2E1A93CFM");
  ravel::testing::WriteFile(rig.dir / "app.hex", ravel::testing::PatternHexFile(16));
  // The file dialog is answered in advance with the file and the object-file filter index.
  rig.AnswerFiles(rig.dir / "app.hex", kObjectFileFilterIndex);
  rig.Find<QAction>("FileOpenBtn")->trigger();
  ASSERT_TRUE(rig.window->app().job.FileLoaded);
}

// While a command's box is open the units and Timer1 go on, and the command does not start
// again inside itself; Esc then stops every unit.
TEST(WindowWithUnits, BoxesDoNotStopTheUnitsAndCommandsDoNotNest) {
  RigOptions options;
  options.configuredUnits = 2;
  options.simulated = true;
  // Erasing is made slow enough for the erase to outlast the box.
  options.configure = [](std::size_t, SimUnitConfig& c) { c.timing.perErasedKB = SimTime(100000); };
  WindowRig rig(options);
  rig.ShowActive();
  FindUnitsAndLoad(rig, 2);
  rig.Find<QAction>("ChipErase1")->trigger();
  ASSERT_TRUE(rig.AnyBusy());
  const TUnitChannel& c1 = rig.window->engine().link().channel(UnitIndex(0));

  int notes = 0;
  int watchdogBefore = 0;
  int watchdogInBox = 0;
  // Only the Auto note is handled. While it is open, rig time runs 300 ms and Space is pressed
  // again, so the test can see both Timer1 ticks and any nested Auto.
  rig.window->console().SetBoxHandler([&](MessageKind, std::string_view text, MessageButtons) {
    if (text != kAutoNote) return MessageAnswer::Ok;
    ++notes;
    watchdogBefore = c1.Watchdog;
    rig.Run(300);
    watchdogInBox = c1.Watchdog;
    QTest::keyClick(rig.Find<QWidget>("InfoMemo"), Qt::Key_Space);  // the same command again
    QCoreApplication::processEvents();
    return MessageAnswer::Ok;
  });
  QTest::keyClick(rig.Find<QWidget>("InfoMemo"), Qt::Key_Space);
  QCoreApplication::processEvents();
  // Processing events twice flushes work that the first pass posted.
  QCoreApplication::processEvents();
  // The Space pressed inside the box did not start Auto a second time.
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(watchdogBefore - watchdogInBox, 10);  // ten Timer1 ticks inside the box
  ASSERT_TRUE(rig.AnyBusy());

  // Esc stops every unit, and each gauge turns red.
  QTest::keyClick(rig.window.get(), Qt::Key_Escape);
  EXPECT_FALSE(rig.AnyBusy());
  EXPECT_EQ(rig.Find<UnitGauge>("ProgBarX1")->Colour(), GaugeColour::Red);
  EXPECT_EQ(rig.Find<UnitGauge>("ProgBarX2")->Colour(), GaugeColour::Red);
}

TEST(WindowWithUnits, AUnitPulledOutLeavesThePortList) {
  RigOptions options;
  options.configuredUnits = 1;
  options.simulated = true;
  // The unit hangs up after one step, so within a second of rig time it disappears from the list.
  options.configure = [](std::size_t, SimUnitConfig& c) { c.faults.hangUpAfter = 1; };
  WindowRig rig(options);
  auto* ports = rig.Find<QComboBox>("ComboBoxCOM");
  EXPECT_EQ(ports->count(), 1);
  rig.Run(1000);
  EXPECT_EQ(ports->count(), 0);
  // The list is left empty with no selection and shows its placeholder text.
  EXPECT_EQ(ports->currentIndex(), -1);
  EXPECT_EQ(ports->placeholderText(), QStringLiteral("请连接设备......"));
}

// The window on three simulated units: the search finds them, Space runs Auto, and each gauge
// ends full, red on the unit whose verify fails. A serial number then redraws its rows only.
TEST(WindowWithUnits, SearchAutoAndSerialNumber) {
  RigOptions options;
  options.configuredUnits = 3;
  options.simulated = true;
  // Only the second unit, index 1, fails its verify, so gauge ProgBarX2 is expected red.
  options.configure = [](std::size_t unit, SimUnitConfig& c) { c.faults.verifyMismatch = unit == 1; };
  WindowRig rig(options);
  rig.ShowActive();
  FindUnitsAndLoad(rig, 3);
  EXPECT_EQ(rig.Find<QComboBox>("ComboBoxCOM")->count(), 3);
  EXPECT_GT(rig.Find<QTableView>("HexViewer")->model()->rowCount(), 0x400 / 16);

  QTest::keyClick(rig.Find<QWidget>("InfoMemo"), Qt::Key_Space);
  QCoreApplication::processEvents();
  // The ms == 0 test forces one step before busy is checked, since Auto may not have started the
  // units yet. The loop gives up after 60 s of rig time.
  for (int ms = 0; ms < 60000 && (ms == 0 || rig.AnyBusy()); ms += 10) rig.Run(10);
  ASSERT_FALSE(rig.AnyBusy());
  const GaugeColour expected[] = {GaugeColour::Blue, GaugeColour::Red, GaugeColour::Blue};
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "ProgBarX" + std::to_string(n);
    auto* gauge = rig.Find<UnitGauge>(name.c_str());
    EXPECT_EQ(gauge->Colour(), expected[n - 1]) << name;
    EXPECT_GT(gauge->Max(), 0) << name;
    // Every gauge ends at its maximum, including on the failed unit.
    EXPECT_EQ(gauge->value(), gauge->Max()) << name;
  }

  OperatorSet(rig.Find<QWidget>("CheckBoxSN"), "1");
  OperatorSet(rig.Find<QWidget>("OnLineSN_Chk"), "1");
  // Address 0x3FE makes the serial number span rows 0x3F0 / 16 = 63 and 0x400 / 16 = 64.
  OperatorSet(rig.Find<QWidget>("AddrEdit"), "0x3FE");
  auto* model = rig.Find<QTableView>("HexViewer")->model();
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  // Programming writes the serial number into the image, and the model sends a single dataChanged
  // for those two rows, without a reset.
  rig.Find<QAction>("SpdBtnProg")->trigger();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0x3F0 / 16);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 0x400 / 16);
  EXPECT_EQ(reset.count(), 0);
  // Column 15 of row 63 is offset 0xE in the row, which is address 0x3FE, now no longer erased
  // 0xFF.
  EXPECT_NE(model->index(0x3F0 / 16, 15).data().toString(), QStringLiteral(" FF"));
  // The serial field moved on from its starting value after the program.
  EXPECT_NE(rig.Find<QLineEdit>("SNEdit")->text(), QStringLiteral("0x00000000"));
}

// The window as a station of a line: it reports to the broker RavelLine.ini names and runs a
// command from the line as its own button does, with no box at the station for a refusal.
TEST(WindowWithUnits, AStationOfTheLineTakesCommandsFromTheBroker) {
  ravel::testing::Broker broker;
  RigOptions options;
  options.configuredUnits = 2;
  options.simulated = true;
  // The line configuration names the station, enables commands and points at the test broker, with
  // CRLF lines.
  options.lineIni = "station=WIN\r\ncommands=on\r\nbroker=" + broker.address() + "\r\n";
  WindowRig rig(options);
  FindUnitsAndLoad(rig, 2);
  // Subscribes to every topic under the station's prefix.
  ravel::testing::Subscriber line(broker.port(), "ravel300rx/WIN/#");
  // The broker's messages come in real time; the units' time goes on meanwhile.
  const auto until = [&](const std::function<bool()>& done) {
    // Gives up after 30 s of real time. Each pass runs 5 ms of rig time and waits 2 ms for broker
    // traffic.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) {
      rig.Run(5);
      QTest::qWait(2);
    }
    return done();
  };
  const auto count = [&](const std::string& leaf) { return line.On("ravel300rx/WIN/" + leaf).size(); };
  // The station is ready once a state message reports both units.
  ASSERT_TRUE(until([&] {
    for (const auto& m : line.On("ravel300rx/WIN/state"))
      if (m.payload.find("\"units\":2") != std::string::npos) return true;
    return false;
  }));

  line.Publish("ravel300rx/WIN/cmd", R"({"id":"g1","command":"blank"})");
  ASSERT_TRUE(until([&] { return count("reply") == 1; }));
  // The reply echoes the command id and lists units 1 and 2 as started.
  EXPECT_EQ(line.On("ravel300rx/WIN/reply")[0].payload, R"({"id":"g1","ok":true,"units":"1,2"})");
  // Each unit publishes one record, and the units must be idle before the next command.
  ASSERT_TRUE(until([&] { return count("record") == 2 && !rig.AnyBusy(); }));

  // Clearing the chip flag makes the next command fail on the missing chip.
  rig.window->app().job.ChipSelected = false;
  line.Publish("ravel300rx/WIN/cmd", R"({"id":"g2","command":"program"})");
  ASSERT_TRUE(until([&] { return count("reply") == 2; }));
  EXPECT_EQ(ravel::testing::Member(line.On("ravel300rx/WIN/reply")[1].payload, "reason"), std::string(kNoChipText));
  // The refusal goes only to the reply's "reason" field; the station shows no box.
  EXPECT_TRUE(rig.boxes.empty());
}

}  // namespace
}  // namespace ravel::gui::testing

namespace ravel::gui::testing {
namespace {

TEST(FileDialogs, FiltersInTheToolkitsSyntaxWithBothLetterCases) {
  // QtFilters turns a filter string into one toolkit filter per entry. Each entry lists both
  // letter cases of an extension.
  const QStringList save = QtFilters(kSaveFileFilter);
  ASSERT_EQ(save.size(), 3);
  EXPECT_EQ(save[1].toStdString(), "Save as Hexidecimal Files (*.HEX *.hex)");
  const QStringList open = QtFilters(kObjectFileFilter);
  ASSERT_EQ(open.size(), 7);
  // kObjectFileFilterIndex is 1-based, hence the − 1 when indexing the list.
  EXPECT_TRUE(open[kObjectFileFilterIndex - 1].contains(QStringLiteral("*.s19"))) << open[kObjectFileFilterIndex - 1].toStdString();
  EXPECT_TRUE(open[0].contains(QStringLiteral("*"))) << open[0].toStdString();
}

// The save dialog's filter, not the file's name, picks the writer.
TEST(FileDialogs, TheChosenSaveFilterPicksTheWriter) {
  // The file names all end in .bin, so only the chosen filter can decide the format.
  WindowRig rig;
  rig.ShowActive();
  rig.SelectChip("R7FA2E1A93CFM");
  ravel::testing::WriteFile(rig.dir / "app.hex", ravel::testing::PatternHexFile(16));
  rig.AnswerFiles(rig.dir / "app.hex", kObjectFileFilterIndex);
  rig.Find<QAction>("FileOpenBtn")->trigger();
  ASSERT_TRUE(rig.window->app().job.FileLoaded);
  const struct {
    int filter;
    char first;
  } cases[] = {{2, ':'}, {3, 'S'}};
  for (const auto& c : cases) {
    const auto out = rig.dir / ("saved" + std::to_string(c.filter) + ".bin");
    rig.AnswerFiles(out, c.filter);
    rig.Find<QAction>("FileSave1")->trigger();
    const std::string text = ravel::testing::ReadText(out);
    ASSERT_FALSE(text.empty()) << c.filter;
    EXPECT_EQ(text[0], c.first) << c.filter;
  }
}

}  // namespace
}  // namespace ravel::gui::testing
