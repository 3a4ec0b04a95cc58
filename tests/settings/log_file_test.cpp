/*
 * Tests how memo lines spooled to InfoMemo.spool by MemoSpool become a log file through
 * WriteLogFile, and how OpenMemoSpool recovers lines that a crashed run left behind. Each case
 * sets a fake clock, opens the spool with OpenMemoSpool, appends lines, then calls WriteLogFile
 * with a LogConfig and checks the returned status, file, message and detail against what is on
 * disk. A default LogConfig gives a program-named log under RXxLogS, stamped from the clock.
 * Operator builds a config that names the file and chooses between replacing and appending by its
 * mode. Failures are forced by putting folders or files where logs or folders belong, or by
 * FileSizeLimit capping writes.
 */
#include "settings/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "fake_clock.h"
#include "file_size_limit.h"
#include "temp_folder.h"

namespace ravel {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FileSizeLimit;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteFile;

// A config for an operator-named log: logging on, a second field of 1, `mode` as the third field
// and `name` as the file. The cases below use 0 to replace, 1 to replace or create, and 2 to
// append.
LogConfig Operator(int mode, std::string name) { return {true, 1, mode, std::move(name)}; }

std::vector<std::string> MemoLines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(Format("> 10:23:%0.2d C%d : 芯片编程成功！", i % 60, i % 10 + 1));
  return lines;
}

// Joins the lines as the log file holds them, each one ended with CR LF, the last included. An
// empty vector gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A program folder whose spool holds the given memo lines, at 10:23:45 on 6 May 2021.
class LogRun {
 public:
  // The clock is set before opening because OpenMemoSpool takes it. A result of nullopt from
  // OpenMemoSpool or Append means there is no error to report.
  explicit LogRun(const std::vector<std::string>& lines = {}) {
    clock.date = "2021/05/06";
    clock.time = "10:23:45";
    EXPECT_EQ(OpenMemoSpool(app.path(), clock, spool), std::nullopt);
    for (const auto& line : lines) EXPECT_EQ(spool.Append(line), std::nullopt);
  }
  [[nodiscard]] fs::path SpoolFile() const { return app / "InfoMemo.spool"; }
  // The program-named log for the clock's 2021/05/06 10:23:45, as ProgramLogFileName stamps it.
  [[nodiscard]] fs::path ProgramLog() const { return app / "RXxLogS" / "RarORe_2021_05_06_10_23_45.log"; }

  TempFolder app;
  FakeClock clock;
  MemoSpool spool;
};

TEST(ProgramLogFileName, StampsDateAndTimeWithUnderscores) {
  struct Case {
    const char* date;
    const char* time;
    const char* name;
  } cases[] = {
      {"2021/05/06", "10:23:45", "RarORe_2021_05_06_10_23_45.log"},
      {"2021-05-06", "10:23:45", "RarORe_2021_05_06_10_23_45.log"},
      {"06.05.2021", "9:05:00", "RarORe_06.05.2021_9_05_00.log"},
  };
  // Both '/' and '-' in the date and ':' in the time become '_', while '.' stays. A one-digit hour
  // is not padded, as the third case shows.
  for (const Case& c : cases) {
    FakeClock clock;
    clock.date = c.date;
    clock.time = c.time;
    EXPECT_EQ(ProgramLogFileName(clock), c.name);
  }
}

TEST(OperatorLogPath, ABareNameLiesInTheProgramFolderAndAFullPathStays) {
  // A relative name, bare or with folders, is joined to the program folder. An absolute name is
  // used as given.
  EXPECT_EQ(OperatorLogPath("/opt/rx", "RarORe2021.log"), fs::path("/opt/rx/RarORe2021.log"));
  EXPECT_EQ(OperatorLogPath("/opt/rx", "logs/a.log"), fs::path("/opt/rx/logs/a.log"));
  EXPECT_EQ(OperatorLogPath("/opt/rx", "/var/log/line3.log"), fs::path("/var/log/line3.log"));
}

