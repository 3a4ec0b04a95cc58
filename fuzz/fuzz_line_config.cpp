// RavelLine.ini, the production line's settings: read from a per-process program folder, then
// the journal choice shown as the memo shows it.
#include "fuzz_support.h"
#include "line/line_config.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder("line");
  static const std::string kHost = "host-1";
  (void)folder.Write(kLineConfigFileName, std::string_view(reinterpret_cast<const char*>(data), size));
  const LineConfigLoad load = LoadLineConfig(folder.path(), kHost);
  if (load.note) fuzz::Touch(*load.note);
  const LineConfig& c = load.config;
  fuzz::Touch(c.station);
  fuzz::Require(!c.station.empty(), "an empty station name");
  fuzz::Require(c.station.find('\n') == std::string::npos, "a line break in the station name");
  fuzz::Require(c.station.front() != ' ' && c.station.back() != ' ', "blanks around the station name");
  fuzz::Require(!c.journalFolder.empty(), "no journal folder");
  // A relative folder is taken from the program folder.
  fuzz::Require(c.journalFolder.is_absolute(), "a journal folder not taken from the program folder");
  fuzz::Touch(JournalChoiceText(c));
  return 0;
}
