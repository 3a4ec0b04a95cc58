// Download and program of a 2 MB image (R7F7010063xxx: 2048 KB of main flash, random bytes) on
// one and on ten units of ravel300rx-sim behind pseudo terminals, paced as real lines (--pace:
// 11 us a byte each way) with a fixed programming time per KB, driven by the gang programmer as
// `ravel300rx-cli run` drives it: TComm ports, the owner loop, the window's two timers.
//
// Each unit's time is set against its protocol bound: the wire time of the bytes its port
// actually sent and received (11 us a byte at 1,000,000 baud 8N2, escapes included), the 20 ms
// pause after each main download block, and the simulated programming time of each program
// block. Reported per command: the achieved share of the bound (bound / time; median and worst
// unit), ten units' throughput over one unit's, and the CPU time of this process (the host: every
// thread, user and system) as a share of one core over the command's wall time. The simulator
// is a child process; its CPU time is shown beside.
//
// Options: --runs N (default 3), --units LIST (default 1,10), --program-ms-per-kb X (default 1),
// --read-gap-only (the ports hand a read over only after the 3 ms gap, as before the frame
// delimiter ended a read, for comparison).
// Google Benchmark options are ignored, except that a --benchmark_filter that does not match
// "Gang" skips the whole run.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/gang_programmer.h"
#include "app/main_data.h"
#include "base/event_loop.h"
#include "base/null_console.h"
#include "base/system_clock.h"
#include "job/chip_selection.h"
#include "link/serial_port.h"
#include "../tests/sim/sim_process.h"

namespace ravel {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr const char* kPart = "R7F7010063xxx";
constexpr std::size_t kImageBytes = 2048 * 1024;
constexpr double kByteSeconds = 11e-6;          // 1,000,000 baud, 8 data bits, 2 stop bits
constexpr double kMainBlockPauseSeconds = 0.020;  // after each main download block
constexpr std::size_t kKBPerBlock = 4;
// A block this much beyond its bound was held up (scheduling on a busy machine, most likely).
constexpr double kStall = 0.002;

// One request and what came back until the next: when it was queued and when bytes last came,
// bytes each way, its command.
struct Exchange {
  SteadyClock::time_point queued;
  SteadyClock::time_point answered;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint8_t command = 0;
};

// A unit's port that counts what crosses it: bytes each way, frames sent by command byte, and
// each exchange.
class CountingPort final : public SerialPort {
 public:
  CountingPort(Dispatcher& owner, bool readGapOnly) : comm_(owner) {
    TCommProperties p = UnitPortProperties();
    if (readGapOnly) p.BlockEndChar.reset();
    comm_.SetProperties(p);
    exchanges.reserve(2048);
    comm_.OnReceiveData([this](const std::uint8_t* d, std::size_t n) {
      received += n;
      if (!exchanges.empty()) {
        exchanges.back().received += n;
        exchanges.back().answered = SteadyClock::now();
      }
      if (onReceive_) onReceive_(d, n);
    });
    comm_.OnReceiveError([this](std::uint32_t m) {
      if (onError_) onError_(m);
    });
    comm_.OnRequestHangup([this] {
      if (onHangup_) onHangup_();
    });
  }

  void OpenPort() override { comm_.OpenPort(); }
  void ClosePort() override { comm_.ClosePort(); }
  [[nodiscard]] bool IsOpen() const override { return comm_.IsOpen(); }
  [[nodiscard]] bool WriteData(const std::uint8_t* data, std::size_t length) override {
    if (!comm_.WriteData(data, length)) return false;
    sent += length;
    const std::uint8_t command = length > 1 && data[0] == kFrameEnd ? data[1] : 0;
    ++framesByCommand[command];
    const auto now = SteadyClock::now();
    exchanges.push_back({now, now, length, 0, command});
    return true;
  }
  bool Drain(int maxMs) override { return comm_.Drain(maxMs); }
  [[nodiscard]] const std::string& CommName() const override { return comm_.CommName(); }
  void SetCommName(const std::string& name) override { comm_.SetCommName(name); }

  struct Counts {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::array<std::uint32_t, 256> framesByCommand{};
  };
  [[nodiscard]] Counts Snapshot() const { return {sent, received, framesByCommand}; }

  std::vector<Exchange> exchanges;

