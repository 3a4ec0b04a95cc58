/*
 * These tests exercise the production line layer at two levels. The first is loading and
 * overriding the line settings file, which holds the station and the journal on/off choice and
 * folder. The second is the journal records a wired ProductionLine writes while simulated gang
 * units run commands. The LineJournal fixture builds a Gang of simulated units and writes a
 * settings file naming station ST-9 into the gang's program folder. It then constructs a
 * ProductionLine over the gang, the event loop and that folder. Make must run before Records or
 * MainChecksum, because both dereference gang.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/project.h"
#include "base/event_loop.h"
#include "gang_bench.h"
#include "line/journal.h"
#include "line/production_line.h"

namespace ravel::testing {
namespace {

// With no file, the station is the host name and the journal is on in "journal" under the program
// folder. Keys are trimmed and case-insensitive, and CRLF reads like LF. Lines starting with ";",
// the [Line] header and lines without "=" are ignored. Commas, spaces and "#" stay inside a value.
// An empty station falls back to the host name, and an absolute journal folder is kept as given.
// Unknown keys such as mqtt= are ignored. Of two journal lines the later wins, and "ON" restores
// the default folder.
TEST(LineConfig, TheFileChoosesStationAndJournalAndDefaultsFillTheRest) {
  TempFolder dir;
  const std::filesystem::path home = dir.path();
  struct Case {
    const char* text;  // nullptr: no file
    LineConfig config;
  };
  const Case cases[] = {
      {nullptr, {"host-7", true, home / "journal"}},
      {"[Line]\r\nstation=Gang 3, east\r\njournal=off\r\n", {"Gang 3, east", false, home / "journal"}},
      {"; the line's settings\n STATION = S #2 \nJournal = records\n", {"S #2", true, home / "records"}},
      {"station=\njournal=/var/line\nmqtt=broker\n", {"host-7", true, "/var/line"}},
      {"journal=somewhere\njournal=ON\n", {"host-7", true, home / "journal"}},
      {"[Line]\nnot a setting\n", {"host-7", true, home / "journal"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / std::string(kLineConfigFileName));
    if (c.text) WriteFile(dir / std::string(kLineConfigFileName), std::string(c.text));
    const LineConfigLoad load = LoadLineConfig(home, "host-7");
    EXPECT_EQ(load.config, c.config) << (c.text ? c.text : "no file");
    // None of these inputs, malformed lines and unknown keys included, may produce a note.
    EXPECT_FALSE(load.note) << *load.note;
  }
  std::filesystem::remove(dir / std::string(kLineConfigFileName));
  // A folder standing where the file should be makes the read fail. The load must still return
  // every default and add a note naming the file.
  std::filesystem::create_directories(dir / std::string(kLineConfigFileName));
  const LineConfigLoad unreadable = LoadLineConfig(home, "host-7");
  EXPECT_EQ(unreadable.config, (LineConfig{"host-7", true, home / "journal"}));
  ASSERT_TRUE(unreadable.note);
  EXPECT_NE(unreadable.note->find("RavelLine.ini\" cannot be read"), std::string::npos) << *unreadable.note;
}

// The arguments are the choice, the program folder and the working folder. "off" turns the journal
// off. Any other word is a folder resolved against the working folder, so "out" becomes /work/out.
// "On" in any case returns to the program folder's journal. An empty choice returns false and
// changes nothing, so the journal stays on.
TEST(LineConfig, AChoiceOverridesTheFileAndIsShownAsItStands) {
  LineConfig config{"s", true, "/p/journal"};
  EXPECT_EQ(JournalChoiceText(config), "Journal: on, /p/journal");
  EXPECT_TRUE(ChooseJournal(config, "off", "/p", "/work"));
  EXPECT_EQ(JournalChoiceText(config), "Journal: off");
  EXPECT_TRUE(ChooseJournal(config, "out", "/p", "/work"));
  EXPECT_EQ(JournalChoiceText(config), "Journal: on, /work/out");
  EXPECT_TRUE(ChooseJournal(config, "On", "/p", "/work"));
  EXPECT_EQ(config.journalFolder, "/p/journal");
  EXPECT_FALSE(ChooseJournal(config, "", "/p", "/work"));
  EXPECT_TRUE(config.journalOn);
}

// The wired program on simulated units, with the journal in its program folder.
class LineJournal : public ::testing::Test {
 protected:
  void Make(std::size_t units, const Gang::Configure& configure = {},
            const std::optional<std::string>& journalChoice = std::nullopt) {
    gang = std::make_unique<Gang>(units, configure);
    // The settings file is written before the line is built, so every record carries station ST-9.
    WriteFile(gang->folder() / std::string(kLineConfigFileName), std::string("station=ST-9\r\n"));
    line = std::make_unique<ProductionLine>(gang->gang(), loop, gang->folder(), LineChoices{journalChoice});
  }
  [[nodiscard]] std::vector<JournalRecord> Records(const std::filesystem::path& folder = {}) const {
    // The default is the journal subfolder of the program folder; a caller passes another folder
    // when the journal was sent elsewhere.
    const std::filesystem::path in = folder.empty() ? gang->folder() / std::string(kJournalFolderName) : folder;
    // The file name comes from the simulated clock's date. A skipped line or a read error fails
    // the test here rather than silently shrinking the record list.
    const JournalContents read = ReadJournal(in / JournalFileName(gang->clock.date));
    EXPECT_EQ(read.skipped, 0u);
    EXPECT_TRUE(read.error.empty()) << read.error;
    return read.records;
  }
  [[nodiscard]] std::string MainChecksum() {
    // The record's checksum field is compared against this "0x" plus eight-hex-digit text.
    return Format("0x%0.8x", gang->engine().app().job.mainSums.chip32);
  }

  EventLoop loop;
  std::unique_ptr<Gang> gang;
  std::unique_ptr<ProductionLine> line;
};

TEST_F(LineJournal, OnLineResultsAreRecordedPerUnit) {
  // Only unit index 1, shown as unit "2" in records, has a chip that is not blank, so only its
  // blank check ends NG.
  Make(2, [](std::size_t unit, SimUnitConfig& c) { c.faults.chipNotBlank = unit == 1; });
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  // These lines are captured now because the program command replaces each unit's last line.
  const std::string blankLines[] = {gang->LastLine(0), gang->LastLine(1)};
  const std::string blankChecksum = MainChecksum();
  AppCore& app = gang->engine().app();
  app.page.CheckBoxSN = app.page.OnLineSN_Chk = true;
  // With SNEdit 0x12345678 and GainEdit 0x02, the expected serials are 0x1234567A for unit 1 and
  // 0x1234567C for unit 2, each 2 above the one before.
  app.page.SNEdit = "0x12345678";
  app.page.GainEdit = "0x02";
  app.page.AddrEdit = "0x000003FE";
  // The blank check ran at the clock's starting 10:00:00, so the later time separates the two
  // commands' records.
  gang->clock.time = "10:05:00";
  (void)gang->Command([](Commands& c) { return c.Program(); });
  // The numbers went into the image: its checksum as the window shows it after the last one.
  const std::string programChecksum = MainChecksum();
  // The serial numbers changed the image, so program records must carry a different checksum from
  // the blank records.
  ASSERT_NE(programChecksum, blankChecksum);

  const std::vector<JournalRecord> records = Records();
  ASSERT_EQ(records.size(), 4u);
  struct Expected {
    std::string time, unit, port, operation, result, message, serial;
  };
  const Expected expected[] = {
      {"2026-12-12T10:00:00+08:00", "1", "/sim/1", "blank", "OK", blankLines[0], ""},
      {"2026-12-12T10:00:00+08:00", "2", "/sim/2", "blank", "NG", blankLines[1], ""},
      {"2026-12-12T10:05:00+08:00", "1", "/sim/1", "program", "OK", gang->LastLine(0), "0x1234567A"},
      {"2026-12-12T10:05:00+08:00", "2", "/sim/2", "program", "OK", gang->LastLine(1), "0x1234567C"},
  };
  // Units end in their own order within a command.
  std::vector<JournalRecord> sorted = records;
  // The sort is by time, then by unit text, which orders "1" before "2". This makes the comparison
  // independent of the order in which units finished.
  std::stable_sort(sorted.begin(), sorted.end(), [](const JournalRecord& a, const JournalRecord& b) {
    return a.time != b.time ? a.time < b.time : a.unit < b.unit;
  });
  for (std::size_t i = 0; i < 4; ++i) {
    const JournalRecord& r = sorted[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.time, e.time);
    EXPECT_EQ(r.station, "ST-9");
    EXPECT_EQ(r.unit, e.unit);
    EXPECT_EQ(r.port, e.port);
    EXPECT_EQ(r.operation, e.operation);
    EXPECT_EQ(r.result, e.result);
    EXPECT_EQ(r.message, e.message);
    EXPECT_EQ(r.serial, e.serial);
    // After sorting, the first two records are the blank check.
    EXPECT_EQ(r.checksum, i < 2 ? blankChecksum : programChecksum);
    EXPECT_EQ(r.project, "");
    // Seconds must have exactly three decimals: the point sits fourth from the end, as in "0.012".
    EXPECT_TRUE(r.seconds.find('.') == r.seconds.size() - 4) << r.seconds;
  }
  EXPECT_NE(blankLines[0], blankLines[1]) << "a failure carries its own message";
}

// A project names the job; stand-alone chips are recorded with what their unit was given.
TEST_F(LineJournal, StandAloneChipsAreRecordedOkAndNgWithTheJobTheirUnitWasGiven) {
  // Each unit gets a new chip on a timer while running stand-alone. Unit index 1 fails at rate 1.0
  // and unit index 0 at 0.0, so every chip of the second unit is NG.
  Make(2, [](std::size_t unit, SimUnitConfig& c) {
    c.autoInsertEvery = SimTime(300000);
    c.failureRate = unit == 1 ? 1.0 : 0.0;
  });
  AppCore& app = gang->engine().app();
  // Saving names the job, so every later record carries project "line.opj".
  ASSERT_EQ(SaveProject(app, gang->folder() / "line.opj"), ProjectOutcome::Saved);
  // Every record, stand-alone ones included, must carry this checksum, taken before the window
  // loads anything else.
  const std::string checksum = MainChecksum();
  (void)gang->Command([](Commands& c) { return c.AutoProgram(); });
  (void)gang->Command([](Commands& c) { return c.Download(); });
  gang->engine().StartOffLineProgram1Click();
  // What the window loads afterwards is not what the units program.
  WriteFile(gang->folder() / "other.hex", PatternHexFile(32));
  // Loading another file changes the window's checksum. This shows that stand-alone records use
  // what the unit was given, not what the window now holds.
  ASSERT_EQ(FirstLoad(app, gang->folder() / "other.hex"), LoadOutcome::Loaded);
  ASSERT_NE(MainChecksum(), checksum);
  // Runs the simulation so each unit completes several chips.
  gang->Run(2000);

  std::map<std::string, int> seen;  // "operation unit result" -> records
  for (const JournalRecord& r : Records()) {
    ++seen[r.operation + " " + r.unit + " " + r.result];
    EXPECT_EQ(r.project, "line.opj") << r.operation;
    EXPECT_EQ(r.checksum, checksum) << r.operation;
    if (r.operation != "stand-alone") continue;
    EXPECT_TRUE(r.message.starts_with(r.result == "OK" ? "Progrmming Completed : Successed !"
                                                        : "Progrmming Completed : Failed : Error=0x"))
        << r.message;
    EXPECT_EQ(r.serial, "");
    // "0.000" would mean no time was measured for the chip.
    EXPECT_NE(r.seconds, "0.000");
  }
  const TUnitChannel& ok = gang->engine().link().channel(UnitIndex(0));
  const TUnitChannel& ng = gang->engine().link().channel(UnitIndex(1));
  // At least two chips each make the per-unit counts below meaningful.
  ASSERT_GE(ok.OkCount, 2u);
  ASSERT_GE(ng.NgCount, 2u);
  // Stand-alone records must match the counts the unit channels keep, one record per chip. Each of
  // auto and download leaves exactly one OK record per unit.
  const std::map<std::string, int> expected = {
      {"auto 1 OK", 1},
      {"auto 2 OK", 1},
      {"download 1 OK", 1},
      {"download 2 OK", 1},
      {"stand-alone 1 OK", static_cast<int>(ok.OkCount)},
      {"stand-alone 2 NG", static_cast<int>(ng.NgCount)},
  };
  EXPECT_EQ(seen, expected);
}

// The file's choice, or the one given instead (run --journal).
TEST_F(LineJournal, TheJournalGoesWhereItIsToldOrNowhere) {
  TempFolder elsewhere;
  enum class Where { ProgramFolder, Elsewhere, Nowhere };
  struct Case {
    std::optional<std::string> choice;
    std::string shown;
    Where where;
  };
  // No choice uses the file's default in the program folder, "off" writes nowhere, and a folder
  // path writes only there.
  const Case cases[] = {
      {std::nullopt, "Journal: on, ", Where::ProgramFolder},
      {"off", "Journal: off", Where::Nowhere},
      {elsewhere.path().string(), "Journal: on, " + elsewhere.path().string(), Where::Elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Make rebuilds the gang and the line for each case with that case's choice.
    Make(1, {}, c.choice);
    (void)gang->Command([](Commands& cmd) { return cmd.BlankCheck(); });
    // The startup lines are the journal choice and the MQTT line. MQTT is off because the file
    // sets only the station.
    const std::vector<std::string> lines = line->StartupLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(c.shown)) << lines[0];
    EXPECT_EQ(lines[1], "MQTT: off");
    const std::filesystem::path inProgramFolder = gang->folder() / std::string(kJournalFolderName);
    // The program folder's journal must not even be created when the journal is off or sent
    // elsewhere.
    EXPECT_EQ(std::filesystem::exists(inProgramFolder), c.where == Where::ProgramFolder);
    EXPECT_EQ(std::filesystem::is_empty(elsewhere.path()), c.where != Where::Elsewhere);
    if (c.where != Where::Nowhere) {
      // One blank check on one unit gives exactly one record.
      EXPECT_EQ(Records(c.where == Where::Elsewhere ? elsewhere.path() : inProgramFolder).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace ravel::testing
