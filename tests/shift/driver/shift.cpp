#include "shift.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "line/journal.h"
#include "mqtt_rig.h"

namespace ravel::shift {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// A unit's chips or results: how many passed and how many failed.
struct Tally {
  std::uint64_t ok = 0;
  std::uint64_t ng = 0;
  bool operator==(const Tally&) const = default;
};
using Tallies = std::array<Tally, kMaxUnits>;  // by unit index

// One keeper of counts; all of a part's sources must agree unit by unit.
struct CountSource {
  std::string name;
  Tallies tallies;
};

// Time the host gets beyond the chips' own time, for its start, the download and a slow machine.
constexpr int kMonitorSlackSeconds = 10;
// How long a part may take beyond what it should, before the host is taken for hung.
constexpr auto kHungAfter = 5min;

std::string Text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Describe(const Tally& t) { return "OK=" + std::to_string(t.ok) + " NG=" + std::to_string(t.ng); }

// A mismatch for every unit on which a source differs from the first.
void Compare(const std::vector<CountSource>& sources, int units, std::vector<std::string>& mismatches) {
  for (int u = 0; u < units; ++u) {
    const auto i = static_cast<std::size_t>(u);
    const bool same = std::all_of(sources.begin(), sources.end(),
                                  [&](const CountSource& s) { return s.tallies[i] == sources.front().tallies[i]; });
    if (same) continue;
    std::string text = "unit " + std::to_string(u + 1) + ":";
    for (const CountSource& s : sources) text += " " + s.name + " " + Describe(s.tallies[i]) + ";";
    mismatches.push_back(text);
  }
}

std::uint64_t Total(const Tallies& t) {
  std::uint64_t n = 0;
  for (const Tally& x : t) n += x.ok + x.ng;
  return n;
}

// The line's side of a part: a broker of the shift's own on 127.0.0.1 and a subscriber to every
// station's records, both there before the host starts, so no record can come before them.
class RecordTap {
 public:
  // The broker keeps whatever the subscriber has not taken yet, however much that is.
  RecordTap() : broker_("max_queued_messages 0\n"), subscriber_(broker_.port(), "ravel300rx/+/record", false, "ravel-shift") {}

  [[nodiscard]] std::vector<std::string> HostOptions() const { return {"--broker", broker_.address()}; }

  // Once `expected` records came (or a generous time passed), their tallies for `operation`;
  // each station's `seq` must run 1..N without a gap or a repeat.
  [[nodiscard]] Tallies Count(std::uint64_t expected, std::string_view operation, PartResult& result) {
    if (!subscriber_.WaitTotal(expected, kRecordsWithin))
      result.mismatches.push_back("MQTT: " + std::to_string(subscriber_.Count()) + " records came, not " +
                                  std::to_string(expected));
    // What may still be on its way behind them, a repeat, has come once the broker answered.
    (void)subscriber_.Sync();
    std::map<std::string, std::vector<std::uint64_t>> seqs;  // by topic: by station
    Tallies t{};
    std::uint64_t records = 0;
    for (const testing::Received& m : subscriber_.Messages()) {
      if (m.topic.ends_with("/record")) ++records;
      else continue;
      seqs[m.topic].push_back(std::strtoull(testing::Member(m.payload, "seq").c_str(), nullptr, 10));
      if (testing::Member(m.payload, "operation") != operation) continue;
      const auto u = std::strtoul(testing::Member(m.payload, "unit").c_str(), nullptr, 10) - 1;
      const std::string verdict = testing::Member(m.payload, "result");
      if (u < kMaxUnits) ++(verdict == "OK" ? t[u].ok : t[u].ng);
    }
    result.figures.mqttRecords = records;
    if (records != expected)
      result.mismatches.push_back("MQTT: " + std::to_string(records) + " records, the journal has " +
                                  std::to_string(expected));
    for (auto& [topic, numbers] : seqs) CheckSequence(topic, numbers, result.mismatches);
    return t;
  }

 private:
  static constexpr auto kRecordsWithin = 2min;