 private:
  TComm comm_;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::array<std::uint32_t, 256> framesByCommand{};
};

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct CommandFigures {
  double seconds = 0;           // start to the last unit's end
  double boundSeconds = 0;      // the slowest unit's bound
  double medianShare = 0;       // bound / time, median over the units
  double worstShare = 0;
  double hostCpuSeconds = 0;
  std::uint64_t bytesPerUnit = 0;  // sent and received, the first unit
  std::uint32_t blocksPerUnit = 0;
  double medianExcess = 0;  // a block's time beyond its bound, median over every unit's blocks
  // Of each block's time beyond its bound, the part from the request to the reply (unit side:
  // the simulator, the terminals, TComm's threads) and from the reply to the next request
  // (host side: the hand-over, the owner loop, the pause's timer): the sum of those beyond
  // kStall, a unit's share.
  double unitStallSeconds = 0;
  double hostStallSeconds = 0;
  bool passed = true;
};

struct TrialFigures {
  std::size_t units = 0;
  CommandFigures download;
  CommandFigures program;
  double simCpuSeconds = 0;
  double simSeconds = 0;
};

class Trial {
 public:
  Trial(std::size_t units, double msPerKB, bool readGapOnly, const std::filesystem::path& home)
      : units_(units), msPerKB_(msPerKB), readGapOnly_(readGapOnly), home_(home), clock_(loop_) {}

  TrialFigures Run() {
    TrialFigures f;
    f.units = units_;
    const double simCpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto simStart = SteadyClock::now();
    std::filesystem::copy_file(std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR", home_ / "Ravel300RHX.FWR",
                               std::filesystem::copy_options::overwrite_existing);
    testing::SimProcess sim({"--units", std::to_string(units_), "--home", home_.string(), "--pace",
                             "--program-ms-per-kb", std::to_string(msPerKB_)});
    if (!sim.LinesUntil("ready")) throw std::runtime_error("the simulator did not start");
    {
      GangProgrammer gang(console_, clock_, [this](UnitIndex u) { return MakePort(u); }, home_);
      gang.engine().SubscribeResults([&](const UnitResult& r) {
        ends_[r.unit.value()] = {SteadyClock::now(), ports_[r.unit.value()]->Snapshot(), r.passed};
      });
      Engine& engine = gang.engine();
      engine.FormShow({});
      LoadImage(engine.app());
      Tick1(engine);
      Tick2(engine);
      loop_.RunUntil([&] { return engine.link().FoundCount >= static_cast<int>(units_); }, std::chrono::seconds(30));
      if (engine.link().FoundCount < static_cast<int>(units_)) throw std::runtime_error("not every unit was found");
      f.download = RunCommand(gang, &Commands::Download, Command::CmdLoadMainBlock, {0, kMainBlockPauseSeconds});
      f.program = RunCommand(gang, &Commands::Program, Command::CmdProgramMain, {msPerKB_ * 1e-3 * kKBPerBlock, 0});
      stopTicks_ = true;
      engine.FormClose();
    }
    sim.Command("quit");
    (void)sim.ExitCode();
    f.simSeconds = Seconds(SteadyClock::now() - simStart).count();
    f.simCpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - simCpuBefore;
    return f;
  }

 private:
  struct UnitEnd {
    SteadyClock::time_point at;
    CountingPort::Counts counts;
    bool passed = false;
  };

  std::unique_ptr<SerialPort> MakePort(UnitIndex u) {
    auto port = std::make_unique<CountingPort>(loop_, readGapOnly_);
    ports_[u.value()] = port.get();
    return port;
  }

  void Tick1(Engine& engine) {
    if (stopTicks_) return;
    engine.Timer1Tick();
    loop_.after(30, [this, &engine] { Tick1(engine); });
  }
  void Tick2(Engine& engine) {
    if (stopTicks_ || !engine.window().Timer2Enabled) return;
    engine.Timer2Tick();
    loop_.after(100, [this, &engine] { Tick2(engine); });
  }

