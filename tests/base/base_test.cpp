/*
 * Tests the small base utilities: the printf-like Format, integer parsing for edit fields, the
 * timestamped memo line, the system clock in both its millisecond and ISO forms, and the event
 * loop's posted and delayed work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/edit_integer.h"
#include "base/event_loop.h"
#include "base/format.h"
#include "base/message_line.h"
#include "base/system_clock.h"
#include "fake_clock.h"
#include "recording_console.h"

namespace ravel {
namespace {

TEST(Format, RendersTheProgramsFormatStrings) {
  // %x gives upper-case hex and %0.8x pads it to eight digits with zeros.
  EXPECT_EQ(Format("0x%0.8x", 48879), "0x0000BEEF");
  EXPECT_EQ(Format("%0.2x,%0.4x.", 0x5, 0x1A), "05,001A.");
  EXPECT_EQ(Format("  %x", 15), "  F");
  EXPECT_EQ(Format("Line %d Data Error : %d.", 12, 4), "Line 12 Data Error : 4.");
  EXPECT_EQ(Format("File of \"%s\" is not Found!", std::string("a.opj")), "File of \"a.opj\" is not Found!");
  EXPECT_EQ(Format("%x", 0xFFFFFFFFu), "FFFFFFFF");
  // A negative int under %x prints as its 32-bit two's complement.
  EXPECT_EQ(Format("%x", -1), "FFFFFFFF");
  EXPECT_EQ(Format("%d", -42), "-42");
  // %h gives lower-case hex where %x gives upper case.
  EXPECT_EQ(Format("%0.8h", 0xABCDu), "0000abcd");
  EXPECT_EQ(Format("%5d|%-4s|", 7, "ab"), "    7|ab  |");
  // %% becomes one percent sign, and an unknown directive such as %q is copied as it is.
  EXPECT_EQ(Format("100%% %q"), "100% %q");
  EXPECT_EQ(Format("芯片 %d 完成", 3), "芯片 3 完成");
}

// Blanks around the text are allowed and 0x, 0X or $ mark hex. Values that need more than 32 bits
// are refused, as with 4294967296 = 2^32. So are signs, empty text, a prefix alone, inner blanks
// and stray letters.
TEST(EditInteger, AcceptsDecimalAndBothHexPrefixesWithBlanks) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", 0u},           {" 123 ", 123u},      {"0x000003F0", 0x3F0u}, {"0X1f", 0x1Fu},
      {"$FF", 0xFFu},      {" $ff", 0xFFu},      {"4294967295", 0xFFFFFFFFu},
      {"0xFFFFFFFF", 0xFFFFFFFFu},               {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},             {"", std::nullopt},     {"  ", std::nullopt},
      {"0x", std::nullopt}, {"$", std::nullopt}, {"-1", std::nullopt},   {"+1", std::nullopt},
      {"12a", std::nullopt}, {"0x1G", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseEditInteger(c.text), c.value) << '"' << c.text << '"';
}

// EditToInt throws rather than returning empty, and its message quotes the text it could not read.
TEST(EditInteger, RaisesTheConversionErrorWithTheText) {
  try {
    (void)EditToInt("0xZZ");
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'0xZZ' is not a valid integer value");
  }
}

TEST(MessageLine, PrefixesDateAndTime) {
  testing::RecordingConsole console;
  testing::FakeClock clock;
  // The line gets "> " and the clock's date and time before the text, so the fake clock fixes the
  // output.
  ShowMessageLine(console, clock, "Hello");
  ASSERT_EQ(console.memo.size(), 1u);
  EXPECT_EQ(console.memo[0], "> 2026-12-12 10:00:00 Hello");
}

// NowMs is read between two steady-clock readings in milliseconds, so it can only pass if it
// counts from the steady clock's epoch.
TEST(Clock, SystemMillisecondsComeFromTheSteadyClock) {
  using namespace std::chrono;
  auto steadyMs = [] { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); };
  EventLoop loop;
  SystemClock clock(loop);
  const std::int64_t before = steadyMs();
  const std::int64_t now = clock.NowMs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, steadyMs());
}

// The offset gets its colon whichever side of UTC the zone lies.
TEST(Clock, SystemIsoTimeCarriesTheZonesOffset) {
  // TZ is saved here and restored at the end so later tests see the zone they started with.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  EventLoop loop;
  SystemClock clock(loop);
  // POSIX TZ strings give the offset west of UTC, so "<+0530>-05:30" means 5:30 east and must
  // print as +05:30.
  const std::pair<const char*, const char*> zones[] = {{"<+0530>-05:30", "+05:30"}, {"<-03>3", "-03:00"}, {"UTC0", "+00:00"}};
  for (const auto& [zone, offset] : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const std::string t = clock.IsoTime();
    // 25 characters are 19 for the date and time plus 6 for the offset, with the T at index 10.
    EXPECT_EQ(t.size(), 25u) << t;
    EXPECT_EQ(t.substr(10, 1), "T") << t;
    EXPECT_EQ(t.substr(19), offset) << t;
  }
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// The producer thread is joined before the loop runs, so all 100 items are queued in posting
// order. RunOnce runs them but not the 20 ms delayed call, which RunUntil then waits up to two
// seconds for.
TEST(EventLoop, RunsPostedWorkInOrderFromOtherThreadsAndDeferredCalls) {
  EventLoop loop;
  std::vector<int> seen;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) loop.post([&seen, i] { seen.push_back(i); });
  });
  producer.join();
  bool late = false;
  loop.after(20, [&] { late = true; });
  loop.RunOnce();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(late);
  EXPECT_TRUE(loop.RunUntil([&] { return late; }, std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace ravel