TEST(WriteLogFile, AProgramNamedLogNeedsMoreThanSixLines) {
  struct Case {
    int lines;
    LogWriteStatus status;
  } cases[] = {{0, LogWriteStatus::Short}, {6, LogWriteStatus::Short}, {7, LogWriteStatus::Written}};
  // Six lines or fewer give Short, and no RXxLogS folder is made. The result still names the file
  // the log would have had.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    LogRun run(MemoLines(c.lines));
    const auto result = WriteLogFile(run.app.path(), LogConfig{}, run.spool, run.clock);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.file, run.ProgramLog());
    // Neither Short nor Written carries a message for the operator.
    EXPECT_EQ(result.message, "");
    if (c.status == LogWriteStatus::Written) {
      EXPECT_EQ(ReadText(run.ProgramLog()), CrLf(MemoLines(c.lines)));
    } else {
      EXPECT_FALSE(fs::exists(run.app / "RXxLogS"));
    }
    // The spool file is removed whether or not the log was written.
    EXPECT_FALSE(fs::exists(run.SpoolFile()));
  }
}

TEST(WriteLogFile, AnOperatorNamedLogIsReplacedOrExtended) {
  const std::vector<std::string> lines = {"> 2021/05/06 10:23:45 one", "> 10:23:46 C2 : two"};
  TempFolder elsewhere;
  struct Case {
    const char* name;
    LogConfig config;
    fs::path file;  // empty: RarORe2021.log in the program folder
    std::optional<std::string> old;
    std::string expected;
  };
  // Mode 2 on a missing file first writes "Orvane Log File!" as a line. On an existing file whose
  // last line has no CR LF, it ends that line first, so "old" becomes "old\r\n" before the new
  // lines.
  const Case cases[] = {
      {"item 0 replaces a file of the name", Operator(0, "RarORe2021.log"), {}, "old\r\n", CrLf(lines)},
      {"item 1 replaces a file at a full path", Operator(1, (elsewhere / "line3.log").string()),
       elsewhere / "line3.log", "old\r\n", CrLf(lines)},
      {"item 1 creates a missing file", Operator(1, "RarORe2021.log"), {}, std::nullopt, CrLf(lines)},
      {"item 2 appends",
       Operator(2, "RarORe2021.log"),
       {},
       "Orvane Log File!\r\nold\r\n",
       "Orvane Log File!\r\nold\r\n" + CrLf(lines)},
      {"item 2 ends an unended last line first", Operator(2, "RarORe2021.log"), {}, "old", "old\r\n" + CrLf(lines)},
      {"item 2 starts a missing file with its first line",
       Operator(2, "RarORe2021.log"),
       {},
       std::nullopt,
       "Orvane Log File!\r\n" + CrLf(lines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRun run(lines);
    const fs::path file = c.file.empty() ? run.app / "RarORe2021.log" : c.file;
    // `elsewhere` is shared by every case, so a line3.log left by an earlier case must not carry
    // over into this one.
    fs::remove(file);
    if (c.old) WriteFile(file, *c.old);
    const auto result = WriteLogFile(run.app.path(), c.config, run.spool, run.clock);
    // On failure, detail is printed to show why the write did not happen.
    EXPECT_EQ(result.status, LogWriteStatus::Written) << result.detail;
    EXPECT_EQ(result.file, file);
    EXPECT_EQ(ReadText(file), c.expected);
    EXPECT_FALSE(fs::exists(run.SpoolFile()));
    EXPECT_FALSE(fs::exists(run.app / "RXxLogS"));
  }
}

TEST(WriteLogFile, WithLoggingOffNothingIsWrittenAndTheSpoolGoes) {
  LogRun run(MemoLines(10));
  const auto result = WriteLogFile(run.app.path(), {false, 0, 0, "RarORe2021.log"}, run.spool, run.clock);
  EXPECT_EQ(result.status, LogWriteStatus::Off);
  // With logging off the status is Off and the program folder ends up empty: no log, no RXxLogS,
  // and the spool file is gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(run.app.path()), fs::directory_iterator()), 0);
}

TEST(WriteLogFile, AFailureIsReportedAndKeepsTheOldFileAndTheSpool) {
  const auto lines = MemoLines(8);
  struct Case {
    const char* name;
    LogConfig config;
    const char* blocked;  // made a folder, relative to the program folder
    std::optional<std::string> old;
    bool limited;  // writes fail beyond 64 bytes
    std::string message;
  };
  // Failed appends show no operator message, even though their status is Failed and detail is set.
  // Replacements and program-named logs show "Write Log File error!".
  const Case cases[] = {
      {"a folder where the program-named log goes",
       LogConfig{},
       "RXxLogS/RarORe_2021_05_06_10_23_45.log",
       {},
       false,
       "Write Log File error!"},
      {"a file where the log folder goes", LogConfig{}, nullptr, {}, false, "Write Log File error!"},
      {"a folder where the operator's log goes",
       Operator(1, "RarORe2021.log"),
       "RarORe2021.log",
       {},
       false,
       "Write Log File error!"},
      {"no operator file name", Operator(0, ""), nullptr, {}, false, "Write Log File error!"},
      {"a replacement that fails half-way", Operator(0, "RarORe2021.log"), nullptr, "old\r\n", true,
       "Write Log File error!"},
      {"an append that fails half-way is not shown", Operator(2, "RarORe2021.log"), nullptr, "old\r\n", true, ""},
      {"an append to a folder is not shown", Operator(2, "RarORe2021.log"), "RarORe2021.log", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRun run(lines);
    // Blocked paths are made as folders, parents included, so a directory takes the log's own
    // name.
    if (c.blocked) fs::create_directories(run.app / c.blocked);
    // Where RadioGrpCreat is 0 and nothing is blocked, a plain file stands where the RXxLogS
    // folder must go, so making that folder fails.
    if (c.config.RadioGrpCreat == 0 && !c.blocked) WriteFile(run.app / "RXxLogS", "a file");
    if (c.old) WriteFile(run.app / "RarORe2021.log", *c.old);
    std::optional<FileSizeLimit> limit;
    // Eight memo lines run past 64 bytes, so the write stops part-way. The limit is reset right
    // after the call, so later reads are not capped.
    if (c.limited) limit.emplace(64);
    const auto result = WriteLogFile(run.app.path(), c.config, run.spool, run.clock);
    limit.reset();

    EXPECT_EQ(result.status, LogWriteStatus::Failed);
    EXPECT_EQ(result.message, c.message);
    EXPECT_FALSE(result.detail.empty());
    if (c.blocked) {
      EXPECT_TRUE(fs::is_directory(run.app / c.blocked));
    }
    if (c.old) {
      // A replacement that failed half-way must leave the old content whole, so the file cannot
      // have been truncated in place.
      EXPECT_EQ(ReadText(run.app / "RarORe2021.log"), *c.old);
    }
    // After a failure the spool stays open and keeps all eight lines, each ended by LF only.
    EXPECT_TRUE(run.spool.IsOpen());
    std::string spooled;
    for (const auto& line : lines) spooled += line + "\n";
    EXPECT_EQ(ReadText(run.SpoolFile()), spooled);
  }
}

TEST(WriteLogFile, ALogFromASpoolThatStoppedSaysSo) {
  LogRun run(MemoLines(7));
  {
    // The limit allows only four bytes more than the spool already holds, so the next line cannot
    // fit and Append returns its error.
    FileSizeLimit limit(fs::file_size(run.SpoolFile()) + 4);
    ASSERT_TRUE(run.spool.Append("too long for what is left").has_value());
  }
  const auto result = WriteLogFile(run.app.path(), LogConfig{}, run.spool, run.clock);
  ASSERT_EQ(result.status, LogWriteStatus::Written) << result.detail;
  // The seven spooled lines are still written, and the spool's failure text follows them as a last
  // line ended with CR LF.
  EXPECT_EQ(ReadText(run.ProgramLog()), CrLf(MemoLines(7)) + run.spool.failure() + "\r\n");
}

TEST(WriteLogFile, WithoutASpoolNothingIsTouched) {
  TempFolder app;
  fs::create_directory(app / "InfoMemo.spool");
  WriteFile(app / "RarORe2021.log", "old\r\n");
  FakeClock clock;
  MemoSpool spool;
  // A folder named InfoMemo.spool makes OpenMemoSpool fail with a message that names it.
  // WriteLogFile then returns NoSpool with no message and leaves both the old log and the folder
  // as they were.
  const auto opened = OpenMemoSpool(app.path(), clock, spool);
  ASSERT_TRUE(opened.has_value());
  EXPECT_NE(opened->find("InfoMemo.spool"), std::string::npos) << *opened;
  const auto result = WriteLogFile(app.path(), Operator(1, "RarORe2021.log"), spool, clock);
  EXPECT_EQ(result.status, LogWriteStatus::NoSpool);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(ReadText(app / "RarORe2021.log"), "old\r\n");
  EXPECT_TRUE(fs::is_directory(app / "InfoMemo.spool"));
}

TEST(OpenMemoSpool, LinesLeftByACrashGoToARecoveredLog) {
  TempFolder app;
  FakeClock clock;
  clock.date = "2021/05/06";
  clock.time = "10:23:45";
  const std::string left = "> 09:00:00 C1 : a\n> 09:00:01 C2 : b\n";
  // The same second twice: the second recovery must not replace the first.
  for (const char* name : {"RarORe_recovered_2021_05_06_10_23_45.log", "RarORe_recovered_2021_05_06_10_23_45_2.log"}) {
    SCOPED_TRACE(name);
    // Leftover lines go to RXxLogS as RarORe_recovered_ plus the clock's stamp, converted to CR
    // LF. The spool is emptied rather than removed, and its count is zero. A second recovery in
    // the same second gets the suffix _2.
    WriteFile(app / "InfoMemo.spool", left);
    MemoSpool spool;
    const auto note = OpenMemoSpool(app.path(), clock, spool);
    const fs::path recovered = app / "RXxLogS" / name;
    ASSERT_TRUE(note.has_value());
    EXPECT_NE(note->find(recovered.string()), std::string::npos) << *note;
    EXPECT_EQ(ReadText(recovered), "> 09:00:00 C1 : a\r\n> 09:00:01 C2 : b\r\n");
    EXPECT_EQ(spool.LineCount(), 0u);
    EXPECT_EQ(fs::file_size(app / "InfoMemo.spool"), 0u);
  }
}

TEST(OpenMemoSpool, LinesThatCannotBeRecoveredJoinThisRunsLog) {
  TempFolder app;
  FakeClock clock;
  WriteFile(app / "RXxLogS", "a file where the folder goes");
  WriteFile(app / "InfoMemo.spool", "old 1\nold 2\n");
  MemoSpool spool;
  // With RXxLogS blocked by a file, recovery cannot write. The old lines stay in the spool and are
  // counted, the note says "stay in", and the lines then head this run's log before the new line.
  const auto note = OpenMemoSpool(app.path(), clock, spool);
  ASSERT_TRUE(note.has_value());
  EXPECT_NE(note->find("stay in"), std::string::npos) << *note;
  EXPECT_EQ(spool.LineCount(), 2u);
  EXPECT_EQ(spool.Append("new"), std::nullopt);

  const auto result = WriteLogFile(app.path(), Operator(0, "RarORe2021.log"), spool, clock);
  ASSERT_EQ(result.status, LogWriteStatus::Written) << result.detail;
  EXPECT_EQ(ReadText(app / "RarORe2021.log"), "old 1\r\nold 2\r\nnew\r\n");
}

TEST(OpenMemoSpool, AnEmptyOrMissingSpoolIsNoRecovery) {
  for (const bool present : {false, true}) {
    TempFolder app;
    if (present) WriteFile(app / "InfoMemo.spool", "");
    FakeClock clock;
    MemoSpool spool;
    // Neither a missing nor an empty spool counts as a recovery: there is no note, the spool
    // opens, and no RXxLogS is made.
    EXPECT_EQ(OpenMemoSpool(app.path(), clock, spool), std::nullopt);
    EXPECT_TRUE(spool.IsOpen());
    EXPECT_FALSE(fs::exists(app / "RXxLogS"));
  }
}

TEST(WriteLogFile, AHundredThousandLinesStreamIntoTheLogInOrder) {
  LogRun run;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    // Line lengths vary with i % 97, so line sizes change from line to line across the hundred
    // thousand.
    const std::string line = Format("> 10:23:45 C%d : block %d ", i % 10 + 1, i) + std::string(i % 97, '#');
    ASSERT_EQ(run.spool.Append(line), std::nullopt);
    expected += line + "\r\n";
  }
  EXPECT_EQ(run.spool.LineCount(), 100000u);
  const auto result = WriteLogFile(run.app.path(), LogConfig{}, run.spool, run.clock);
  ASSERT_EQ(result.status, LogWriteStatus::Written) << result.detail;
  // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print both very large
  // strings.
  EXPECT_TRUE(ReadText(run.ProgramLog()) == expected);
  EXPECT_FALSE(fs::exists(run.SpoolFile()));
}

}  // namespace
}  // namespace ravel