  void LoadImage(AppCore& app) {
    const auto choice = FindChipChoice(kPart);
    if (!choice) throw std::runtime_error(std::string("no part ") + kPart);
    BitBtnOKClick(app.job, *choice);
    ApplyChipSelection(app.job, app.Controls());
    std::vector<char> image(kImageBytes);
    std::mt19937 rng(static_cast<std::uint32_t>(units_));
    for (char& b : image) b = static_cast<char>(rng());
    const auto file = home_ / "image.bin";
    std::ofstream(file, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    if (FirstLoad(app, file) != LoadOutcome::Loaded) throw std::runtime_error("the image did not load");
  }

  // What a block costs besides its wire time: simulated work before the reply, a pause after it.
  struct BlockCost {
    double unitWork = 0;
    double hostPause = 0;
  };

  // Runs one command on every unit, whose blocks are the requests of `block`.
  CommandFigures RunCommand(GangProgrammer& gang, CommandResult (Commands::*start)(), Command block, BlockCost cost) {
    const double perBlock = cost.unitWork + cost.hostPause;
    CommandFigures f;
    const auto blockCode = static_cast<std::uint8_t>(block);
    const auto blocks = [&](const CountingPort::Counts& c) { return c.framesByCommand[blockCode]; };
    std::array<CountingPort::Counts, kMaxUnits> before{};
    for (std::size_t i = 0; i < units_; ++i) before[i] = ports_[i]->Snapshot();
    ends_ = {};
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto started = SteadyClock::now();
    const CommandResult r = gang.Run([&](Commands& c) { return (c.*start)(); });
    const auto allEnded = [&] {
      for (std::size_t i = 0; i < units_; ++i)
        if (!ends_[i]) return false;
      return true;
    };
    loop_.RunUntil(allEnded, std::chrono::minutes(10));
    const auto finished = SteadyClock::now();
    f.hostCpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    f.seconds = Seconds(finished - started).count();
    f.passed = r.outcome == CommandOutcome::Started && allEnded();
    std::vector<double> shares;
    for (std::size_t i = 0; i < units_ && ends_[i]; ++i) {
      const UnitEnd& e = *ends_[i];
      const std::uint64_t bytes = e.counts.sent + e.counts.received - before[i].sent - before[i].received;
      const std::uint32_t n = blocks(e.counts) - blocks(before[i]);
      const double bound = static_cast<double>(bytes) * kByteSeconds + n * perBlock;
      shares.push_back(bound / Seconds(e.at - started).count());
      f.boundSeconds = std::max(f.boundSeconds, bound);
      f.passed = f.passed && e.passed;
      if (i == 0) {
        f.bytesPerUnit = bytes;
        f.blocksPerUnit = n;
      }
    }
    // Each block's time beyond its own bound: the steady cost, and the stalls.
    std::vector<double> excess;
    for (std::size_t i = 0; i < units_; ++i) {
      const std::vector<Exchange>& x = ports_[i]->exchanges;
      for (std::size_t k = 0; k + 1 < x.size(); ++k) {
        if (x[k].command != blockCode || x[k].queued < started) continue;
        const double wire = static_cast<double>(x[k].sent + x[k].received) * kByteSeconds;
        const double unit = Seconds(x[k].answered - x[k].queued).count() - wire - cost.unitWork;
        const double host = Seconds(x[k + 1].queued - x[k].answered).count() - cost.hostPause;
        excess.push_back(unit + host);
        if (unit > kStall) f.unitStallSeconds += unit / static_cast<double>(units_);
        if (host > kStall) f.hostStallSeconds += host / static_cast<double>(units_);
      }
    }
    f.medianExcess = Median(excess);
    f.medianShare = Median(shares);
    f.worstShare = shares.empty() ? 0 : *std::min_element(shares.begin(), shares.end());
    return f;
  }

  std::size_t units_;
  double msPerKB_;
  bool readGapOnly_;
  std::filesystem::path home_;
  EventLoop loop_;
  SystemClock clock_;
  NullConsole console_;
  std::array<CountingPort*, kMaxUnits> ports_{};
  std::array<std::optional<UnitEnd>, kMaxUnits> ends_{};
  bool stopTicks_ = false;
};

void PrintTrial(const TrialFigures& t, int run) {
  const auto line = [&](const char* name, const CommandFigures& c) {
    std::printf("run %d  %2zu unit%s  %-8s %7.3f s  bound %7.3f s  %6.2f %% (worst %6.2f %%)  host CPU %6.3f s = %5.2f %%  "
                "%llu bytes, %u blocks a unit; a block %.3f ms over; stalls a unit: %.2f s unit side, %.2f s host side%s\n",
                run, t.units, t.units == 1 ? " " : "s", name, c.seconds, c.boundSeconds, c.medianShare * 100,
                c.worstShare * 100, c.hostCpuSeconds, c.hostCpuSeconds / c.seconds * 100,
                static_cast<unsigned long long>(c.bytesPerUnit), c.blocksPerUnit, c.medianExcess * 1000,
                c.unitStallSeconds, c.hostStallSeconds, c.passed ? "" : "  FAILED");
  };
  line("download", t.download);
  line("program", t.program);
  std::printf("run %d  %2zu unit%s  simulator CPU %.3f s over %.1f s = %.2f %%\n", run, t.units, t.units == 1 ? " " : "s",
              t.simCpuSeconds, t.simSeconds, t.simCpuSeconds / t.simSeconds * 100);
  std::fflush(stdout);
}

// Medians over the runs, and ten units' throughput over one unit's.
void PrintSummary(const std::vector<TrialFigures>& trials, const std::vector<std::size_t>& counts) {
  struct Row {
    double seconds, bound, share, worst, excess, cpu;
  };
  const auto row = [&](std::size_t units, CommandFigures TrialFigures::*command) {
    std::vector<double> seconds, bound, share, worst, excess, cpu;
    for (const TrialFigures& t : trials) {
      if (t.units != units) continue;
      const CommandFigures& c = t.*command;
      seconds.push_back(c.seconds);
      bound.push_back(c.boundSeconds);
      share.push_back(c.medianShare * 100);
      worst.push_back(c.worstShare * 100);
      excess.push_back(c.medianExcess * 1000);
      cpu.push_back(c.hostCpuSeconds / c.seconds * 100);
    }
    return Row{Median(seconds), Median(bound), Median(share), Median(worst), Median(excess), Median(cpu)};
  };
  std::printf("\nmedian of the runs\n| units | command | time | bound | of the bound (worst unit) | a block over its bound | "
              "host CPU, one core |\n|---|---|---|---|---|---|---|\n");
  for (const std::size_t units : counts) {
    for (const auto& [name, command] : {std::pair{"download", &TrialFigures::download}, std::pair{"program", &TrialFigures::program}}) {
      const Row r = row(units, command);
      std::printf("| %zu | %s | %.2f s | %.2f s | %.1f %% (%.1f %%) | %.2f ms | %.2f %% |\n", units, name, r.seconds, r.bound,
                  r.share, r.worst, r.excess, r.cpu);
    }
  }
  if (counts.size() >= 2) {
    const std::size_t one = counts.front();
    const std::size_t many = counts.back();
    for (const auto& [name, command] : {std::pair{"download", &TrialFigures::download}, std::pair{"program", &TrialFigures::program}}) {
      const double ratio = row(one, command).seconds / row(many, command).seconds * static_cast<double>(many) / static_cast<double>(one);
      std::printf("%s: %zu units move %.2f times what %zu unit%s moves%s in the same time\n", name, many, ratio, one,
                  one == 1 ? "" : "s", one == 1 ? "" : " together");
    }
  }
}

}  // namespace
}  // namespace ravel

