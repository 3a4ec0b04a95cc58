// The simulated shift at any size: its figures on standard output, status 1 on any mismatch.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "shift.h"

namespace {

// Printed after a bad option and whenever a required path is missing; the N/10 default for rounds
// is worked out after parsing, from `units`.
constexpr const char* kUsage =
    "usage: shift_driver --bin DIR --image FILE --work DIR [--insertions N] [--rounds R]\n"
    "Runs the stand-alone part (N chips over ten units, default 10000) and the on-line part\n"
    "(R rounds of search and auto, default N/10) and compares every count.\n";

using ravel::shift::PartResult;

// Prints one figures line, then every note and every mismatch, each prefixed with the part name;
// the noun after the count follows the part name. The result is true only when there are no
// mismatches. The flush keeps this output in order relative to progress lines on standard error.
bool Report(std::string_view part, const PartResult& r) {
  const auto& f = r.figures;
  std::printf("%s: %llu %s, the last at %.1f s (host CPU %.1f s), the host ended at %.1f s; journal records %llu, MQTT records %llu; "
              "memo lines %llu, log lines %llu; host RSS KiB start %ld, middle %ld, end %ld\n",
              std::string(part).c_str(), static_cast<unsigned long long>(f.chips),
              part == "stand-alone" ? "chips" : "autos", f.lastSeconds, f.cpuSeconds, f.seconds,
              static_cast<unsigned long long>(f.records), static_cast<unsigned long long>(f.mqttRecords),
              static_cast<unsigned long long>(f.memoLines), static_cast<unsigned long long>(f.logLines), f.rssKiB[0],
              f.rssKiB[1], f.rssKiB[2]);
  for (const std::string& n : r.notes) std::printf("%s: %s\n", std::string(part).c_str(), n.c_str());
  for (const std::string& m : r.mismatches) std::printf("%s: MISMATCH %s\n", std::string(part).c_str(), m.c_str());
  std::fflush(stdout);
  return r.mismatches.empty();
}

// Accepts only text that parses in full as a positive int: "12x", "0" and "-3" fail, and an
// out-of-range value fails through `ec`.
bool Number(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
  ravel::shift::ShiftSettings s;
  s.progress = &std::cerr;
  bool roundsGiven = false;
  // Options are read in pairs. A final option with no value is not read here, and the argc check
  // after the loop rejects it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    const char* value = argv[i + 1];
    bool good = true;
    if (opt == "--bin") s.bin = value;
    else if (opt == "--image") s.image = value;
    else if (opt == "--work") s.work = value;
    else if (opt == "--insertions") good = Number(value, s.insertions);
    else if (opt == "--rounds") good = roundsGiven = Number(value, s.rounds);
    else good = false;
    if (!good) {
      std::cerr << "shift_driver: bad option " << opt << " " << value << "\n" << kUsage;
      return 2;
    }
  }
  // An even argc means an odd number of arguments, so one option was left without a value.
  if (argc % 2 == 0 || s.bin.empty() || s.image.empty() || s.work.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // For example, 10000 insertions over 10 units gives 1000 rounds.
  if (!roundsGiven) s.rounds = s.insertions / s.units;
  try {
    // The on-line part runs even when the stand-alone part had mismatches. An exception from
    // either part gives status 1, and any report already printed stays on standard output.
    const bool standAlone = Report("stand-alone", ravel::shift::RunStandAlonePart(s));
    const bool onLine = Report("on-line", ravel::shift::RunOnLinePart(s));
    return standAlone && onLine ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "shift_driver: " << e.what() << "\n";
    return 1;
  }
}