  // A station's numbers are 1, 2, 3 … N, each once.
  static void CheckSequence(const std::string& topic, std::vector<std::uint64_t>& numbers,
                            std::vector<std::string>& mismatches) {
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (numbers[i] == i + 1) continue;
      mismatches.push_back("MQTT " + topic + ": seq " + std::to_string(numbers[i]) + " where " +
                           std::to_string(i + 1) + " was due" + (numbers[i] <= i ? ", a repeat" : ", some skipped"));
      return;
    }
  }

  testing::Broker broker_;
  testing::Subscriber subscriber_;
};

// The MQTT station's records are one more source, when the host has the station.
void AddMqttSource(RecordTap* tap, std::uint64_t journaled, std::string_view operation,
                   std::vector<CountSource>& sources, PartResult& result) {
  if (!tap) {
    result.notes.push_back("MQTT records: not compared, ravel300rx-cli run --help names no MQTT");
    return;
  }
  sources.push_back({"mqtt", tap->Count(journaled, operation, result)});
}

// The tap when the host can report to a broker, else none.
std::unique_ptr<RecordTap> TapWhenTheHostHasMqtt(const ShiftSettings& settings) {
  return HostHasMqtt(settings.bin) ? std::make_unique<RecordTap>() : nullptr;
}

// The host's options that point it at the tap's broker.
std::vector<std::string> WithBroker(const RecordTap* tap, std::vector<std::string> commands) {
  if (tap) {
    const auto options = tap->HostOptions();
    commands.insert(commands.begin(), options.begin(), options.end());
  }
  return commands;
}

// The simulator, its links and configuration in `home`, with the firmware file beside them.
std::unique_ptr<ChildProcess> StartSimulator(const ShiftSettings& settings, const std::filesystem::path& home,
                                             std::vector<std::string> args) {
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(settings.bin / "Ravel300RHX.FWR", home / "Ravel300RHX.FWR",
                             std::filesystem::copy_options::overwrite_existing);
  args.insert(args.begin(), {"--units", std::to_string(settings.units), "--home", home.string()});
  auto sim = std::make_unique<ChildProcess>((settings.bin / "ravel300rx-sim").string(), args);
  if (!sim->LinesUntil("ready")) throw std::runtime_error("the simulator did not start");
  return sim;
}

// Each unit's own counts, as the simulator's status gives them.
Tallies SimulatorCounts(ChildProcess& sim, int units, std::vector<std::string>& mismatches,
                        std::vector<std::string>* states = nullptr) {
  Tallies t{};
  sim.Command("status");
  const auto lines = sim.LinesUntil("unit" + std::to_string(units) + " ");
  if (!lines) {
    mismatches.push_back("the simulator did not answer its status");
    return t;
  }
  static const std::regex status(R"(^unit([0-9]+) (.*) ok=([0-9]+) ng=([0-9]+)$)");
  for (const std::string& line : *lines) {
    std::smatch m;
    if (!std::regex_match(line, m, status)) continue;
    const auto u = std::stoul(m[1]) - 1;
    if (u >= kMaxUnits) continue;
    t[u] = {std::stoull(m[3]), std::stoull(m[4])};
    if (states) states->push_back(line);
  }
  return t;
}

// Each unit's results of one command in the host's summary (one command a line).
Tallies SummaryResults(const std::filesystem::path& json, std::string_view command) {
  Tallies t{};
  std::istringstream in(Text(json));
  static const std::regex unit(R"re(\{"unit": ([0-9]+), "port": "[^"]*", "result": "(pass|fail)")re");
  const std::string tag = "{\"command\": \"" + std::string(command) + "\"";
  for (std::string line; std::getline(in, line);) {
    if (line.find(tag) == std::string::npos) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), unit), end; it != end; ++it) {
      Tally& x = t[std::stoul((*it)[1]) - 1];
      ++((*it)[2] == "pass" ? x.ok : x.ng);
    }
  }
  return t;
}

