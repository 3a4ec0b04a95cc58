// The real ravel300rx on an X display of its own (scripts/with-xvfb), against ravel300rx-sim's
// units on pseudo terminals, driven by keys typed through the X server (xdotool). What the test
// checks comes from the program's own output: the memo spool and the window's pixels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "shell_command.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kUnits = 4;
constexpr int kFaultyUnit = 3;
constexpr const char* kWindowTitle = "Ravel300RX Programmer Wizard";
constexpr const char* kBoxTitle = "Ravel300RX Programmer";

const std::string kBin = RAVEL_BIN_DIR;

// Asks again every 100 ms until `ready` holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// The mapped windows of process `pid` whose title is `title`.
std::vector<unsigned long> Windows(pid_t pid, const std::string& title) {
  const ShellRun r =
      Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$'");
  std::vector<unsigned long> ids;
  std::size_t start = 0;
  for (std::size_t eol; (eol = r.out.find('\n', start)) != std::string::npos; start = eol + 1) {
    const std::string line = r.out.substr(start, eol - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoul(line));
  }
  return ids;
}

// Keys typed into `window` through the X server, as a keyboard would.
void Type(unsigned long window, const std::string& keys) {
  const std::string id = std::to_string(window);
  const ShellRun r = Shell("xdotool windowfocus --sync " + id + " key --delay 100 " + keys);
  EXPECT_EQ(r.status, 0) << r.out;
}

// Each unit's memo messages in order, from the spool the window writes every memo line to.
std::map<int, std::vector<std::string>> UnitMessages(const fs::path& spool) {
  std::map<int, std::vector<std::string>> messages;
  const std::string text = fs::exists(spool) ? ReadText(spool) : std::string();
  std::size_t start = 0;
  for (std::size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1) {
    std::string line = text.substr(start, eol - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t c = line.find(" C");
    const std::size_t colon = line.find(" : ", c);
    if (!line.starts_with("> ") || c == std::string::npos || colon == std::string::npos) continue;
    const std::string number = line.substr(c + 2, colon - c - 2);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    messages[std::stoi(number)].push_back(line.substr(colon + 3));
  }
  return messages;
}

int Count(const std::vector<std::string>& lines, const std::string& message) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), message));
}

// A gauge's filled part as the screen shows it: a solid bar of pure blue or pure red, full when
// it reaches the gauge's grey border on both sides.
enum class Fill { Blue, Red };
struct Bar {
  Fill fill;
  int top = 0;
  int height = 0;
  int left = 0;
  int width = 0;
  bool full = false;
};
constexpr QRgb kGaugeBorder = 0x808080;

// The solid blue and red bars at least `minWidth` wide, top to bottom.
std::vector<Bar> FindBars(const QImage& shot, int minWidth = 60) {
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  std::vector<Bar> bars;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width();) {
      const QRgb p = row[x] & 0xFFFFFF;
      if (p != 0x0000FF && p != 0xFF0000) {
        ++x;
        continue;
      }
      int end = x;
      while (end < image.width() && (row[end] & 0xFFFFFF) == p) ++end;
      if (end - x >= minWidth) {
        const Fill fill = p == 0x0000FF ? Fill::Blue : Fill::Red;
        auto same = std::find_if(bars.begin(), bars.end(), [&](const Bar& b) {
          return b.fill == fill && b.top + b.height == y && b.left == x && b.width == end - x;
        });
        if (same != bars.end()) {
          ++same->height;
        } else {
          const bool full = x > 0 && end < image.width() && (row[x - 1] & 0xFFFFFF) == kGaugeBorder &&
                            (row[end] & 0xFFFFFF) == kGaugeBorder;
          bars.push_back({fill, y, 1, x, end - x, full});
        }
      }
      x = end;
    }
  }
  std::erase_if(bars, [](const Bar& b) { return b.height < 4; });
  return bars;
}

std::string Describe(const std::vector<Bar>& bars) {
  std::string s;
  for (const Bar& b : bars) {
    s += b.fill == Fill::Blue ? "blue" : "red";
    s += " at (" + std::to_string(b.left) + "," + std::to_string(b.top) + ") " + std::to_string(b.width) + "x" +
         std::to_string(b.height) + (b.full ? " full; " : " partial; ");
  }
  return s.empty() ? "no bars" : s;
}

