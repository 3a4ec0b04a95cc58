/*
 * Tests MemoSpool, a file that keeps each memo line as it is shown, and SpoolingConsole, which
 * passes every console call on to a window and copies memo lines into the spool. A spool is opened
 * on a path, appended to line by line with LF endings, copied out through CopyTo with CR LF,
 * cleared and removed. Append returns an error only for the first write that fails; after that the
 * spool stops writing. FileSizeLimit caps file writes within a scope to force such failures.
 */
#include "settings/memo_spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "file_size_limit.h"
#include "recording_console.h"
#include "settings/spooling_console.h"
#include "temp_folder.h"

namespace ravel {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FileSizeLimit;
using testing::ReadText;
using testing::RecordingConsole;
using testing::TempFolder;
using testing::WriteFile;

// Gathers CopyTo's chunks into one string. The callback returns true to keep going, and if CopyTo
// returns false the test fails with its error text.
std::string Copy(const MemoSpool& spool) {
  std::string text, error;
  EXPECT_TRUE(spool.CopyTo(
      [&text](std::string_view chunk) {
        text += chunk;
        return true;
      },
      error))
      << error;
  return text;
}

TEST(MemoSpool, KeepsEachLineAsWrittenAndCopiesItWithCrLf) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::string spooled;
    std::string copied;
    std::uint64_t lines;
  };
  const Case cases[] = {
      {"plain lines",
       {"> 2021/05/06 10:23:45 a", "> 10:23:46 C1 : 芯片编程成功！"},
       "> 2021/05/06 10:23:45 a\n> 10:23:46 C1 : 芯片编程成功！\n",
       "> 2021/05/06 10:23:45 a\r\n> 10:23:46 C1 : 芯片编程成功！\r\n",
       2},
      {"an empty line", {"", "x"}, "\nx\n", "\r\nx\r\n", 2},
      {"a printout with line breaks counts each line",
       {"row 1\nrow 2\nrow 3"},
       "row 1\nrow 2\nrow 3\n",
       "row 1\r\nrow 2\r\nrow 3\r\n",
       3},
      {"a line already ending in CR gets no second one", {"dos\r", "unix"}, "dos\r\nunix\n", "dos\r\nunix\r\n", 2},
  };
  // A text holding LFs counts one line per piece. A text that already ends in CR gets only an LF,
  // so the copy never doubles the CR.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder app;
    MemoSpool spool;
    ASSERT_EQ(spool.Open(app / "InfoMemo.spool"), std::nullopt);
    for (const auto& text : c.texts) EXPECT_EQ(spool.Append(text), std::nullopt);
    EXPECT_EQ(ReadText(app / "InfoMemo.spool"), c.spooled);
    EXPECT_EQ(Copy(spool), c.copied);
    EXPECT_EQ(spool.LineCount(), c.lines);
  }
}

// A spool left by an earlier run is kept and its lines counted, and a last line without LF is
// ended before the next append.
TEST(MemoSpool, KeepsAndCountsTheLinesOfAnEarlierRunAndEndsACutLine) {
  TempFolder app;
  WriteFile(app / "InfoMemo.spool", "one\ntwo\nthree, cut sh");
  MemoSpool spool;
  ASSERT_EQ(spool.Open(app / "InfoMemo.spool"), std::nullopt);
  EXPECT_EQ(spool.LineCount(), 3u);
  EXPECT_EQ(spool.Append("four"), std::nullopt);
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "one\ntwo\nthree, cut sh\nfour\n");
  EXPECT_EQ(spool.LineCount(), 4u);

  std::string error;
  ASSERT_TRUE(spool.Clear(error)) << error;
  EXPECT_EQ(spool.LineCount(), 0u);
  EXPECT_EQ(spool.Append("five"), std::nullopt);
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "five\n");

  // After Remove the spool is closed and its file is gone. Append then writes nothing yet still
  // reports no error.
  spool.Remove();
  EXPECT_FALSE(spool.IsOpen());
  EXPECT_FALSE(fs::exists(app / "InfoMemo.spool"));
  EXPECT_EQ(spool.Append("six"), std::nullopt);
  EXPECT_FALSE(fs::exists(app / "InfoMemo.spool"));
}

TEST(MemoSpool, AFolderInItsPlaceIsReportedOnceAtOpening) {
  TempFolder app;
  fs::create_directory(app / "InfoMemo.spool");
  MemoSpool spool;
  // A folder at the spool's path is reported once, by Open, with its name. Afterwards Append
  // silently does nothing, nothing is counted, and Remove leaves the folder in place.
  const auto error = spool.Open(app / "InfoMemo.spool");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("InfoMemo.spool"), std::string::npos) << *error;
  EXPECT_FALSE(spool.IsOpen());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(spool.Append("line"), std::nullopt);
  EXPECT_EQ(spool.LineCount(), 0u);
  spool.Remove();
  EXPECT_TRUE(fs::is_directory(app / "InfoMemo.spool"));
}