// Every record of the journal folder's day files, in order; damaged lines are mismatches.
std::vector<JournalRecord> JournalRecords(const std::filesystem::path& folder, std::vector<std::string>& mismatches) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder))
    for (const auto& f : std::filesystem::directory_iterator(folder)) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  std::vector<JournalRecord> records;
  for (const auto& file : files) {
    JournalContents read = ReadJournal(file);
    if (!read.error.empty()) mismatches.push_back("journal " + file.string() + ": " + read.error);
    if (read.skipped != 0)
      mismatches.push_back("journal " + file.string() + ": " + std::to_string(read.skipped) + " damaged lines");
    std::move(read.records.begin(), read.records.end(), std::back_inserter(records));
  }
  return records;
}

Tallies JournalTallies(const std::vector<JournalRecord>& records, std::string_view operation) {
  Tallies t{};
  for (const JournalRecord& r : records) {
    if (r.operation != operation) continue;
    const auto u = std::stoul(r.unit) - 1;
    if (u < kMaxUnits) ++(r.result == "OK" ? t[u].ok : t[u].ng);
  }
  return t;
}

// The host: ravel300rx-cli run, its memo lines copied to a file as they come, its resident
// memory sampled when the part says.
class Host {
 public:
  Host(const ShiftSettings& settings, const std::filesystem::path& home, const std::vector<std::string>& commands)
      : home_(home), memoFile_(home / "memo.txt"), memo_(memoFile_, std::ios::binary) {
    std::vector<std::string> args = {"run", "--home", home.string(), "--json", Json().string(),
                                     "--journal", Journal().string()};
    args.insert(args.end(), commands.begin(), commands.end());
    // Its standard error (message boxes, one a round for some jobs) goes to a file beside.
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>>'" + (home / "stderr.txt").string() + "'",
                               (settings.bin / "ravel300rx-cli").string()});
    begun_ = Clock::now();
    process_ = std::make_unique<ChildProcess>("/bin/sh", args);
  }

  // The host's lines to `each` until its output ends or `limit` passes, with `tick` called
  // between them and at least every 100 ms; false on time-out.
  bool Lines(const std::function<void(const std::string&)>& each, const std::function<void()>& tick,
             Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      tick();
      const auto line = process_->NextLine(100ms);
      if (line) {
        memo_ << *line << '\n';
        ++memoLines_;
        each(*line);
      } else if (!process_->RunningAfter(0ms)) {
        // Gone: what it wrote before it went is still in the pipe until the end.
        for (std::optional<std::string> rest; (rest = process_->NextLine(1s));) {
          memo_ << *rest << '\n';
          ++memoLines_;
          each(*rest);
        }
        return true;
      }
    }
    return false;
  }
  // The resident memory now, as the start (0), middle (1) or end (2) of the part.
  void Sample(std::size_t at) {
    rss_[at] = ResidentKiB(process_->pid());
    if (at != 2) return;
    last_ = Clock::now();
    cpuSeconds_ = ProcessorSeconds(process_->pid());
  }
  [[nodiscard]] bool Sampled(std::size_t at) const { return rss_[at] != 0; }
  // The exit status, and the figures every part has.
  std::optional<int> End(PartFigures& f) {
    const auto status = process_->ExitCode(30s);
    f.seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
    f.rssKiB = rss_;
    if (Sampled(2)) f.lastSeconds = std::chrono::duration<double>(last_ - begun_).count();
    f.cpuSeconds = cpuSeconds_;
    f.memoLines = memoLines_;
    memo_.flush();
    return status;
  }

  [[nodiscard]] std::filesystem::path Json() const { return home_ / "summary.json"; }
  [[nodiscard]] std::filesystem::path Journal() const { return home_ / "journal"; }

  // The log the host wrote at its end holds every memo line it printed, as printed.
  void CheckLog(PartResult& result) const {
    std::vector<std::filesystem::path> logs;
    const auto folder = home_ / "RXxLogS";
    if (std::filesystem::is_directory(folder))
      for (const auto& f : std::filesystem::directory_iterator(folder)) logs.push_back(f.path());
    if (logs.size() != 1) {
      result.mismatches.push_back("the host left " + std::to_string(logs.size()) + " log files, not one");
      return;
    }
    std::string log = Text(logs.front());
    std::erase(log, '\r');
    result.figures.logLines = static_cast<std::uint64_t>(std::count(log.begin(), log.end(), '\n'));
    if (log != Text(memoFile_))
      result.mismatches.push_back("the log file's " + std::to_string(result.figures.logLines) +
                                  " lines are not the " + std::to_string(memoLines_) + " memo lines printed");
    // Every record reached the broker, so the station must not say it lost any.
    for (const char* lost : {"were not delivered", "were dropped"})
      if (log.find(lost) != std::string::npos)
        result.mismatches.push_back(std::string("the station told records as lost (\"") + lost + "\")");
  }

 private:
  std::filesystem::path home_;
  std::filesystem::path memoFile_;
  std::ofstream memo_;
  std::unique_ptr<ChildProcess> process_;
  Clock::time_point begun_;
  Clock::time_point last_;
  double cpuSeconds_ = 0;
  std::uint64_t memoLines_ = 0;
  std::array<long, 3> rss_{};
};

