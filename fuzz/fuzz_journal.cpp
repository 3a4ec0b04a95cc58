// The result journal: the input as one line for ParseJournalLine (as it is, and with its CRC
// put right so the fields get through), and as a damaged day file between whole records for
// ReadJournal and for an append that must end the file's torn line first.
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "fuzz_support.h"
#include "job/checksums.h"
#include "line/journal.h"

using namespace ravel;

namespace {

const JournalRecord kBefore = {"2026-12-13T08:00:00+01:00", "line 4", "1", "/dev/ttyUSB0", "auto", "OK",
                               "Auto Completed!", "0x00000001", "0x1234ABCD", "a,b.opj", "12.345"};
const JournalRecord kAfter = {"2026-12-13T08:00:01+01:00", "line \"4\"", "10", "", "program", "NG",
                              "first line\nsecond, \"quoted\"", "", "", "", "0.500"};

// Writes and reads back the same record; a written line has no CR but the one that ends it.
void RequireRoundTrip(const JournalRecord& record) {
  const std::string line = JournalLine(record);
  fuzz::Require(line.ends_with("\r\n"), "a journal line does not end with CR LF");
  const std::string_view body = std::string_view(line).substr(0, line.size() - 2);
  fuzz::Require(body.find('\r') == std::string_view::npos, "a CR inside a written journal line");
  const std::optional<JournalRecord> again = ParseJournalLine(body);
  fuzz::Require(again.has_value(), "a written journal line is not read back");
  fuzz::Require(*again == record, "a journal record does not round-trip");
}

// The line with the CRC of everything before its last comma where its CRC stands.
std::string WithRightCrc(std::string_view line) {
  const std::size_t comma = line.rfind(',');
  const std::string_view body = line.substr(0, comma == std::string_view::npos ? line.size() : comma);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  return std::string(body) + Format(",%0.8x", Crc32ReflectedUpdate(0xFFFFFFFFu, bytes, body.size()) ^ 0xFFFFFFFFu);
}

// The records before are all still there, in order, ahead of what came since.
bool StartsWith(const std::vector<JournalRecord>& all, const std::vector<JournalRecord>& before) {
  return all.size() >= before.size() && std::equal(before.begin(), before.end(), all.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder("journal");
  static const std::string dayFile = JournalFileName(std::string_view(kAfter.time).substr(0, 10));
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto record = ParseJournalLine(input)) RequireRoundTrip(*record);
  if (const auto record = ParseJournalLine(WithRightCrc(input))) RequireRoundTrip(*record);

  // A damaged stretch never hides the whole records around it.
  const std::string sandwich = JournalLine(kBefore) + std::string(input) + "\r\n" + JournalLine(kAfter);
  const JournalContents around = ReadJournal(folder.Write(dayFile, sandwich));
  fuzz::Require(around.error.empty(), "the journal file could not be read");
  fuzz::Require(around.records.size() >= 2 && around.records.front() == kBefore && around.records.back() == kAfter,
                "a damaged line hid a whole record");
  for (const JournalRecord& r : around.records) RequireRoundTrip(r);

  // An append to the damaged file ends its torn line first: what was read before is read
  // again, and the new record comes last.
  const std::filesystem::path file = folder.Write(dayFile, input);
  const JournalContents before = ReadJournal(file);
  Journal journal(folder.path(), [](std::string_view text) { fuzz::Touch(text); });
  fuzz::Require(journal.Append(kAfter), "the append failed");
  const JournalContents after = ReadJournal(file);
  fuzz::Require(StartsWith(after.records, before.records), "an append hid a record before it");
  fuzz::Require(!after.records.empty() && after.records.back() == kAfter, "the appended record is not read back");
  return 0;
}
