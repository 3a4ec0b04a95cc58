/*
 * Runs the unit simulator from the command line. Parse fills one shared SimUnitConfig, copies it
 * once per unit with that unit's own number and seed, and then applies each --fault option to the
 * units it names. main sends SIGINT and SIGTERM into a pipe, starts a SimRunner and serves
 * standard input. It writes dumps at the end when --dump was given.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unit_index.h"
#include "sim/sim_options.h"
#include "sim/sim_runner.h"

namespace {

using namespace ravel;

constexpr const char* kUsage =
    "usage: ravel300rx-sim --units N --home DIR [options]\n"
    "\n"
    "Serves N simulated programmer units (1..10), each on a pseudo terminal linked as DIR/unitK,\n"
    "and writes DIR/ConfigSkg.ini naming the links. Commands on standard input: insert K,\n"
    "unplug K, unplug K next (as its next request other than an identification query arrives,\n"
    "which is lost), plug K (K a unit number or all), dump, status, quit. SIGINT or SIGTERM\n"
    "ends it.\n"
    "\n"
    "options:\n"
    "  --dump DIR                 write each unit's received job to DIR/unitK on 'dump' and at exit\n"
    "  --version V                firmware version the units report (default the shipped one)\n"
    "  --model NAME               model name the units report\n"
    "  --pace                     1,000,000 baud 8N2 in each direction (about 90,909 bytes/s)\n"
    "  --program-ms-per-kb X      time to program 1 KB\n"
    "  --erase-ms-per-kb X        time to erase 1 KB\n"
    "  --auto-insert SECONDS      stand-alone units get a new chip this often\n"
    "  --auto-insert-chips N      automatic insertion stops once a unit has run N chips\n"
    "  --failure-rate P           share (0..1) of stand-alone chips that fail\n"
    "  --seed S                   random seed (unit K uses S + K - 1)\n"
    "  --fault K:OPTION[=VALUE]   per unit (K a number or all), combinable:\n"
    "      silent=N  bad-checksum[=N]  status=CMD[/PARAM]:CODE  garbage  fragments  delay=MS\n"
    "      hangup=N  not-blank  verify-mismatch  model=NAME  version=V  old-firmware  loader\n"
    "      number=N  silent-at=CMD[/PARAM]  hangup-at=CMD[/PARAM]  garbage-at=CMD[/PARAM]\n";

// This is a self-pipe. The handler writes one byte to index 1, and Serve is handed index 0, so the
// handler does nothing but a write.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char c = 'x';
  // The pipe is non-blocking, so a signal arriving while the pipe is full returns at once. The
  // byte count is ignored.
  [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

// Accepts only a whole, finite, non-negative number: "", "2x", "inf" and "-1" all give nothing.
std::optional<double> ParseDouble(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

// common holds the settings every unit starts from. faults keeps each --fault as unit text and
// option text until the units exist.
struct Arguments {
  std::size_t units = 0;
  SimRunnerOptions runner;
  SimUnitConfig common;
  std::vector<std::pair<std::string, std::string>> faults;  // unit, option
};

// Parses the command line; the error text on failure.
std::optional<std::string> Parse(int argc, char** argv, Arguments& a) {
  std::optional<std::string> homeGiven;
  for (int i = 1; i < argc; ++i) {
    const std::string_view opt = argv[i];
    // --pace is the only option without a value. Every other option consumes the next argument,
    // even when that argument starts with "--".
    const bool flag = opt == "--pace";
    if (flag) {
      a.common.timing.lineLimit = true;
      continue;
    }
    if (i + 1 >= argc) return "missing value after " + std::string(opt);
    const std::string_view value = argv[++i];
    auto number = [&]() { return ParseSimNumber(value); };
    auto millis = [&](SimTime& field) -> std::optional<std::string> {
      const auto v = ParseDouble(value);
      if (!v) return std::string(opt) + " needs a number of milliseconds";
      // Milliseconds times 1000 is the same scale --auto-insert gets from seconds times 1e6: 2.5
      // ms becomes 2500 and 0.5 s becomes 500000.
      field = SimTime(static_cast<std::int64_t>(*v * 1000.0));
      return std::nullopt;
    };
    if (opt == "--units") {
      const auto n = number();
      if (!n || *n < 1 || *n > kMaxUnits) return "--units needs a number from 1 to 10";
      a.units = *n;
    } else if (opt == "--home") {
      homeGiven = std::string(value);
    } else if (opt == "--dump") {
      a.runner.dumpDir = std::string(value);
    } else if (opt == "--version") {
      a.common.version = NormalVersion(value);
    } else if (opt == "--model") {
      a.common.model = std::string(value);
    } else if (opt == "--program-ms-per-kb") {
      if (auto e = millis(a.common.timing.perProgrammedKB)) return e;
    } else if (opt == "--erase-ms-per-kb") {
      if (auto e = millis(a.common.timing.perErasedKB)) return e;
    } else if (opt == "--auto-insert") {
      const auto v = ParseDouble(value);
      if (!v) return "--auto-insert needs a number of seconds";
      a.common.autoInsertEvery = SimTime(static_cast<std::int64_t>(*v * 1e6));
    } else if (opt == "--auto-insert-chips") {
      const auto n = number();
      if (!n || *n == 0) return "--auto-insert-chips needs a number of chips from 1";
      a.common.autoInsertChips = *n;
    } else if (opt == "--failure-rate") {
      const auto v = ParseDouble(value);
      // ParseDouble already refuses negatives, so only values above 1 are checked here.
      if (!v || *v > 1) return "--failure-rate needs a share from 0 to 1";
      a.common.failureRate = *v;
    } else if (opt == "--seed") {
      const auto n = number();
      if (!n) return "--seed needs a number";
      a.common.seed = *n;
    } else if (opt == "--fault") {
      const auto colon = value.find(':');
      if (colon == std::string_view::npos) return "--fault needs K:OPTION";
      // Only the first colon splits the value: "2:delay=5" gives unit "2" and option "delay=5",
      // and any later colons stay in the option.
      a.faults.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else {
      return "unknown option " + std::string(opt);
    }
  }
  // This is checked after the loop, so options may come in any order.
  if (a.units == 0 || !homeGiven) return "--units and --home are required";
  a.runner.home = *homeGiven;
  for (std::size_t k = 0; k < a.units; ++k) {
    SimUnitConfig c = a.common;
    c.unitNumber = static_cast<std::uint8_t>(k + 1);
    // Unit K gets seed S + K - 1; for example, --seed 7 gives unit 3 the seed 9.
    c.seed = a.common.seed + static_cast<std::uint32_t>(k);
    a.runner.units.push_back(c);
  }
  // Faults are applied in command-line order after every unit has its copy, so a --fault placed
  // before --units still reaches them. "all" expands to every unit.
  for (const auto& [unit, option] : a.faults) {
    std::vector<std::size_t> targets;
    if (unit == "all") {
      for (std::size_t k = 0; k < a.units; ++k) targets.push_back(k);
    } else if (const auto k = ParseSimNumber(unit); k && *k >= 1 && *k <= a.units) {
      targets.push_back(*k - 1);
    } else {
      return "--fault: no unit '" + unit + "'";
    }
    for (const std::size_t k : targets) {
      if (auto e = ApplyUnitOption(a.runner.units[k], option)) return "--fault " + unit + ":" + *e;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  // --help and -h count only as the sole argument. Anywhere else, Parse reports them as an error.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (const auto error = Parse(argc, argv, args)) {
    std::cerr << "ravel300rx-sim: " << *error << "\n\n" << kUsage;
    return 2;
  }
  // The pipe is created before the handlers are installed, so a signal never writes to fd -1.
  // O_CLOEXEC keeps the pipe out of child processes.
  if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "ravel300rx-sim: cannot create a pipe: " << std::strerror(errno) << "\n";
    return 1;
  }
  // sa_flags stays zero. SIGPIPE is ignored below, so a write to a closed peer fails with EPIPE
  // instead of ending the process.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // Taken before args.runner is moved into the SimRunner, so it does not depend on the moved-from
  // object.
  const bool dumpAtExit = args.runner.dumpDir.has_value();
  try {
    SimRunner runner(std::move(args.runner));
    runner.Start(std::cout);
    runner.Serve(STDIN_FILENO, g_stopPipe[0], std::cout);
    // The dumps follow Serve's return, so they hold every job received up to the stop.
    if (dumpAtExit) runner.WriteDumps(std::cout);
  } catch (const std::exception& e) {
    std::cerr << "ravel300rx-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
