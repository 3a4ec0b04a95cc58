#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "file_size_limit.h"
#include "job/checksums.h"
#include "line/journal.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

JournalRecord Record(std::string message, std::string time = "2026-12-12T10:00:00+08:00") {
  return {std::move(time), "ST-1", "3", "/dev/ttyUSB2", "program", "OK", std::move(message), "0x0000002A",
          "0x1234ABCD", "job.opj", "1.250"};
}

TEST(JournalFormat, TheHeaderNamesTheColumns) {
  EXPECT_EQ(JournalHeader(), "time,station,unit,port,operation,result,message,serial,checksum,project,seconds,crc\r\n");
}

// Quoting as spreadsheets read it; line breaks inside a field are LF alone, so CR LF only ends
// a record; the CRC covers what stands before its comma.
TEST(JournalFormat, FieldsAreQuotedWhereTheyMustBeAndComeBackAsWritten) {
  struct Case {
    std::string message;
    std::string written;  // the message field in the line
    std::string read;     // the message the reader gives back
  };
  const Case cases[] = {
      {"Programming Success!", "Programming Success!", "Programming Success!"},
      {"a, b", "\"a, b\"", "a, b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
      {"two\nlines", "\"two\nlines\"", "two\nlines"},
      {"two\r\nlines\rand", "\"two\nlines\nand\"", "two\nlines\nand"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const std::string line = JournalLine(Record(c.message));
    const std::string body = "2026-12-12T10:00:00+08:00,ST-1,3,/dev/ttyUSB2,program,OK," + c.written +
                             ",0x0000002A,0x1234ABCD,job.opj,1.250";
    ASSERT_EQ(line.substr(0, body.size() + 1), body + ",") << c.message;
    EXPECT_EQ(line.size(), body.size() + 1 + 8 + 2) << c.message;
    EXPECT_TRUE(line.ends_with("\r\n"));
    const auto parsed = ParseJournalLine(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(parsed) << c.message;
    EXPECT_EQ(*parsed, Record(c.read)) << c.message;
  }
  JournalRecord odd = Record("m");
  odd.station = "Line 2, \"east\"";
  EXPECT_EQ(ParseJournalLine(JournalLine(odd).substr(0, JournalLine(odd).size() - 2)), odd);
}

// Whatever prefix of a record a crash leaves, it is never taken for a record; neither is a
// record with a changed byte.
TEST(JournalFormat, NoCutOrChangedLineIsARecord) {
  const std::string line = JournalLine(Record("cut, \"anywhere\""));
  const std::string_view whole = std::string_view(line).substr(0, line.size() - 2);
  ASSERT_TRUE(ParseJournalLine(whole));
  for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(ParseJournalLine(whole.substr(0, n))) << n;
  std::string changed(whole);
  changed[40] = 'X';
  EXPECT_FALSE(ParseJournalLine(changed));
  EXPECT_FALSE(ParseJournalLine("time,station,unit,port,operation,result,message,serial,checksum,project,seconds,crc"));
}

// The writer turns every CR inside a field into LF, so a CR in a line is damage, even under a
// right CRC; a record read from it would be written back as another.
TEST(JournalFormat, ALineWithACrInsideIsNoRecord) {
  const auto signed_ = [](std::string message) {
    const std::string body = "2026-12-12T10:00:00+08:00,ST-1,3,/dev/ttyUSB2,program,OK," + message +
                             ",0x0000002A,0x1234ABCD,job.opj,1.250";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return body + Format(",%0.8x", Crc32ReflectedUpdate(0xFFFFFFFFu, bytes, body.size()) ^ 0xFFFFFFFFu);
  };
  for (const std::string message : {"\"a\rb\"", "a\rb", "\"a\r\nb\"", "a\r\nb", "ab\r"}) {
    EXPECT_FALSE(ParseJournalLine(signed_(message))) << message;
    // The same line with LF where the CR stood is a record: the CR is what is refused.
    if (message.front() != '"') continue;
    std::string lf = message;
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    EXPECT_TRUE(ParseJournalLine(signed_(lf))) << message;
  }
}

class JournalTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path Day(const std::string& date = "2026-12-12") const {
    return dir / "journal" / JournalFileName(date);
  }
  [[nodiscard]] std::vector<std::string> Messages() const {
    const JournalContents read = ReadJournal(Day());
    EXPECT_EQ(read.skipped, 0u);
    std::vector<std::string> messages;
    for (const JournalRecord& r : read.records) messages.push_back(r.message);
    return messages;
  }

  TempFolder dir;
  std::vector<std::string> notices;
  Journal journal{dir / "journal", [this](std::string_view text) { notices.emplace_back(text); }};
};

TEST_F(JournalTest, EachDayHasAFileThatBeginsWithTheHeader) {
  ASSERT_TRUE(journal.Append(Record("first")));
  ASSERT_TRUE(journal.Append(Record("next day", "2026-12-13T00:00:01+08:00")));
  ASSERT_TRUE(journal.Append(Record("second")));
  EXPECT_EQ(ReadText(Day()), JournalHeader() + JournalLine(Record("first")) + JournalLine(Record("second")));
  const JournalContents next = ReadJournal(Day("2026-12-13"));
  ASSERT_EQ(next.records.size(), 1u);
  EXPECT_EQ(next.records[0].message, "next day");
  EXPECT_EQ(next.skipped, 0u);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(Day().filename(), "journal-2026-12-12.csv");
}

// A record cut by a kill, wherever the cut falls: the reader skips it and keeps the records
// around it, and the next append starts a line of its own (closing a quote left open, so a
// spreadsheet does not run on into the records after it).
TEST_F(JournalTest, ARecordCutByAKillIsSkippedAndTheNextStartsOnItsOwnLine) {
  const std::string torn = JournalLine(Record("cut \"here\", or there"));
  struct Case {
    const char* where;
    std::size_t keep;  // bytes of the torn record in the file
    std::string ending;  // what the next append puts after them
  };
  const std::size_t inQuote = torn.find("here");
  const Case cases[] = {
      {"in the time", 7, "\r\n"},
      {"inside the quoted message", inQuote, "\"\r\n"},
      {"between its CR and LF", torn.size() - 1, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::filesystem::remove_all(dir / "journal");
    ASSERT_TRUE(journal.Append(Record("before")));
    const std::string kept = JournalHeader() + JournalLine(Record("before")) + torn.substr(0, c.keep);
    WriteFile(Day(), kept);

    const JournalContents cut = ReadJournal(Day());
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.records[0].message, "before");
    EXPECT_EQ(cut.skipped, 1u);

    ASSERT_TRUE(journal.Append(Record("after")));
    EXPECT_EQ(ReadText(Day()), kept + c.ending + JournalLine(Record("after")));
    const JournalContents read = ReadJournal(Day());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].message, "before");
    EXPECT_EQ(read.records[1].message, "after");
    EXPECT_EQ(read.skipped, 1u);
    EXPECT_EQ(read.records[1], Record("after"));
  }
  EXPECT_TRUE(notices.empty());
}