void Say(const ShiftSettings& s, const std::string& text) {
  if (s.progress) *s.progress << text << std::endl;
}

std::string Seconds(double s) {
  std::ostringstream o;
  o.precision(3);
  o << std::fixed << s;
  return o.str();
}

}  // namespace

long ResidentKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double ProcessorSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis, from the state (field 3) on.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 13 && fields >> field; ++n) {
  }
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (!(fields >> user >> system)) return 0;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool HostHasMqtt(const std::filesystem::path& bin) {
  ChildProcess help((bin / "ravel300rx-cli").string(), {"run", "--help"});
  std::string text = help.RestOfOutput(10s);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("mqtt") != std::string::npos;
}

PartResult RunStandAlonePart(const ShiftSettings& s) {
  PartResult result;
  if (s.units < 1 || s.units > static_cast<int>(kMaxUnits) || s.insertions < s.units || s.insertions % s.units != 0) {
    result.mismatches.push_back("the insertions must be a multiple of the units");
    return result;
  }
  const int perUnit = s.insertions / s.units;
  const std::filesystem::path home = s.work / "stand-alone";
  auto tap = TapWhenTheHostHasMqtt(s);
  auto sim = StartSimulator(s, home,
                            {"--auto-insert", Seconds(s.insertEvery), "--auto-insert-chips", std::to_string(perUnit),
                             "--failure-rate", Seconds(s.failureRate), "--seed", "1"});
  const int seconds = static_cast<int>(std::ceil(perUnit * s.insertEvery)) + kMonitorSlackSeconds;
  Say(s, "stand-alone: " + std::to_string(s.insertions) + " chips on " + std::to_string(s.units) +
             " units, monitored for " + std::to_string(seconds) + " s");

  Host host(s, home,
            WithBroker(tap.get(), {"--chip", kPart, s.image.string(), "download", "offline", "monitor",
                                   std::to_string(seconds)}));
  // The memo's running counts: the host's own view of each unit, chip by chip.
  Tallies memo{};
  std::uint64_t counted = 0;
  static const std::regex countLine(R"(C([0-9]+) : OK=([0-9]+), NG=([0-9]+)\.$)");
  const auto total = static_cast<std::uint64_t>(s.insertions);
  const bool ended = host.Lines(
      [&](const std::string& line) {
        std::smatch m;
        if (!std::regex_search(line, m, countLine)) return;
        const auto u = std::stoul(m[1]) - 1;
        if (u >= kMaxUnits) return;
        counted -= memo[u].ok + memo[u].ng;
        memo[u] = {std::stoull(m[2]), std::stoull(m[3])};
        counted += memo[u].ok + memo[u].ng;
        if (!host.Sampled(0)) host.Sample(0);
        if (!host.Sampled(1) && counted * 2 >= total) {
          host.Sample(1);
          Say(s, "stand-alone: half the chips counted");
        }
        if (!host.Sampled(2) && counted == total) host.Sample(2);
      },
      [] {}, std::chrono::seconds(seconds) + kHungAfter);
  if (!ended) result.mismatches.push_back("the host did not end");
  const auto status = host.End(result.figures);

  std::vector<CountSource> sources;
  sources.push_back({"simulator", SimulatorCounts(*sim, s.units, result.mismatches)});
  sim->Command("quit");
  (void)sim->ExitCode(5s);
  // A unit with a failed chip fails the monitor, and the run with it.
  const bool anyNg = std::any_of(sources.front().tallies.begin(), sources.front().tallies.end(),
                                 [](const Tally& t) { return t.ng != 0; });
  if (status != (anyNg ? 1 : 0))
    result.mismatches.push_back("the host ended with status " + (status ? std::to_string(*status) : "none") +
                                (anyNg ? ", not 1 for the failed chips" : ", not 0"));
  // The summary names each unit's counts in the monitor's message.
  Tallies summary{};
  static const std::regex monitorUnit(R"re(\{"unit": ([0-9]+), [^}]*"message": "OK=([0-9]+), NG=([0-9]+)\.")re");
  const std::string json = Text(host.Json());
  for (std::sregex_iterator it(json.begin(), json.end(), monitorUnit), end; it != end; ++it) {
    const auto u = std::stoul((*it)[1]) - 1;
    if (u < kMaxUnits) summary[u] = {std::stoull((*it)[2]), std::stoull((*it)[3])};
  }
  sources.push_back({"summary", summary});
  sources.push_back({"memo", memo});
  const std::vector<JournalRecord> records = JournalRecords(host.Journal(), result.mismatches);
  sources.push_back({"journal", JournalTallies(records, "stand-alone")});
  AddMqttSource(tap.get(), records.size(), "stand-alone", sources, result);
  Compare(sources, s.units, result.mismatches);

  result.figures.chips = Total(sources.front().tallies);
  result.figures.records = records.size();
  if (result.figures.chips != total)
    result.mismatches.push_back("the simulator ran " + std::to_string(result.figures.chips) + " chips, not " +
                                std::to_string(total));
  const Tallies downloads = JournalTallies(records, "download");
  for (int u = 0; u < s.units; ++u) {
    if (downloads[static_cast<std::size_t>(u)] != Tally{1, 0})
      result.mismatches.push_back("unit " + std::to_string(u + 1) + ": journaled downloads " +
                                  Describe(downloads[static_cast<std::size_t>(u)]));
  }
  if (!host.Sampled(2)) result.mismatches.push_back("the host's memo never counted every chip");
  host.CheckLog(result);
  return result;
}

