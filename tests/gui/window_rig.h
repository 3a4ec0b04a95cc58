#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "fake_clock.h"
#include "gui/main_window.h"
#include "form_test_util.h"
#include "gui/form_widgets.h"
#include "job/chip_selection.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"
#include "temp_folder.h"

namespace ravel::gui::testing {

using ravel::testing::FakeClock;
using ravel::testing::TempFolder;

struct Box {
  MessageKind kind;
  std::string text;
};

struct RigOptions {
  int configuredUnits = -1;        // ConfigSkg.ini's TOTDEV and as many ports; -1: no file, no port found
  std::vector<std::string> args;   // the command line
  bool simulated = false;          // the units are simulated in-process
  std::function<void(std::size_t, SimUnitConfig&)> configure;
  std::string lineIni;  // RavelLine.ini's text; none when empty
};

// Brings the control's page of PageControlPrg to the front.
inline void Reveal(QWidget* w) {
  for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
      tabs->setCurrentWidget(p);
    }
  }
}

// Changes a control as the operator would: clicks, keys and typing.
inline void OperatorSet(QWidget* w, const std::string& value) {
  Reveal(w);
  const QString text = QString::fromStdString(value);
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    if (c->isChecked() != (value == "1")) ClickIndicator(*c);
  } else if (auto* r = qobject_cast<RadioGroup*>(w)) {
    ClickIndicator(*r->Button(text.toInt()));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < text.toInt(); ++i) QTest::keyClick(c, Qt::Key_Down);
  } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
    s->selectAll();
    QTest::keyClicks(s, text);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->selectAll();
    QTest::keyClicks(e, text);
  }
}

// The window offscreen in a program folder of its own; message boxes are recorded, and the
// test moves time on: the clock's deferrals, the simulated units and the window's two timers.
class WindowRig {
  // The units outlive the window, whose ports hold them.
  std::array<std::unique_ptr<SimUnit>, kMaxUnits> units_{};
  std::array<SimSerialPort*, kMaxUnits> ports_{};

 public:
  explicit WindowRig(RigOptions options = {}) {
    std::string ini = ";window\r\n[Connection]\r\nTOTDEV=" + std::to_string(options.configuredUnits) + "\r\n";
    for (int i = 1; i <= options.configuredUnits; ++i) ini += Format("DEV%d=/absent/unit%d\r\n", i, i);
    if (options.configuredUnits >= 0) ravel::testing::WriteFile(dir / "ConfigSkg.ini", ini);
    if (!options.lineIni.empty()) ravel::testing::WriteFile(dir / "RavelLine.ini", options.lineIni);
    WindowSetup setup;
    setup.appDir = dir.path();
    setup.args = options.args;
    setup.clock = &clock;
    setup.deviceTree = {noDevices / "tty", noDevices / "dev"};
    setup.runTimers = false;
    if (options.simulated) {
      for (std::size_t i = 0; i < kMaxUnits; ++i) {
        SimUnitConfig config;
        config.unitNumber = static_cast<std::uint8_t>(i + 1);
        config.seed = static_cast<std::uint32_t>(i + 1);
        if (options.configure) options.configure(i, config);
        units_[i] = std::make_unique<SimUnit>(config);
      }
      setup.makePort = [this](UnitIndex u) {
        auto port = std::make_unique<SimSerialPort>(*units_[u.value()], "unnamed");
        ports_[u.value()] = port.get();
        return port;
      };
    }
    window = std::make_unique<TSKxGenRXFrm>(std::move(setup));
    window->console().SetBoxHandler([this](MessageKind kind, std::string_view text, MessageButtons) {
      boxes.push_back({kind, std::string(text)});
      return MessageAnswer::Ok;
    });
    window->FormShow();
    boxes.clear();  // the firmware file is not in the folder
  }

  template <class T>
  T* Find(const char* name) const {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Shows the window and makes it the active one, as keys and shortcuts need.
  void ShowActive() {
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  [[nodiscard]] bool SawBox(std::string_view text) const {
    for (const Box& b : boxes)
      if (b.text == text) return true;
    return false;
  }

  // Moves time on in 1 ms steps: deferrals, units, Timer1 every 30 ms, Timer2 every 100 ms
  // while it runs, and the window's queued work.
  void Run(int ms) {
    for (int k = 0; k < ms; ++k) {
      clock.Advance(1);
      now_ += std::chrono::milliseconds(1);
      ++elapsed_;
      for (SimSerialPort* p : ports_)
        if (p != nullptr) p->Pump(now_);
      if (elapsed_ % 30 == 0) window->Timer1Timer();
      if (elapsed_ % 100 == 0 && window->engine().window().Timer2Enabled) window->Timer2Timer();
      if (elapsed_ % 10 == 0) QCoreApplication::processEvents();
    }
  }

  [[nodiscard]] bool AnyBusy() {
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      if (window->engine().link().channel(UnitIndex(i)).UnitBusy) return true;
    return false;
  }

  // The chip selection dialog answers with `part` when the device button is clicked.
  void SelectChip(const char* part) {
    window->prompts.chooseChip = [part](AppCore& app) {
      const auto choice = FindChipChoice(part);
      ASSERT_TRUE(choice) << part;
      BitBtnOKClick(app.job, *choice);
      ApplyChipSelection(app.job, app.Controls());
    };
    QTest::mouseClick(Find<QWidget>("DevButton"), Qt::LeftButton);
  }

  // Every file dialog answers with `file` and filter `filterIndex`.
  void AnswerFiles(const std::filesystem::path& file, int filterIndex = 1) {
    window->prompts.file = [file, filterIndex](const FileDialogRequest&) {
      return std::optional<FileChoice>(FileChoice{file, filterIndex});
    };
  }

  // Whether a control, menu item or ViewPage page is shown.
  [[nodiscard]] bool Shown(const char* name) const {
    if (auto* action = window->findChild<QAction*>(QString::fromLatin1(name))) return action->isVisible();
    auto* widget = Find<QWidget>(name);
    if (widget == nullptr) return false;
    auto* pages = Find<QTabWidget>("ViewPage");
    if (const int tab = pages->indexOf(widget); tab >= 0) return pages->isTabVisible(tab);
    return !widget->isHidden();
  }

  TempFolder dir;
  TempFolder noDevices;
  FakeClock clock;
  std::vector<Box> boxes;
  std::unique_ptr<TSKxGenRXFrm> window;

 private:
  std::chrono::microseconds now_{0};
  int elapsed_ = 0;
};

}  // namespace ravel::gui::testing