// Nothing of a record that failed stays behind; the failure is told once however many records
// fail, and so is the recovery, with the count of records lost.
TEST_F(JournalTest, AFailureIsToldOnceAndTheJournalGoesOnWhenWritesWorkAgain) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::function<void()> mendIt;
    std::string told;
    std::vector<std::string> kept;  // the records in the day's file after the recovery
  };
  std::unique_ptr<FileSizeLimit> limit;
  const Case cases[] = {
      {"a full disk",
       [&] { limit = std::make_unique<FileSizeLimit>(std::filesystem::file_size(Day()) + 20); },
       [&] { limit.reset(); }, "Journal: cannot write \"" + Day().string() + "\": File too large.", {"kept", "back"}},
      {"a folder where the day's file belongs",
       [&] {
         std::filesystem::remove(Day());
         std::filesystem::create_directories(Day());
       },
       [&] { std::filesystem::remove(Day()); }, "Journal: cannot open \"" + Day().string() + "\": Is a directory.",
       {"back"}},
      {"a file where the folder belongs",
       [&] {
         std::filesystem::remove_all(dir / "journal");
         WriteFile(dir / "journal", std::string("not a folder"));
       },
       [&] { std::filesystem::remove(dir / "journal"); },
       "Journal: cannot make the folder \"" + (dir / "journal").string() + "\": ", {"back"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "journal");
    notices.clear();
    ASSERT_TRUE(journal.Append(Record("kept")));
    c.breakIt();
    EXPECT_FALSE(journal.Append(Record("lost one")));
    EXPECT_FALSE(journal.Append(Record("lost two")));
    c.mendIt();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(c.told)) << notices[0];
    EXPECT_TRUE(notices[0].ends_with("Results are not journaled until it works again.")) << notices[0];

    ASSERT_TRUE(journal.Append(Record("back")));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "Journal: writing to \"" + Day().string() + "\" again; 2 result(s) were not journaled.");
    EXPECT_EQ(Messages(), c.kept);
  }
}

}  // namespace
}  // namespace ravel::testing
