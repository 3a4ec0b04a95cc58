/*
 * Runs the command-line program's run command end to end against units simulated on pseudo
 * terminals. It checks the exit status, the JSON summary, the log, the journal and what the
 * program prints on a pipe or a terminal. Each test first calls the fixture's StartUnits, which
 * copies the firmware file into a temporary program folder and waits until the simulator says it
 * is ready. A test then starts the program through Cli, which waits and returns status and output,
 * or through StartRun, which keeps a child process that can be signalled or read from.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "line/journal.h"
#include "object_file_fixture.h"
#include "sim_process.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;

std::string Text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode keeps the bytes as written, so CRLF and UTF-8 text compare exactly.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search restarts one character after each match, so overlapping matches count: "aaa" holds
  // "aa" twice.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The records of every day's file in a journal folder; none when there is no folder.
std::vector<JournalRecord> JournalIn(const std::filesystem::path& folder) {
  std::vector<JournalRecord> records;
  // A journal that is switched off leaves no folder, and the caller then expects zero records.
  if (!std::filesystem::exists(folder)) return records;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    const JournalContents read = ReadJournal(file.path());
    // Every journal record the program writes must parse; a skipped one fails the test, but the
    // rest of that file's records still count.
    EXPECT_EQ(read.skipped, 0u) << file.path();
    records.insert(records.end(), read.records.begin(), read.records.end());
  }
  return records;
}

// Units simulated on pseudo terminals in a program folder of their own, with the firmware file.
class RunOverTerminals : public ::testing::Test {
 protected:
  void StartUnits(int count, const std::vector<std::string>& extra = {}) {
    // The program looks for the firmware file in its program folder, which here is the temporary
    // home.
    std::filesystem::copy_file(std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR", home / "Ravel300RHX.FWR");
    std::vector<std::string> args = {"--units", std::to_string(count), "--home", home.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<SimProcess>(args);
    // Every later step talks to the simulated units, so the test stops if the ready line never
    // comes.
    ASSERT_TRUE(sim->LinesUntil("ready")) << "the simulator did not start";
  }
  std::string Home() const { return " --home " + home.path().string() + " "; }
  // The tests expect unit N's port at home/unitN, the path the summary and the journal report.
  std::string Port(int unit) const { return (home / ("unit" + std::to_string(unit))).string(); }
  // The summary's text for one unit of a command.
  std::string UnitEntry(int unit, const std::string& result) const {
    // The object is left open, so callers can append the message field or search on the prefix
    // alone.
    return "{\"unit\": " + std::to_string(unit) + ", \"port\": \"" + Port(unit) + "\", \"result\": \"" + result + "\"";
  }
  // run, as a child process, with the program folder, the summary file and a small RA job.
  std::unique_ptr<ChildProcess> StartRun(const std::string& commands,
                                         ChildProcess::Output output = ChildProcess::Output::Pipe) {
    // Each command word becomes an argument of its own, after the chip and the object file.
    std::vector<std::string> args = {"run", "--home", home.path().string(), "--json", Json(), "--chip", kRaPart, RaImage()};
    std::istringstream words(commands);
    for (std::string w; words >> w;) args.push_back(w);
    return std::make_unique<ChildProcess>(std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli", args, output);
  }
  std::string Json() const { return (home / "run.json").string(); }
  std::string RaImage() const { return samples + "demo_ra2e1.hex"; }
  std::string RaJob() const { return std::string(" --chip ") + kRaPart + " " + RaImage() + " "; }

  static constexpr const char* kRaPart = "R7FA2E1A93CFM";

  TempFolder home;
  std::unique_ptr<SimProcess> sim;
  const std::string samples = std::string(RAVEL_SOURCE_DIR) + "/samples/";
};

TEST_F(RunOverTerminals, FourUnitsDownloadAProgramItAndReadItBack) {
  StartUnits(4);
  const std::string project = (home / "job.opj").string();
  ASSERT_EQ(Cli("project save --chip R7F7010343xxx " + samples + "demo_f1l.mot " + project).status, 0);
  const std::string json = (home / "run.json").string();
  // The project saved first carries the chip and the file, so the run needs only --project. It
  // runs download, then Auto, then a read of the main flash into back.bin.
  const CliRun run = Cli("run" + Home() + "--json " + json + " --project " + project + " download auto read-main " +
                      (home / "back.bin").string());
  ASSERT_EQ(run.status, 0) << run.out;
  // Cli's output is a pipe, so the run must print no escape sequence of the live line.
  EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "no live line when the output is no terminal";
  EXPECT_NE(run.out.find("C4 : Download Success!"), std::string::npos);
  EXPECT_NE(run.out.find("C3 : Programming Success!"), std::string::npos);

  // load writes the main flash image that the file gives, the reference the chip read must match.
  ASSERT_EQ(Cli("load --chip R7F7010343xxx " + samples + "demo_f1l.mot --save-main " + (home / "ref.bin").string()).status,
            0);
  EXPECT_EQ(Text(home / "back.bin"), Text(home / "ref.bin")) << "the chip holds the image";

  const std::string summary = Text(json);
  EXPECT_NE(summary.find("{\"command\": \"download\", \"round\": 1, \"result\": \"pass\""), std::string::npos) << summary;
  for (int unit = 1; unit <= 4; ++unit)
    EXPECT_NE(summary.find("{\"unit\": " + std::to_string(unit) + ", \"port\": \"" + (home / ("unit" + std::to_string(unit))).string() +
                           "\", \"result\": \"pass\", \"message\": \"Programming Success!\""),
              std::string::npos)
        << unit << summary;
  EXPECT_FALSE(std::filesystem::exists(home / "ResDW.Txt")) << "run answers through its status, not the result file";
  EXPECT_TRUE(std::filesystem::is_directory(home / "RXxLogS")) << "the log is written as the window writes it";
}

TEST_F(RunOverTerminals, AUnitUnpluggedInTheMiddleOfAutoFailsAlone) {
  // The simulator hangs up unit 2 part way through; the fault string is passed to the simulator as
  // it is.
  StartUnits(3, {"--fault", "2:hangup=8"});
  const std::string json = (home / "run.json").string();
  const CliRun run = Cli("run" + Home() + "--json " + json + " --chip R7F7010343xxx " + samples + "demo_f1l.mot auto");
  // One failing unit makes the run's status 1, while the other units still pass.
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string summary = Text(json);
  EXPECT_NE(summary.find("{\"unit\": 2, \"port\": \"" + (home / "unit2").string() + "\", \"result\": \"fail\""),
            std::string::npos)
      << summary;
  for (const int unit : {1, 3})
    EXPECT_NE(summary.find("{\"unit\": " + std::to_string(unit) + ", \"port\": \"" +
                           (home / ("unit" + std::to_string(unit))).string() + "\", \"result\": \"pass\""),
              std::string::npos)
        << unit << summary;
}

TEST_F(RunOverTerminals, ExitStatusTellsWhatHappened) {
  StartUnits(2);
  // The second line is the one the file reader answers with a line error, for the two cases that
  // load this file.
  WriteFile(home / "line_error.hex", Lines({HexLine(0, 0, Bytes(16, 1)), ":0400100001020304FF"}));
  const std::string job = " --chip R7F7010343xxx ";
  const std::string lineError = job + (home / "line_error.hex").string() + " ";
  struct Case {
    const char* what;
    std::string args;
    int status;
  };
  // Status 2 is a bad command line, found before any unit is touched. Status 1 is a refusal or a
  // unit that does not pass, and 0 means every unit passed. Status 3 comes only from the check
  // after the table, where no unit is found.
  const Case cases[] = {
      {"no command", "run" + Home() + job, 2},
      {"an unknown option", "run --frobnicate" + Home() + job + "blank", 2},
      {"more units than there can be", "run --units 11" + Home() + job + "blank", 2},
      {"a read length the address dialog does not offer", "run" + Home() + job + "read-address 0 8", 2},
      {"a read range whose end is below its start", "run" + Home() + job + "read-memory 0x100 0xFF", 2},
      {"a read saved to a file of no known format", "run" + Home() + job + "read-main out.txt", 2},
      {"a monitor of no time", "run" + Home() + job + "monitor 0", 2},
      {"a refused command: no object file", "run" + Home() + job + "program", 1},
      {"a disabled unit is never started", "run" + Home() + "--disable 1,2" + job + "blank", 1},
      {"a dynamic code outside the chip", "run" + Home() + RaJob() + "dynamic-code 0x90000000 X", 1},
      {"a line error answered with abort loads nothing", "run" + Home() + "--abort-on-error" + lineError + "blank", 1},
      {"a line error answered with OK", "run" + Home() + lineError + "blank", 0},
      {"a search, then a blank check of both", "run" + Home() + job + "search blank", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cli(c.args).status, c.status) << c.what << "\n" << Cli(c.args).out;

  TempFolder empty;
  // A config with one unit on a node that does not exist, together with a one-second search, gives
  // status 3.
  std::ofstream(empty / "ConfigSkg.ini") << "[Connection]\r\nTOTDEV=1\r\nDEV1=/nonexistent/tty\r\n";
  EXPECT_EQ(Cli("run --home " + empty.path().string() + " --search-timeout 1" + job + "blank").status, 3);
}

TEST_F(RunOverTerminals, TheSummaryListsEachUnitOfASearchAndEachRefusal) {
  StartUnits(2);
  // The search passes on both units, then the dynamic code address lies outside the chip; that
  // refusal gives the run status 1.
  const CliRun run = Cli("run" + Home() + "--json " + Json() + RaJob() + "search dynamic-code 0x90000000 X");
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string summary = Text(Json());
  // A passing search puts the found device's name and firmware version in its message.
  EXPECT_NE(summary.find("{\"command\": \"search\", \"round\": 1, \"result\": \"pass\", \"units\": [" + UnitEntry(1, "pass") +
                         ", \"message\": \"找到设备：Ravel300RX V1.05!\""),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find(UnitEntry(2, "pass")), std::string::npos) << summary;
  // A refused command still gets an entry, holding the refusal text and an empty unit list.
  EXPECT_NE(summary.find("{\"command\": \"dynamic-code\", \"round\": 1, \"result\": \"fail\", \"refused\": \"Address if Out "
                         "of Chip, Please Check!\", \"units\": []}"),
            std::string::npos)
      << summary;
}

// Unit 2's chips are never blank, so every blank check there fails.
TEST_F(RunOverTerminals, RepeatStopsAfterAFailingRoundUnlessToldToKeepGoing) {
  StartUnits(2, {"--fault", "2:not-blank"});
  struct Case {
    const char* options;
    int rounds;
    int status;
  };
  // With unit 2 disabled, all three rounds pass. Otherwise the first failing round ends the run,
  // unless --keep-going asks for all three rounds, which still end with status 1.
  const Case cases[] = {
      {"--repeat 3 --disable 2", 3, 0},
      {"--repeat 3", 1, 1},
      {"--repeat 3 --keep-going", 3, 1},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli("run" + Home() + c.options + " --json " + Json() + RaJob() + "blank");
    EXPECT_EQ(run.status, c.status) << c.options << "\n" << run.out;
    const std::string summary = Text(Json());
    // Each round writes one entry per command, so the number of blank entries is the number of
    // rounds run, and the last round's number must appear.
    EXPECT_EQ(Count(summary, "\"command\": \"blank\""), static_cast<std::size_t>(c.rounds)) << c.options << summary;
    EXPECT_NE(summary.find("\"round\": " + std::to_string(c.rounds) + ","), std::string::npos) << c.options << summary;
  }
}

TEST_F(RunOverTerminals, CtrlCStopsEveryUnitWritesTheSummaryAndTheLogAndEnds) {
  // Programming is slowed to a second per kilobyte, so the signal arrives while programming is
  // still going on.
  StartUnits(2, {"--program-ms-per-kb", "1000"});
  const auto run = StartRun("auto");
  ASSERT_TRUE(run->LinesUntilHolding("Starting Data programming", 20s)) << "programming never began";
  run->Signal(SIGINT);
  // 130 is 128 plus 2, the number of SIGINT: the shell's status for a program ended by that
  // signal.
  EXPECT_EQ(run->ExitCode(10s), 130);

  const std::string summary = Text(Json());
  for (const int unit : {1, 2})
    EXPECT_NE(summary.find(UnitEntry(unit, "fail") + ", \"message\": \"Stopped by the operator\""), std::string::npos)
        << unit << summary;
  // The log is written at the close, once the ports are closed.
  std::string log;
  // The log may be split into several files, so all of them are joined before counting; each
  // unit's stop must be logged exactly once.
  for (const auto& file : std::filesystem::directory_iterator(home / "RXxLogS")) log += Text(file.path());
  EXPECT_EQ(Count(log, "Stopped by the operator"), 2u) << log;
}

TEST_F(RunOverTerminals, StandAloneUnitsAreMonitoredWithTheirCounts) {
  // The simulated chips arrive and fail at the given rates, drawn from seed 5.
  StartUnits(2, {"--auto-insert", "0.3", "--failure-rate", "0.4", "--seed", "5"});
  // The run does a download, goes offline and then monitors for 3; the process ends on its own,
  // and RestOfOutput reads up to that end.
  const auto run = StartRun("download offline monitor 3");
  const std::string out = run->RestOfOutput();
  const auto status = run->ExitCode();
  ASSERT_TRUE(status.has_value());
  const std::string summary = Text(Json());

  // Each unit's last count line is what the summary gives it.
  bool anyNg = false;
  int chips = 0;
  for (const int unit : {1, 2}) {
    // Group 1 captures the whole count text and groups 2 and 3 the numbers: for "C1 : OK=4, NG=1."
    // group 1 is "OK=4, NG=1." and group 3 is "1".
    const std::regex counts("C" + std::to_string(unit) + " : (OK=([0-9]+), NG=([0-9]+)\\.)");
    std::string last;
    for (std::sregex_iterator it(out.begin(), out.end(), counts), end; it != end; ++it) {
      last = (*it)[1];
      // Any count line with a nonzero NG, not only the last one, makes the expected status 1.
      anyNg = anyNg || (*it)[3] != "0";
      ++chips;
    }
    ASSERT_FALSE(last.empty()) << "unit " << unit << " reported no chip\n" << out;
    // A unit passes in the summary only when its last count has NG=0, and its message is that last
    // count text.
    EXPECT_NE(summary.find(UnitEntry(unit, last.find("NG=0.") != std::string::npos ? "pass" : "fail") +
                           ", \"message\": \"" + last + "\""),
              std::string::npos)
        << summary;
  }
  EXPECT_NE(out.find("Progrmming Completed : Successed !"), std::string::npos) << out;
  EXPECT_NE(out.find("Do Main Flash Programming...."), std::string::npos) << out;
  // The journal has a record for every chip counted, as well as the downloads.
  std::map<std::string, int> journaled;
  // Records are tallied by operation, unit and result, for example "stand-alone 2 NG".
  for (const JournalRecord& r : JournalIn(home / "journal")) ++journaled[r.operation + " " + r.unit + " " + r.result];
  EXPECT_EQ(journaled["download 1 OK"] + journaled["download 2 OK"], 2);
  EXPECT_EQ(journaled["stand-alone 1 OK"] + journaled["stand-alone 1 NG"] + journaled["stand-alone 2 OK"] +
                journaled["stand-alone 2 NG"],
            chips);
  EXPECT_EQ(*status, anyNg ? 1 : 0) << out;
}

// By default the journal is in the program folder; --journal puts it elsewhere or stops it.
TEST_F(RunOverTerminals, ResultsAreJournaledWhereTheRunSays) {
  StartUnits(2);
  TempFolder elsewhere;
  struct Case {
    std::string option;
    std::string shown;
    std::filesystem::path folder;  // where the records go; empty for none
  };
  const Case cases[] = {
      {"", "Journal: on, " + (home / "journal").string(), home / "journal"},
      {"--journal off ", "Journal: off", {}},
      {"--journal " + elsewhere.path().string() + " ", "Journal: on, " + elsewhere.path().string(), elsewhere.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The folder is cleared before each case, so the off case finds no records left by the default
    // case.
    std::filesystem::remove_all(home / "journal");
    const CliRun run = Cli("run" + Home() + c.option + RaJob() + "blank");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    // In the off case the default folder is searched, and nothing may appear there.
    const std::vector<JournalRecord> records = JournalIn(c.folder.empty() ? home / "journal" : c.folder);
    // Two records, one blank check per unit.
    ASSERT_EQ(records.size(), c.folder.empty() ? 0u : 2u);
    for (const JournalRecord& r : records) {
      EXPECT_EQ(r.operation, "blank");
      EXPECT_EQ(r.result, "OK");
      // Each record's port is the one simulated for its unit number.
      EXPECT_EQ(r.port, Port(std::stoi(r.unit)));
    }
  }
}

// The summary goes to a temporary file as the commands end; one that cannot take its name is
// said so, the run's status stands, and no temporary file is left.
TEST_F(RunOverTerminals, ASummaryThatCannotBeWrittenIsToldAndLeavesNothing) {
  StartUnits(1);
  const auto summary = home / "summary.json";
  // A directory at the summary's name cannot be replaced by a file.
  std::filesystem::create_directory(summary);
  const CliRun run = Cli("run" + Home() + "--json " + summary.string() + RaJob() + "blank blank");
  // The commands themselves pass, so the status is 0 even though the summary failed.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("run: Cannot replace \"" + summary.string() + "\""), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::is_empty(summary));
  // A temporary file would carry the prefix "summary.json.", and none may remain.
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    EXPECT_EQ(entry.path().filename().string().find("summary.json."), std::string::npos) << entry.path();
}

TEST_F(RunOverTerminals, UpgradeAndSearchAgain) {
  // Unit 2 starts with old firmware; upgrade, search and blank then run on both units.
  StartUnits(2, {"--fault", "2:old-firmware"});
  const CliRun run = Cli("run" + Home() + "--json " + Json() + RaJob() + "upgrade search blank");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string summary = Text(Json());
  for (const int unit : {1, 2})
    EXPECT_NE(summary.find(UnitEntry(unit, "pass") + ", \"message\": \"Firmware 1 Upgrade Completed!\""),
              std::string::npos)
        << unit << summary;
  EXPECT_EQ(Count(run.out, "C2 : 开始升级编程器固件......"), 2u) << "once found old at the start, once asked\n" << run.out;
}

TEST_F(RunOverTerminals, ADynamicCodeIsProgrammedAndReadBackByAddress) {
  StartUnits(1);
  // 0x2FF8 lies 8 bytes into the 16 bytes read from 0x2FF0, so the read shows "RAVEL" at bytes 8
  // to 12; read-memory reads the same 16 bytes as a range.
  const CliRun run = Cli("run" + Home() + "--json " + Json() + RaJob() +
                         "download erase dynamic-code 0x2FF8 RAVEL read-address 0x2FF0 16 read-memory 0x2FF0 0x2FFF");
  ASSERT_EQ(run.status, 0) << run.out;
  // load gives the image the download wrote, which holds none of the dynamic code.
  const CliRun image = Cli("load" + RaJob() + "--save-main " + (home / "image.bin").string());
  ASSERT_EQ(image.status, 0) << image.out;
  const std::vector<std::uint8_t> bytes = ReadBytes(home / "image.bin");
  ASSERT_GE(bytes.size(), 0x3000u);
  std::string row = "0x00002FF0 :";
  for (std::size_t i = 0; i < 16; ++i) {
    // For i = 8 the expected byte is 'R'; from i = 13 on it is the image byte again, at 0x2FFD.
    const std::uint8_t b = i >= 8 && i < 13 ? static_cast<std::uint8_t>("RAVEL"[i - 8]) : bytes[0x2FF0 + i];
    // Each byte prints as a blank and two hex digits, with two more blanks after every fourth
    // byte, so the third group reads " 52 41 56 45  ".
    row += Format(" %0.2x", b) + (i % 4 == 3 ? "  " : "");
  }
  EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
  EXPECT_NE(run.out.find("C1 : Read Chip Specific Address Range Data Success!"), std::string::npos) << run.out;
}

TEST_F(RunOverTerminals, OnATerminalALiveLineIsRedrawnAndTheMemoLinesStayWhole) {
  // Unit 2 is slowed, so both gauges show together for a while and unit 1 ends first.
  StartUnits(2, {"--fault", "2:delay=100"});
  const auto run = StartRun("download auto", ChildProcess::Output::Terminal);
  const std::string out = run->RestOfOutput();
  EXPECT_EQ(run->ExitCode(), 0) << out;

  // A carriage return followed by erase to the end of the line: the sequence that starts each
  // redraw of the live line.
  const std::string redraw = "\r\x1b[K";
  EXPECT_TRUE(std::regex_search(out, std::regex("\r\x1b\\[KC1 [0-9]+% (running|pass)  C2 [0-9]+% running")))
      << "a live line with both units: " << out;
  EXPECT_NE(out.find(redraw + "C1 100% pass  C2 "), std::string::npos) << "unit 1 ends long before unit 2: " << out;
  // What stays on each row once it is done: the text after the row's last redraw.
  std::map<std::string, int> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Each terminal row keeps only what was written after its last redraw; the CR left over from
    // the terminal's CRLF is stripped.
    const std::size_t cut = line.rfind(redraw);
    std::string row = cut == std::string::npos ? line : line.substr(cut + redraw.size());
    if (!row.empty() && row.back() == '\r') row.pop_back();
    EXPECT_EQ(row.find("% running"), std::string::npos) << "a live line left in the memo: " << row;
    // The time stamp is removed so that equal memo lines count together.
    ++rows[std::regex_replace(row, std::regex("^> [0-9:]{8} "), "> ")];
  }
  for (const char* memo : {"> C1 : Download Success!", "> C2 : Download Success!", "> C1 : Programming Success!",
                           "> C2 : Programming Success!"})
    EXPECT_EQ(rows[memo], 1) << memo << "\n" << out;
  // The text after the last line end must be empty or end on a redraw, which leaves that row
  // blank.
  const std::string tail = out.substr(out.rfind("\r\n") + 2);
  EXPECT_TRUE(tail.empty() || tail.ends_with(redraw)) << "the live line is gone at the end: " << tail;
}

}  // namespace
}  // namespace ravel::testing
