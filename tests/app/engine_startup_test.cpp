/*
 * Checks engine start-up through FormShow: the files read and removed, the first memo lines, the
 * window state left behind and the first search armed on Timer2 rather than run at once. It also
 * checks how command-line arguments choose batch mode and auto-exit.
 */
#include "engine_fixture.h"

namespace ravel::testing {
namespace {

// A result file present at start is deleted, and startupLines are logged first, stamped like every
// other line.
TEST_F(EngineTest, StartUpWithTheFirmwareFileListsThePortsAndArmsTheFirstSearch) {
  WriteConfig(4, 4);
  WriteFirmware("V1.05");
  WriteFile(dir / "ResDW.Txt", "Download Success\r\n");
  Create();
  engine->startupLines = {"Program folder: " + dir.path().string() + " (RAVEL300RX_HOME)"};
  engine->FormShow({});

  EXPECT_FALSE(std::filesystem::exists(dir / "ResDW.Txt"));
  ASSERT_FALSE(console.memo.empty());
  EXPECT_EQ(console.memo.front(), "> 2026-12-12 10:00:00 Program folder: " + dir.path().string() + " (RAVEL300RX_HOME)");
  EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 Hello Ravel300RX User!------2026-12-12,10:00:00")) << console.MemoText();
  EXPECT_TRUE(console.boxes.empty());
  EXPECT_TRUE(engine->firmware().FirmwareLoaded);
  // RequiredVersion holds the firmware file's version text; its first five characters are
  // compared.
  EXPECT_EQ(std::string(engine->link().RequiredVersion.data(), 5), "V1.05");
  EXPECT_EQ(calls, std::vector<std::string>{"log configuration read"});

  const WindowState& w = engine->window();
  EXPECT_EQ(w.UnitCount, 4);
  EXPECT_TRUE(w.SearchPending);
  EXPECT_TRUE(w.Timer2Enabled);
  EXPECT_FALSE(w.BatchMode);
  EXPECT_EQ(w.ReadLength, 256);
  ASSERT_EQ(portLists.size(), 1u);
  EXPECT_EQ(portLists[0].Items, (std::vector<std::string>{"/sim/1", "/sim/2", "/sim/3", "/sim/4"}));
  // Every channel starts with an upgrade pending, and only the four configured units' gauges are
  // shown.
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    EXPECT_TRUE(Channel(i).UpgradePending) << i;
    EXPECT_EQ(Gauge(i).visible, i < 4) << i;
    EXPECT_EQ(ports[i]->opens, 0) << i;  // the search waits for Timer2
  }
}

// Without a firmware file the engine logs the missing path, raises exactly one box and leaves
// RequiredVersion at its default.
TEST_F(EngineTest, StartUpWithoutTheFirmwareFileSaysSoInTheMemoAndOneBox) {
  WriteConfig(2, 2);
  Start();
  const std::string path = (dir / "Ravel300RHX.FWR").string();
  EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 File of \"" + path + "\" is not Found!")) << console.MemoText();
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "文件\"" + path + "\"没有找到，请确认！");
  EXPECT_FALSE(engine->firmware().FirmwareLoaded);
  EXPECT_EQ(engine->link().RequiredVersion, FirmwareVersion{});
}

// A first argument makes a batch run even when the project file is missing. A second argument of
// off in any letter case adds auto-exit; on does not. BatchModeChanged fires once with the batch
// flag, and ViewsChanged fires only when the project actually loaded.
TEST_F(EngineTest, CommandLineMakesABatchRunWithAutoExitForOffInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool projectExists;
    bool batch;
    bool autoExit;
  };
  WriteConfig(2, 2);
  WriteFirmware();
  const std::string project = WriteProject().string();
  const std::string missing = (dir / "missing.opj").string();
  const Case cases[] = {
      {{}, false, false, false},
      {{project}, true, true, false},
      {{project, "off"}, true, true, true},
      {{project, "OFF"}, true, true, true},
      {{project, "Off"}, true, true, true},
      {{project, "on"}, true, true, false},
      {{missing, "off"}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
    // Create makes a new engine for each case, but the console is shared, so its memo is cleared
    // here.
    console.memo.clear();
    std::vector<bool> toolbar;
    int viewChanges = 0;
    Create();
    engine->notices.BatchModeChanged = [&](bool batch) { toolbar.push_back(batch); };
    engine->notices.ViewsChanged = [&] { ++viewChanges; };
    engine->FormShow(c.args);

    EXPECT_EQ(engine->window().BatchMode, c.batch);
    EXPECT_EQ(engine->window().AutoExit, c.autoExit);
    EXPECT_EQ(toolbar, std::vector<bool>{c.batch});
    EXPECT_EQ(engine->app().job.FileLoaded, c.projectExists);
    EXPECT_EQ(viewChanges, c.projectExists ? 1 : 0);
    if (c.batch) {
      EXPECT_EQ(engine->window().BatchProject, c.args[0]);
    }
    EXPECT_EQ(MemoHas("> 2026-12-12 10:00:00 File of \"" + missing + "\" is not Found!"),
              c.batch && !c.projectExists);
  }
}

}  // namespace
}  // namespace ravel::testing