PartResult RunOnLinePart(const ShiftSettings& s) {
  PartResult result;
  const auto pulled = static_cast<std::size_t>(s.pulledUnit - 1);
  if (s.units < 2 || s.units > static_cast<int>(kMaxUnits) || pulled >= static_cast<std::size_t>(s.units) || s.rounds < 4) {
    result.mismatches.push_back("the on-line part needs 2..10 units, the pulled one among them, and 4 rounds or more");
    return result;
  }
  const std::filesystem::path home = s.work / "on-line";
  auto tap = TapWhenTheHostHasMqtt(s);
  auto sim = StartSimulator(s, home, {});
  Say(s, "on-line: " + std::to_string(s.rounds) + " rounds of search and auto on " + std::to_string(s.units) +
             " units, unit " + std::to_string(s.pulledUnit) + " pulled in the middle");

  Host host(s, home,
            WithBroker(tap.get(), {"--repeat", std::to_string(s.rounds), "--keep-going", "--chip", kPart,
                                   s.image.string(), "search", "auto"}));
  const std::string pulledPasses = "C" + std::to_string(s.pulledUnit) + " : Programming Success!";
  const std::string firstPasses = "C" + std::to_string(s.pulledUnit == 1 ? 2 : 1) + " : Programming Success!";
  int pulledPassed = 0;
  int firstPassed = 0;
  bool armed = false;
  bool pluggedBack = false;
  const bool ended = host.Lines(
      [&](const std::string& line) {
        if (line.ends_with(firstPasses)) {
          ++firstPassed;
          if (!host.Sampled(0)) host.Sample(0);
          if (firstPassed == s.rounds) host.Sample(2);
        }
        if (line.ends_with(pulledPasses)) ++pulledPassed;
        if (!armed && pulledPassed == s.rounds / 2) {
          // Pulled at its next operation: the middle round's auto, whatever the timing.
          host.Sample(1);
          sim->Command("unplug " + std::to_string(s.pulledUnit) + " next");
          armed = true;
          Say(s, "on-line: unit " + std::to_string(s.pulledUnit) + " is pulled at its next operation");
        }
      },
      [&] {
        // "unitK unplugs at its next operation", then "unplugged unitK" once it happened.
        if (!armed || pluggedBack) return;
        while (const auto said = sim->NextLine(20ms)) {
          if (*said != "unplugged unit" + std::to_string(s.pulledUnit)) continue;
          sim->Command("plug " + std::to_string(s.pulledUnit));
          pluggedBack = true;
          Say(s, "on-line: unit " + std::to_string(s.pulledUnit) + " was pulled and is plugged back");
          return;
        }
      },
      std::chrono::seconds(s.rounds) + kHungAfter);
  if (!ended) result.mismatches.push_back("the host did not end");
  const auto status = host.End(result.figures);
  if (!status || *status != 1)
    result.mismatches.push_back("the host ended with status " + (status ? std::to_string(*status) : "none") +
                                ", not 1 for the pulled unit's failure");
  if (!pluggedBack) result.mismatches.push_back("unit " + std::to_string(s.pulledUnit) + " was never pulled");

  std::vector<std::string> states;
  (void)SimulatorCounts(*sim, s.units, result.mismatches, &states);
  sim->Command("quit");
  (void)sim->ExitCode(5s);
  if (pulled < states.size() && states[pulled].find(" plugged host ") == std::string::npos)
    result.mismatches.push_back("the pulled unit is not back: " + states[pulled]);

  const std::vector<JournalRecord> records = JournalRecords(host.Journal(), result.mismatches);
  const Tallies journaled = JournalTallies(records, "auto");
  std::vector<CountSource> sources = {{"summary", SummaryResults(host.Json(), "auto")}, {"journal", journaled}};
  AddMqttSource(tap.get(), records.size(), "auto", sources, result);
  Compare(sources, s.units, result.mismatches);
  result.figures.chips = Total(sources.front().tallies);
  result.figures.records = records.size();

  const auto rounds = static_cast<std::uint64_t>(s.rounds);
  for (std::size_t u = 0; u < static_cast<std::size_t>(s.units); ++u) {
    const Tally& t = journaled[u];
    const std::string unit = "unit " + std::to_string(u + 1) + ": ";
    if (u != pulled && t != Tally{rounds, 0}) result.mismatches.push_back(unit + "journaled autos " + Describe(t));
    if (u == pulled && (t.ng != 1 || t.ok < rounds / 2 + 1 || t.ok > rounds - 1))
      result.mismatches.push_back(unit + "journaled autos " + Describe(t) + ", not one failure among passes");
  }
  // The failure is followed by passes: the unit came back with a search.
  const auto isPulled = [&](const JournalRecord& r) { return r.operation == "auto" && r.unit == std::to_string(s.pulledUnit); };
  const auto failure = std::find_if(records.begin(), records.end(),
                                    [&](const JournalRecord& r) { return isPulled(r) && r.result == "NG"; });
  if (failure == records.end() ||
      std::none_of(failure, records.end(), [&](const JournalRecord& r) { return isPulled(r) && r.result == "OK"; }))
    result.mismatches.push_back("unit " + std::to_string(s.pulledUnit) + " never passed again after its failure");
  if (!host.Sampled(2)) result.mismatches.push_back("the host's memo never showed the last round");
  host.CheckLog(result);
  return result;
}

}  // namespace ravel::shift