TEST(RealWindow, AutoOnFourSimulatedUnitsPassesThreeAndShowsTheFaultyOneRed) {
  TempFolder home;
  fs::copy_file(kBin + "/Ravel300RHX.FWR", home / "Ravel300RHX.FWR");
  const fs::path project = home / "demo_ra2e1.opj";
  const ShellRun saved = Shell(kBin + "/ravel300rx-cli project save --chip R7FA2E1A93CFM " + RAVEL_SOURCE_DIR +
                               "/samples/demo_ra2e1.hex " + project.string());
  ASSERT_EQ(saved.status, 0) << saved.out;

  ChildProcess sim(kBin + "/ravel300rx-sim",
                   {"--units", std::to_string(kUnits), "--home", home.path().string(), "--fault",
                    std::to_string(kFaultyUnit) + ":verify-mismatch"});
  ASSERT_TRUE(sim.LinesUntil("ready", 20s)) << "the simulator did not start";

  ChildProcess window(kBin + "/ravel300rx", {"--open", project.string()}, ChildProcess::Output::Pipe,
                      {"RAVEL300RX_HOME=" + home.path().string(), "QT_QPA_PLATFORM=xcb"});
  std::vector<unsigned long> main;
  ASSERT_TRUE(WaitFor([&] { return !(main = Windows(window.pid(), kWindowTitle)).empty(); }, 60s))
      << "the window was not shown";

  // Opening the project says so in a box; Enter closes it.
  const auto answerBox = [&](const char* what) {
    std::vector<unsigned long> box;
    ASSERT_TRUE(WaitFor([&] { return !(box = Windows(window.pid(), kBoxTitle)).empty(); }, 30s)) << "no box " << what;
    Type(box.front(), "Return");
    EXPECT_TRUE(WaitFor([&] { return Windows(window.pid(), kBoxTitle).empty(); }, 10s)) << "the box stayed " << what;
  };
  answerBox("after the project opened");
  ASSERT_FALSE(HasFatalFailure());

  // The window searches at start-up; each unit found names itself in the memo.
  const fs::path spool = home / "InfoMemo.spool";
  const auto allUnits = [&](const std::string& prefix) {
    const auto m = UnitMessages(spool);
    for (int u = 1; u <= kUnits; ++u) {
      if (!m.contains(u)) return false;
      const auto& lines = m.at(u);
      if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitFor([&] { return allUnits("找到设备："); }, 30s)) << ReadText(spool);

  Type(main.front(), "F4");
  ASSERT_TRUE(WaitFor([&] { return allUnits("Download Success!"); }, 60s)) << ReadText(spool);

  // Space runs Auto; its note comes first, in a box.
  Type(main.front(), "space");
  answerBox("with the note of Auto");
  ASSERT_FALSE(HasFatalFailure());

  const auto autoEnded = [&] {
    const auto m = UnitMessages(spool);
    for (int u = 1; u <= kUnits; ++u) {
      if (!m.contains(u)) return false;
      const auto& lines = m.at(u);
      if (Count(lines, u == kFaultyUnit ? "Chip Verify Failed!" : "Programming Success!") == 0) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitFor(autoEnded, 60s)) << ReadText(spool);
  const auto messages = UnitMessages(spool);
  for (int u = 1; u <= kUnits; ++u)
    EXPECT_EQ(Count(messages.at(u), "Programming Success!"), u == kFaultyUnit ? 0 : 1) << "C" << u;

  // The gauges as drawn on the screen: the faulty unit's bar red, the others blue, all full.
  QImage shot;
  std::vector<Bar> bars;
  const auto expected = [&] {
    if (bars.size() != kUnits) return false;
    for (int u = 1; u <= kUnits; ++u) {
      const Bar& b = bars[static_cast<std::size_t>(u - 1)];
      if (b.fill != (u == kFaultyUnit ? Fill::Red : Fill::Blue) || !b.full) return false;
    }
    return true;
  };
  WaitFor(
      [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(main.front()).toImage();
        bars = FindBars(shot);
        return expected();
      },
      10s);
  const fs::path png = fs::path(RAVEL_BUILD_DIR) / "window_xvfb.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(png.string()))) << png;
  EXPECT_TRUE(expected()) << Describe(bars) << " in " << png;

  // File, Exit: the window closes, and its spool becomes the log.
  Type(main.front(), "alt+f x");
  EXPECT_EQ(window.ExitCode(30s), 0);
  EXPECT_FALSE(fs::exists(spool));
  const fs::path logs = home / "RXxLogS";
  int logged = 0;
  if (fs::exists(logs)) {
    for (const auto& entry : fs::directory_iterator(logs))
      if (ReadText(entry.path()).find("Programming Success!") != std::string::npos) ++logged;
  }
  EXPECT_EQ(logged, 1) << "one log file with the run";

  sim.Command("quit");
  EXPECT_EQ(sim.ExitCode(10s), 0);
}

}  // namespace
}  // namespace ravel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "skipped: no X display (run it through scripts/with-xvfb)\n");
    return 77;
  }
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::fprintf(stderr, "skipped: xdotool is not installed (scripts/install-deps installs it)\n");
    return 77;
  }
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