int main(int argc, char** argv) {
  using namespace ravel;
  int runs = 3;
  double msPerKB = 1.0;
  bool readGapOnly = false;
  std::vector<std::size_t> counts = {1, 10};
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a.starts_with("--benchmark_filter=")) {
      try {
        if (!std::regex_search("Gang", std::regex(std::string(a.substr(19))))) return 0;
      } catch (const std::regex_error&) {
        return 0;
      }
    } else if (a.starts_with("--benchmark_")) {
      continue;  // meant for the Google Benchmark programs beside this one
    } else if (a == "--read-gap-only") {
      readGapOnly = true;
    } else if (a == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--program-ms-per-kb" && hasValue) {
      msPerKB = std::atof(argv[++i]);
    } else if (a == "--units" && hasValue) {
      counts.clear();
      std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const int n = std::atoi(list.substr(at, comma - at).c_str());
        if (n >= 1 && n <= static_cast<int>(kMaxUnits)) counts.push_back(static_cast<std::size_t>(n));
        at = comma + 1;
      }
    } else {
      std::cerr << "usage: bench_gang [--runs N] [--units LIST] [--program-ms-per-kb X] [--read-gap-only]\n";
      return 2;
    }
  }
  std::printf("%s, %zu KB of random main flash, paced simulator, %.3g ms a KB to program, %d run(s)%s\n", kPart,
              kImageBytes / 1024, msPerKB, runs, readGapOnly ? ", replies handed over after the read gap only" : "");
  std::vector<TrialFigures> trials;
  try {
    for (int run = 1; run <= runs; ++run) {
      for (const std::size_t units : counts) {
        testing::NamedTempFolder home("ravel_bench_gang");
        Trial trial(units, msPerKB, readGapOnly, home.path());
        trials.push_back(trial.Run());
        PrintTrial(trials.back(), run);
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_gang: " << e.what() << "\n";
    return 1;
  }
  PrintSummary(trials, counts);
  return 0;
}