TEST(MemoSpool, ASecondProgramOnTheSameFolderIsRefused) {
  TempFolder app;
  MemoSpool running;
  ASSERT_EQ(running.Open(app / "InfoMemo.spool"), std::nullopt);
  ASSERT_EQ(running.Append("mine"), std::nullopt);

  MemoSpool second;
  // While the first spool holds the path, a second one is refused with "in use", and the first
  // keeps writing.
  const auto error = second.Open(app / "InfoMemo.spool");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("in use"), std::string::npos) << *error;
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(running.Append("still mine"), std::nullopt);
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "mine\nstill mine\n");
}

TEST(MemoSpool, AWriteFailureIsReportedOnceAndLeavesNoPartOfTheLine) {
  TempFolder app;
  MemoSpool spool;
  ASSERT_EQ(spool.Open(app / "InfoMemo.spool"), std::nullopt);
  {
    // Twelve bytes fit "first\n" (six bytes) but not the next line, and the part of it that fit
    // must not stay in the file. failure() keeps the reported text, and later appends return
    // nothing, even after the limit is gone.
    FileSizeLimit limit(12);
    EXPECT_EQ(spool.Append("first"), std::nullopt);
    const auto failure = spool.Append("second, only half of it fits");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("InfoMemo.spool"), std::string::npos) << *failure;
    EXPECT_EQ(spool.failure(), *failure);
    EXPECT_EQ(spool.Append("x"), std::nullopt);
  }
  EXPECT_EQ(spool.Append("later lines are not tried again"), std::nullopt);
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "first\n");
  EXPECT_EQ(spool.LineCount(), 1u);
}

TEST(SpoolingConsole, ShowsEverythingAndSpoolsEveryMemoLineThroughAClear) {
  TempFolder app;
  MemoSpool spool;
  ASSERT_EQ(spool.Open(app / "InfoMemo.spool"), std::nullopt);
  RecordingConsole window;
  window.answers = {MessageAnswer::Abort};
  FakeClock clock;
  // The window receives every call, but ClearMemo clears only the window: the spool still holds
  // the line written before the clear. The RecordingConsole answers the message box with its
  // queued Abort.
  SpoolingConsole console(window, spool, clock);

  console.AppendMemoLine("before the clear");
  console.ClearMemo();
  console.AppendMemoLine("after the clear");
  console.SetGaugeMax(UnitIndex(2), 40);
  console.SetGaugePosition(UnitIndex(2), 7);
  console.SetGaugeColour(UnitIndex(2), GaugeColour::Red);
  console.SetGaugeVisible(UnitIndex(2), true);
  console.SetInfoPanel("Device = R7F701587");
  console.SetStatusPanel(1, "芯片校验和：");
  EXPECT_EQ(console.ShowMessageBox(MessageKind::Error, "请连接好设备！", MessageButtons::OkAbort),
            MessageAnswer::Abort);

  EXPECT_EQ(window.memo, std::vector<std::string>{"after the clear"});
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "before the clear\nafter the clear\n");
  EXPECT_EQ(window.gauges[2].max, 40);
  EXPECT_EQ(window.gauges[2].position, 7);
  EXPECT_EQ(window.gauges[2].colour, GaugeColour::Red);
  EXPECT_TRUE(window.gauges[2].visible);
  EXPECT_EQ(window.infoPanel, "Device = R7F701587");
  EXPECT_EQ(window.status[1], "芯片校验和：");
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "请连接好设备！");
  EXPECT_EQ(window.boxes[0].buttons, MessageButtons::OkAbort);
}

TEST(SpoolingConsole, ASpoolFailureBecomesOneMessageLine) {
  TempFolder app;
  MemoSpool spool;
  ASSERT_EQ(spool.Open(app / "InfoMemo.spool"), std::nullopt);
  RecordingConsole window;
  FakeClock clock;
  clock.date = "2021/05/06";
  clock.time = "10:23:45";
  SpoolingConsole console(window, spool, clock);
  {
    // With four bytes, "a\n" fits and "bcdef" does not.
    FileSizeLimit limit(4);
    console.AppendMemoLine("a");
    console.AppendMemoLine("bcdef");
    console.AppendMemoLine("g");
  }
  console.AppendMemoLine("h");
  ASSERT_EQ(window.memo.size(), 5u);
  EXPECT_EQ(window.memo[0], "a");
  EXPECT_EQ(window.memo[1], "bcdef");
  // The failure is shown once, straight after the line that failed, stamped "> date time " from
  // the clock. Later lines show as usual, while the spool keeps only "a\n".
  EXPECT_EQ(window.memo[2], "> 2021/05/06 10:23:45 " + spool.failure());
  EXPECT_EQ(window.memo[3], "g");
  EXPECT_EQ(window.memo[4], "h");
  EXPECT_EQ(ReadText(app / "InfoMemo.spool"), "a\n");
}

}  // namespace
}  // namespace ravel
