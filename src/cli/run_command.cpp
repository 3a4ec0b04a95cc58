// ravel300rx-cli run: the gang programmer without a window, against the units' real ports.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/gang_programmer.h"
#include "app/dynamic_code.h"
#include "app/main_data.h"
#include "app/project.h"
#include "base/app_dir.h"
#include "base/edit_integer.h"
#include "base/event_loop.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/system_clock.h"
#include "cli/cli_commands.h"
#include "cli/job_loading.h"
#include "cli/stdout_console.h"
#include "link/serial_port.h"

namespace ravel::cli {
namespace {

constexpr const char* kUsage =
    "usage: ravel300rx-cli run [--home DIR] [--units N] [--search-timeout SECONDS] [--disable LIST]\n"
    "           [--repeat N [--keep-going]] [--json FILE]\n"
    "           (--project FILE.OPJ | --chip PART [job options] [FILE...]) COMMAND...\n"
    "Searches the units of DIR/ConfigSkg.ini (or the ports found), then runs the commands in order,\n"
    "each until every unit it started has ended. DIR is the program folder (firmware file, log\n"
    "configuration, logs); default: RAVEL300RX_HOME or the program's folder.\n"
    "Commands: search, download, blank, erase, program, verify, auto, data-program, data-verify,\n"
    "ext-program, ext-verify, option-write, option-read, read-checksum, read-main FILE,\n"
    "read-data FILE, read-ext FILE, read-address START LEN, read-memory START END,\n"
    "dynamic-code ADDR CODE, upgrade, offline, monitor SECONDS.\n"
    "Options:\n"
    "  --units N            wait for N units (default: the configured count)\n"
    "  --search-timeout S   give the search S seconds (default 10)\n"
    "  --disable LIST       units never started, e.g. 3,7\n"
    "  --repeat N           run the command list N times, stopping after a failing round\n"
    "  --keep-going         with --repeat: go on after a failing round\n"
    "  --json FILE          a summary per command and unit\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoUnit = 3;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted = true; }

// One command of the list with its arguments.
struct Step {
  std::string name;
  std::vector<std::string> args;
};

struct StepShape {
  std::string_view name;
  std::size_t args;
};
constexpr StepShape kSteps[] = {
    {"search", 0},       {"download", 0},     {"blank", 0},         {"erase", 0},         {"program", 0},
    {"verify", 0},       {"auto", 0},         {"data-program", 0},  {"data-verify", 0},   {"ext-program", 0},
    {"ext-verify", 0},   {"option-write", 0}, {"option-read", 0},   {"read-checksum", 0}, {"read-main", 1},
    {"read-data", 1},    {"read-ext", 1},     {"read-address", 2},  {"read-memory", 2},   {"dynamic-code", 2},
    {"upgrade", 0},      {"offline", 0},      {"monitor", 1},
};

struct RunArgs {
  std::filesystem::path home;
  std::optional<int> units;
  int searchSeconds = 10;
  std::vector<std::size_t> disabled;
  int repeat = 1;
  bool keepGoing = false;
  std::optional<std::string> json;
  std::optional<std::string> project;
  JobArgs job;
  std::vector<Step> steps;
};

std::optional<int> Number(const std::string& text, int min, int max) {
  const auto v = ParseEditInteger(text);
  if (!v || *v < static_cast<std::uint32_t>(min) || *v > static_cast<std::uint32_t>(max)) return std::nullopt;
  return static_cast<int>(*v);
}

// Splits the run options from the job options and the command list.
ParseStatus ParseRunArgs(const std::vector<std::string>& args, RunArgs& out) {
  std::vector<std::string> jobArgs;
  std::size_t i = 0;
  const auto value = [&](const std::string& a) -> const std::string* {
    if (i + 1 >= args.size()) {
      std::cerr << "run: " << a << " needs a value\n";
      return nullptr;
    }
    return &args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return ParseStatus::Help;
    const bool known = a == "--home" || a == "--units" || a == "--search-timeout" || a == "--disable" ||
                       a == "--repeat" || a == "--json" || a == "--project";
    if (a == "--keep-going") {
      out.keepGoing = true;
      continue;
    }
    if (known) {
      const std::string* v = value(a);
      if (!v) return ParseStatus::Bad;
      if (a == "--home") out.home = *v;
      if (a == "--json") out.json = *v;
      if (a == "--project") out.project = *v;
      if (a == "--units" && !(out.units = Number(*v, 1, static_cast<int>(kMaxUnits)))) return ParseStatus::Bad;
      if (a == "--search-timeout") {
        const auto s = Number(*v, 1, 3600);
        if (!s) return ParseStatus::Bad;
        out.searchSeconds = *s;
      }
      if (a == "--repeat") {
        const auto r = Number(*v, 1, 1000000);
        if (!r) return ParseStatus::Bad;
        out.repeat = *r;
      }
      if (a == "--disable") {
        std::stringstream list(*v);
        for (std::string item; std::getline(list, item, ',');) {
          const auto n = Number(item, 1, static_cast<int>(kMaxUnits));
          if (!n) {
            std::cerr << "run: --disable takes unit numbers 1..10\n";
            return ParseStatus::Bad;
          }
          out.disabled.push_back(static_cast<std::size_t>(*n - 1));
        }
      }
      continue;
    }
    // The first word that names a command starts the command list.
    const auto shape = std::find_if(std::begin(kSteps), std::end(kSteps), [&](const StepShape& s) { return s.name == a; });
    if (shape != std::end(kSteps)) {
      if (i + shape->args >= args.size()) {
        std::cerr << "run: " << a << " needs " << shape->args << " argument(s)\n";
        return ParseStatus::Bad;
      }
      Step step{a, {}};
      for (std::size_t k = 0; k < shape->args; ++k) step.args.push_back(args[++i]);
      out.steps.push_back(std::move(step));
      continue;
    }
    if (!out.steps.empty()) {
      std::cerr << "run: unknown command " << a << '\n';
      return ParseStatus::Bad;
    }
    jobArgs.push_back(a);
  }
  if (out.steps.empty()) {
    std::cerr << "run: no command given\n";
    return ParseStatus::Bad;
  }
  if (out.project) {
    if (!jobArgs.empty()) {
      std::cerr << "run: --project takes no job options or files\n";
      return ParseStatus::Bad;
    }
    return ParseStatus::Ok;
  }
  return ParseJobArgs(jobArgs, out.job, false, "run");
}

// What one started unit did in one command.
struct UnitOutcome {
  std::size_t unit = 0;
  std::string port;
  bool passed = false;
  std::string message;
  std::optional<std::uint32_t> serial;
  double seconds = 0;
};

struct StepOutcome {
  std::string name;
  int round = 1;
  std::string refusal;
  std::vector<UnitOutcome> units;
  [[nodiscard]] bool passed() const {
    if (!refusal.empty() || units.empty()) return false;
    return std::all_of(units.begin(), units.end(), [](const UnitOutcome& u) { return u.passed; });
  }
};

std::string JsonText(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += Format("\\u%0.4x", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonSummary(const std::vector<StepOutcome>& steps) {
  std::string j = "{\n  \"commands\": [";
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const StepOutcome& step = steps[s];
    j += s ? ",\n    {" : "\n    {";
    j += "\"command\": " + JsonText(step.name) + ", \"round\": " + std::to_string(step.round);
    j += ", \"result\": " + JsonText(step.passed() ? "pass" : "fail");
    if (!step.refusal.empty()) j += ", \"refused\": " + JsonText(step.refusal);
    j += ", \"units\": [";
    for (std::size_t u = 0; u < step.units.size(); ++u) {
      const UnitOutcome& o = step.units[u];
      j += u ? ", {" : "{";
      j += "\"unit\": " + std::to_string(o.unit + 1) + ", \"port\": " + JsonText(o.port);
      j += ", \"result\": " + JsonText(o.passed ? "pass" : "fail") + ", \"message\": " + JsonText(o.message);
      j += ", \"serial\": " + (o.serial ? std::to_string(*o.serial) : std::string("null"));
      j += ", \"seconds\": " + Format("%d.%0.3d", static_cast<int>(o.seconds),
                                       static_cast<int>((o.seconds - static_cast<int>(o.seconds)) * 1000));
      j += "}";
    }
    j += "]}";
  }
  return j + "\n  ]\n}\n";
}

// The gang programmer on the owner loop, with the window's two timers.
class Runner {
 public:
  Runner(const RunArgs& args, StdoutConsole& console)
      : args_(args),
        console_(console),
        clock_(loop_),
        gang_(console, clock_, [this](UnitIndex) { return MakePort(); }, args.home) {
    gang_.engine().SubscribeResults([this](const UnitResult& r) { results_.push_back(r); });
  }

  int Run() {
    Engine& engine = gang_.engine();
    engine.FormShow({});
    for (const std::size_t u : args_.disabled) engine.SetUnitEnabled(UnitIndex(u), false);
    if (!LoadTheJob()) return kExitFailed;
    Tick1();
    Tick2();
    if (!WaitForUnits()) {
      std::cerr << "run: no unit was found\n";
      return interrupted ? kExitInterrupted : kExitNoUnit;
    }
    bool allPassed = true;
    for (int round = 1; round <= args_.repeat && !interrupted; ++round) {
      bool roundPassed = true;
      for (const Step& step : args_.steps) {
        if (interrupted) break;
        StepOutcome outcome = RunStep(step);
        outcome.round = round;
        roundPassed = roundPassed && outcome.passed();
        outcomes_.push_back(std::move(outcome));
      }
      allPassed = allPassed && roundPassed;
      if (!roundPassed && !args_.keepGoing) break;
    }
    if (interrupted) engine.Stop();
    if (args_.json) WriteJson();
    if (interrupted) return kExitInterrupted;
    return allPassed ? kExitOk : kExitFailed;
  }

 private:
  std::unique_ptr<SerialPort> MakePort() {
    auto port = std::make_unique<TComm>(loop_);
    port->SetProperties(UnitPortProperties());
    return port;
  }

  void Tick1() {
    gang_.engine().Timer1Tick();
    loop_.after(30, [this] { Tick1(); });
  }
  void Tick2() {
    if (!gang_.engine().window().Timer2Enabled) return;
    gang_.engine().Timer2Tick();
    loop_.after(100, [this] { Tick2(); });
  }

  bool LoadTheJob() {
    AppCore& app = gang_.engine().app();
    if (args_.project) return LoadProject(app, *args_.project, true) == ProjectOutcome::Loaded;
    return LoadJob(app, args_.job);
  }

  [[nodiscard]] int Wanted() {
    return args_.units.value_or(std::max(1, gang_.engine().window().UnitCount));
  }

  bool WaitForUnits() {
    const UnitLink& link = gang_.engine().link();
    loop_.RunUntil([&] { return interrupted || link.FoundCount >= Wanted(); },
                   std::chrono::seconds(args_.searchSeconds));
    return !interrupted && link.FoundCount > 0;
  }

  [[nodiscard]] bool AnyBusy(const CommandResult& r) {
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      if (r.started[i] && gang_.engine().link().channel(UnitIndex(i)).UnitBusy) return true;
    return false;
  }

  // Runs until every started unit has ended and its result has come.
  void WaitFor(const CommandResult& r) {
    loop_.RunUntil([&] { return interrupted || !AnyBusy(r); }, std::chrono::hours(24));
    loop_.RunOnce();
  }

  CommandResult Start(const Step& step) {
    Engine& engine = gang_.engine();
    AppCore& app = engine.app();
    const auto address = [](const std::string& text) { return EditToInt(text); };
    const std::map<std::string_view, CommandResult (Commands::*)()> simple = {
        {"download", &Commands::Download},         {"blank", &Commands::BlankCheck},
        {"erase", &Commands::Erase},               {"program", &Commands::Program},
        {"verify", &Commands::Verify},             {"auto", &Commands::AutoProgram},
        {"data-program", &Commands::DataFlashProgram}, {"data-verify", &Commands::DataFlashVerify},
        {"ext-program", &Commands::ExtProgram},    {"ext-verify", &Commands::ExtVerify},
        {"option-write", &Commands::WriteOptionConfig}, {"option-read", &Commands::ReadOptionConfig},
        {"read-checksum", &Commands::ReadChipChecksum}, {"read-main", &Commands::ReadMainFlash},
        {"read-data", &Commands::ReadDataFlash},   {"read-ext", &Commands::ReadExtFlash},
    };
    if (const auto it = simple.find(step.name); it != simple.end())
      return gang_.Run([&](Commands& c) { return (c.*(it->second))(); });
    if (step.name == "read-address" || step.name == "read-memory") {
      const bool range = step.name == "read-memory";
      const std::uint32_t start = address(step.args[0]);
      const std::uint32_t second = address(step.args[1]);
      const AddressPrompt prompt = [&](AddressDialogValues& v) {
        v.start = start;
        if (range) v.end = second;
        else v.length = static_cast<std::uint16_t>(std::min<std::uint32_t>(second, 0xFFFF));
        return true;
      };
      return gang_.Run([&](Commands& c) { return range ? c.ReadSpecificMemory(prompt) : c.ReadAddressMemory(prompt); });
    }
    if (step.name == "dynamic-code") {
      DynamicCodeForm form{step.args[0], true, step.args[1]};
      CommandResult r;
      const Engine::EntryScope scope(engine);
      if (BitBtnStrClick(app, gang_.commands(), engine.link(), form) == DynamicCodeOutcome::Programming) {
        for (std::size_t i = 0; i < kMaxUnits; ++i) r.started[i] = engine.link().channel(UnitIndex(i)).UnitBusy;
        r.outcome = CommandOutcome::Started;
      } else {
        r.outcome = CommandOutcome::Refused;
        r.refusal = "the dynamic code was not programmed";
      }
      return r;
    }
    if (step.name == "upgrade")
      return gang_.Run([&](Commands& c) { return c.DoFirmwareUpgrade([&] { (void)engine.ReadFirmwareFile(); }); });
    return {};
  }

  StepOutcome RunStep(const Step& step) {
    StepOutcome outcome{step.name, 1, {}, {}};
    if (step.name == "search") return Search(outcome);
    if (step.name == "offline") return OffLine(outcome);
    if (step.name == "monitor") return Monitor(step, outcome);
    results_.clear();
    CommandResult r;
    try {
      r = Start(step);
    } catch (const ConversionError& e) {
      r.outcome = CommandOutcome::Refused;
      r.refusal = e.what();
      std::cerr << "error: " << e.what() << '\n';
    }
    if (r.outcome == CommandOutcome::Refused) {
      outcome.refusal = r.refusal;
      return outcome;
    }
    if (r.outcome == CommandOutcome::NothingStarted) {
      outcome.refusal = "no unit was started";
      std::cerr << "run: " << step.name << ": no unit was started\n";
      return outcome;
    }
    WaitFor(r);
    for (const UnitResult& res : results_) {
      if (!r.started[res.unit.value()]) continue;
      outcome.units.push_back({res.unit.value(), res.port, res.passed, res.message, res.serialWritten, res.seconds});
    }
    if (outcome.passed() && !step.args.empty() && step.name.rfind("read-", 0) == 0 && step.name != "read-address" &&
        step.name != "read-memory")
      SaveRead(step, outcome);
    return outcome;
  }

  // A read lands in its buffer as in the window; the file gets it by its extension.
  void SaveRead(const Step& step, StepOutcome& outcome) {
    const ImageArea area = step.name == "read-main" ? ImageArea::Main
                           : step.name == "read-data" ? ImageArea::DataFlash
                                                      : ImageArea::ExtFlash;
    const auto format = SaveFormatFromExtension(step.args[0]);
    if (!format || SaveArea(gang_.engine().app(), area, step.args[0], *format) != SaveOutcome::Saved) {
      outcome.refusal = "\"" + step.args[0] + "\" was not saved (use .bin, .hex or .mot)";
      std::cerr << "run: " << outcome.refusal << '\n';
    }
  }

  StepOutcome Search(StepOutcome& outcome) {
    gang_.engine().BitBtnFindDevClick();
    if (!WaitForUnits()) outcome.refusal = "no unit was found";
    return outcome;
  }

  StepOutcome OffLine(StepOutcome& outcome) {
    Engine& engine = gang_.engine();
    engine.StartOffLineProgram1Click();
    loop_.RunFor(std::chrono::milliseconds(200));
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      if (!engine.UnitEnabled(UnitIndex(i)) || !engine.port(UnitIndex(i)).IsOpen()) continue;
      outcome.units.push_back({i, engine.port(UnitIndex(i)).CommName(), true, "Start Off-Line Programming", {}, 0});
    }
    if (outcome.units.empty()) outcome.refusal = "no unit was started";
    return outcome;
  }

  StepOutcome Monitor(const Step& step, StepOutcome& outcome) {
    const auto seconds = Number(step.args[0], 1, 86400);
    if (!seconds) {
      outcome.refusal = "monitor takes 1..86400 seconds";
      return outcome;
    }
    loop_.RunUntil([] { return interrupted.load(); }, std::chrono::seconds(*seconds));
    Engine& engine = gang_.engine();
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      const TUnitChannel& ch = engine.link().channel(UnitIndex(i));
      if (ch.OkCount + ch.NgCount == 0) continue;
      outcome.units.push_back({i, engine.port(UnitIndex(i)).CommName(), ch.NgCount == 0,
                               Format("OK %d, NG %d", ch.OkCount, ch.NgCount), {}, static_cast<double>(*seconds)});
    }
    if (outcome.units.empty()) outcome.refusal = "no unit reported a chip";
    return outcome;
  }

  void WriteJson() {
    AtomicFileWriter out(*args_.json);
    const std::string text = JsonSummary(outcomes_);
    if (!out.Open() || !out.Write(text.data(), text.size()) || !out.Commit())
      std::cerr << "run: " << out.error() << '\n';
  }

  const RunArgs& args_;
  StdoutConsole& console_;
  EventLoop loop_;
  SystemClock clock_;
  GangProgrammer gang_;
  std::vector<UnitResult> results_;
  std::vector<StepOutcome> outcomes_;
};

}  // namespace

int RunRun(const std::vector<std::string>& args) {
  RunArgs run;
  switch (ParseRunArgs(args, run)) {
    case ParseStatus::Help:
      std::cout << kUsage << kJobArgsUsage;
      return kExitOk;
    case ParseStatus::Bad:
      std::cerr << kUsage;
      return kExitUsage;
    case ParseStatus::Ok:
      break;
  }
  if (run.home.empty()) run.home = AppDir();
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  StdoutConsole console;
  int status = kExitFailed;
  {
    Runner runner(run, console);
    status = runner.Run();
  }
  return status;
}

}  // namespace ravel::cli
