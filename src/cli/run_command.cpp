// ravel300rx-cli run: the gang programmer without a window, against the units' real ports.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/gang_programmer.h"
#include "app/main_data.h"
#include "app/project.h"
#include "app/program_folder.h"
#include "base/edit_integer.h"
#include "base/event_loop.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/system_clock.h"
#include "cli/cli_commands.h"
#include "cli/job_loading.h"
#include "cli/stdout_console.h"
#include "line/flat_json.h"
#include "line/line_commands.h"
#include "line/production_line.h"
#include "link/serial_port.h"

namespace ravel::cli {
namespace {

constexpr const char* kUsage =
    "usage: ravel300rx-cli run [--home DIR] [--units N] [--search-timeout SECONDS] [--disable LIST]\n"
    "           [--repeat N [--keep-going]] [--json FILE] [--journal DIR|off] [--broker HOST:PORT]\n"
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
    "  --json FILE          a summary per command and unit\n"
    "  --journal DIR|off    where the result journal goes, or none (default: RavelLine.ini's\n"
    "                       choice, else the program folder's journal folder)\n"
    "  --broker HOST:PORT   the MQTT broker the station reports to (default: RavelLine.ini's\n"
    "                       broker=, else none); user, password file and TLS files still come\n"
    "                       from RavelLine.ini. While run runs, the station takes the line's\n"
    "                       commands as the window does when RavelLine.ini says commands=on.\n"
    "Memo lines go to standard output as they come; on a terminal a live line below them shows\n"
    "each started unit's progress and state. Ctrl-C stops every unit, closes the ports and ends.\n"
    "Exit status: 0 every command started units and all of them passed; 1 a unit failed or a\n"
    "command was refused or started no unit; 2 bad usage; 3 no unit found; 130 Ctrl-C.\n";

// Besides the shared status codes, run uses 3 when the search found no unit and 130 for an
// interrupt, which is 128 plus SIGINT's number.
constexpr int kExitNoUnit = 3;
constexpr int kExitInterrupted = 130;

// These are the upper bounds for monitor's seconds (one day), --search-timeout (one hour) and
// --repeat.
constexpr int kMonitorSecondsMax = 86400;
constexpr int kSearchSecondsMax = 3600;
constexpr int kRepeatMax = 1000000;

// The signal handler only sets this flag; every wait on the event loop polls it.
std::atomic<bool> interrupted{false};
// The first Ctrl-C stops the units and closes the ports; a second one ends the program at once.
extern "C" void OnInterrupt(int sig) {
  interrupted = true;
  std::signal(sig, SIG_DFL);
}

// One command of the list with its arguments.
struct Step {
  std::string name;
  std::vector<std::string> args;
};

// ParseEditInteger yields an unsigned value, so min and max are compared as unsigned and must not
// be negative; "0" fails when min is 1, and text that does not parse gives nullopt.
std::optional<int> Number(const std::string& text, int min, int max) {
  const auto v = ParseEditInteger(text);
  if (!v || *v < static_cast<std::uint32_t>(min) || *v > static_cast<std::uint32_t>(max)) return std::nullopt;
  return static_cast<int>(*v);
}

struct RunArgs {
  std::filesystem::path home;
  // These lines are set by RunRun before the Runner starts; the engine shows them before the
  // production line's own startup lines.
  std::vector<std::string> folderLines;  // which program folder, shown first
  std::optional<int> units;
  int searchSeconds = 10;
  // These are zero-based unit indices, while the user writes unit numbers from 1.
  std::vector<std::size_t> disabled;
  int repeat = 1;
  bool keepGoing = false;
  std::optional<std::string> json;
  // The text is passed on unchanged to ProductionLine, which decides what a folder or "off" means;
  // an empty value is refused while parsing.
  std::optional<std::string> journal;
  std::optional<BrokerAddress> broker;
  // When this is set, job stays default and the project file supplies the job.
  std::optional<std::string> project;
  JobArgs job;
  std::vector<Step> steps;
};

// Splits the run options from the job options and the command list.
ParseStatus ParseRunArgs(const std::vector<std::string>& args, RunArgs& out) {
  std::vector<std::string> jobArgs;
  std::size_t i = 0;
  // The helper moves i onto the value, so the loop resumes after it; it returns null when the
  // option is the last word.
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
    // These options each take a value; --keep-going is the only flag that stands alone.
    const bool known = a == "--home" || a == "--units" || a == "--search-timeout" || a == "--disable" ||
                       a == "--repeat" || a == "--json" || a == "--journal" || a == "--project" ||
                       a == "--broker";
    if (a == "--keep-going") {
      out.keepGoing = true;
      continue;
    }
    if (known) {
      const std::string* v = value(a);
      if (!v) return ParseStatus::Bad;
      if (a == "--home") out.home = *v;
      if (a == "--json") out.json = *v;
      if (a == "--journal") {
        if (v->empty()) {
          std::cerr << "run: --journal takes a folder or off\n";
          return ParseStatus::Bad;
        }
        out.journal = *v;
      }
      if (a == "--project") out.project = *v;
      // The parsed address is stored and tested in one expression, so an unparsable HOST:PORT
      // leaves broker empty and refuses the arguments.
      if (a == "--broker" && !(out.broker = ParseBrokerAddress(*v))) {
        std::cerr << "run: --broker takes HOST:PORT\n";
        return ParseStatus::Bad;
      }
      const auto number = [&](int min, int max) {
        const auto n = Number(*v, min, max);
        if (!n) std::cerr << "run: " << a << " takes a number from " << min << " to " << max << '\n';
        return n;
      };
      if (a == "--units" && !(out.units = number(1, static_cast<int>(kMaxUnits)))) return ParseStatus::Bad;
      if (a == "--search-timeout") {
        const auto n = number(1, kSearchSecondsMax);
        if (!n) return ParseStatus::Bad;
        out.searchSeconds = *n;
      }
      if (a == "--repeat") {
        const auto n = number(1, kRepeatMax);
        if (!n) return ParseStatus::Bad;
        out.repeat = *n;
      }
      if (a == "--disable") {
        std::stringstream list(*v);
        // The list is split on commas, so "3,7" disables indices 2 and 6; any item outside
        // 1..kMaxUnits refuses the whole command line.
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
    if (const LineCommandShape* shape = FindLineCommand(a)) {
      // The command needs shape->args() words after it, and this test checks that they are there.
      // For example, "read-main" as the last word with one argument has i = size - 1, which fails
      // the test and is refused.
      if (i + shape->args() >= args.size()) {
        std::cerr << "run: " << a << " needs " << shape->args() << " argument(s)\n";
        return ParseStatus::Bad;
      }
      Step step{a, {}};
      for (std::size_t k = 0; k < shape->args(); ++k) step.args.push_back(args[++i]);
      // check inspects the collected arguments; a returned complaint refuses the command line
      // before anything is searched or opened.
      if (const auto complaint = shape->check(step.args)) {
        std::cerr << "run: " << *complaint << '\n';
        return ParseStatus::Bad;
      }
      out.steps.push_back(std::move(step));
      continue;
    }
    // Before the first command, unknown words are kept as job options and files, so those must
    // come before the command list; after it, any unknown word is an error.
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
  // With --project, any leftover job word is refused, and ParseJobArgs is never called.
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
  // This is a zero-based index; the summary writes it plus one.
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
  // A non-empty refusal means the command was refused, started no unit, or its read file was not
  // saved.
  std::string refusal;
  std::vector<UnitOutcome> units;
  // An empty unit list counts as failing, so a command that reached no unit never passes.
  [[nodiscard]] bool passed() const {
    if (!refusal.empty() || units.empty()) return false;
    return std::all_of(units.begin(), units.end(), [](const UnitOutcome& u) { return u.passed; });
  }
};

// One command's entry of the summary: its round, result and units.
std::string JsonStep(const StepOutcome& step) {
  std::string j = "{\"command\": " + JsonQuote(step.name) + ", \"round\": " + std::to_string(step.round);
  j += ", \"result\": " + JsonQuote(step.passed() ? "pass" : "fail");
  if (!step.refusal.empty()) j += ", \"refused\": " + JsonQuote(step.refusal);
  j += ", \"units\": [";
  for (std::size_t u = 0; u < step.units.size(); ++u) {
    const UnitOutcome& o = step.units[u];
    j += u ? ", {" : "{";
    j += "\"unit\": " + std::to_string(o.unit + 1) + ", \"port\": " + JsonQuote(o.port);
    j += ", \"result\": " + JsonQuote(o.passed ? "pass" : "fail") + ", \"message\": " + JsonQuote(o.message);
    j += ", \"serial\": " + (o.serial ? std::to_string(*o.serial) : std::string("null"));
    // The seconds are written as whole seconds and thousandths, truncated: 2.5 gives 2 and 500.
    j += ", \"seconds\": " + Format("%d.%0.3d", static_cast<int>(o.seconds),
                                     static_cast<int>((o.seconds - static_cast<int>(o.seconds)) * 1000));
    j += "}";
  }
  return j + "]}";
}

// The summary file, written a command at a time so that a long run keeps none of it in memory,
// and put in place whole at the end.
class SummaryWriter {
 public:
  // ok_ stays false when the open or the header write fails, and from then on each Put is skipped
  // through short-circuiting.
  explicit SummaryWriter(const std::string& file) : out_(file) { ok_ = out_.Open() && Put("{\n  \"commands\": ["); }

  void Add(const StepOutcome& step) {
    // first_ decides whether a comma goes before the entry, which keeps the array valid JSON.
    ok_ = ok_ && Put((first_ ? "\n    " : ",\n    ") + JsonStep(step));
    first_ = false;
  }
  // Why the file could not be written; empty when it was.
  [[nodiscard]] std::string Finish() {
    // Commit runs only if every write succeeded; otherwise Finish returns the writer's error text.
    ok_ = ok_ && Put("\n  ]\n}\n") && out_.Commit();
    return ok_ ? std::string() : out_.error();
  }

 private:
  bool Put(const std::string& text) { return out_.Write(text.data(), text.size()); }

  AtomicFileWriter out_;
  bool ok_ = false;
  bool first_ = true;
};

// The gang programmer on the owner loop, with the window's two timers.
class Runner {
 public:
  // Members are built in declaration order, so loop_ exists before clock_ and line_ take it. args_
  // is a reference, so the RunArgs must outlive the Runner.
  Runner(const RunArgs& args, StdoutConsole& console, LiveLine* live)
      : args_(args),
        console_(console),
        live_(live),
        clock_(loop_),
        gang_(console, clock_, [this](UnitIndex) { return MakePort(); }, args.home),
        line_(gang_, loop_, args.home, LineChoices{args.journal, args.broker}) {
    if (args.json) summary_.emplace(*args.json);
    // Every unit result is collected, and RunStep clears the list before each command, so a step
    // counts only its own results.
    gang_.engine().SubscribeResults([this](const UnitResult& r) {
      results_.push_back(r);
      if (live_) live_->End(r.unit, r.passed);
    });
  }

  int Run() {
    const int status = RunCommands();
    // The last state is in the memo lines; the terminal is left as it was found.
    if (live_) live_->Clear();
    // The live line is detached from the console and live_ is cleared, so a later Complain no
    // longer tries to clear it.
    console_.ShowLiveLine(nullptr);
    live_ = nullptr;
    if (summary_) {
      if (const std::string error = summary_->Finish(); !error.empty()) Complain(error);
    }
    return status;
  }

 private:
  int RunCommands() {
    Engine& engine = gang_.engine();
    engine.startupLines = args_.folderLines;
    for (const std::string& line : line_.StartupLines()) engine.startupLines.push_back(line);
    engine.FormShow({});
    // Units are disabled before the job is loaded and before the timers start, so a disabled unit
    // is never started.
    for (const std::size_t u : args_.disabled) engine.SetUnitEnabled(UnitIndex(u), false);
    if (!LoadTheJob()) return kExitFailed;
    // Both ticks reschedule themselves on the loop, so they run only while one of the loop's Run
    // calls is active.
    Tick1();
    Tick2();
    if (live_) Redraw();
    // The search has a deadline; with at least one unit found, the commands run even when fewer
    // than Wanted() answered.
    if (!WaitForUnits()) {
      if (interrupted) return kExitInterrupted;
      Complain("no unit was found");
      return kExitNoUnit;
    }
    bool allPassed = true;
    for (int round = 1; round <= args_.repeat && !interrupted; ++round) {
      bool roundPassed = true;
      for (const Step& step : args_.steps) {
        if (interrupted) break;
        StepOutcome outcome = RunStep(step);
        outcome.round = round;
        // Results arrive in the order units end; sorting by index makes the summary order stable.
        std::sort(outcome.units.begin(), outcome.units.end(),
                  [](const UnitOutcome& a, const UnitOutcome& b) { return a.unit < b.unit; });
        roundPassed = roundPassed && outcome.passed();
        if (summary_) summary_->Add(outcome);
      }
      allPassed = allPassed && roundPassed;
      // Within a round, every step runs even after a failure; a failing round stops the later
      // rounds unless --keep-going is set.
      if (!roundPassed && !args_.keepGoing) break;
    }
    if (interrupted) return kExitInterrupted;
    return allPassed ? kExitOk : kExitFailed;
  }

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
    // Once the engine turns Timer2Enabled off, this tick stops rescheduling, and nothing here
    // starts it again.
    if (!gang_.engine().window().Timer2Enabled) return;
    gang_.engine().Timer2Tick();
    loop_.after(100, [this] { Tick2(); });
  }
  // The live line draws itself at most every LiveLine::kRedrawGap; this only offers it the chance.
  void Redraw() {
    if (!live_) return;
    live_->Draw();
    // Offering a redraw at half the gap keeps the live line's delay under one gap.
    loop_.after(static_cast<int>(LiveLine::kRedrawGap.count() / 2), [this] { Redraw(); });
  }

  // A line of run's own on standard error, the live line stepping aside for it.
  void Complain(std::string_view text) {
    if (live_) live_->Clear();
    std::cerr << "run: " << text << '\n';
  }

  bool LoadTheJob() {
    AppCore& app = gang_.engine().app();
    if (args_.project) return LoadProject(app, *args_.project, true) == ProjectOutcome::Loaded;
    return LoadJob(app, args_.job);
  }

  [[nodiscard]] int Wanted() {
    // --units wins; otherwise the configured count is used, raised to at least 1, so a count of 0
    // still waits for one unit.
    return args_.units.value_or(std::max(1, gang_.engine().window().UnitCount));
  }

  bool WaitForUnits() {
    const UnitLink& link = gang_.engine().link();
    // RunUntil returns when enough units are found, on Ctrl-C, or when the search timeout runs
    // out.
    loop_.RunUntil([&] { return interrupted || link.FoundCount >= Wanted(); },
                   std::chrono::seconds(args_.searchSeconds));
    return !interrupted && link.FoundCount > 0;
  }

  // Only units this command started are checked, so a busy unit it did not start does not hold the
  // wait.
  [[nodiscard]] bool AnyBusy(const CommandResult& r) {
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      if (r.started[i] && gang_.engine().link().channel(UnitIndex(i)).UnitBusy) return true;
    return false;
  }

  // Runs until every started unit has ended and its result has come. Ctrl-C stops them all,
  // so each still ends with a result: failed, stopped by the operator.
  void WaitFor(const CommandResult& r) {
    // The 24-hour limit caps a hung unit; on Ctrl-C, Stop lets each started unit end with a failed
    // result.
    loop_.RunUntil([&] { return interrupted || !AnyBusy(r); }, std::chrono::hours(24));
    if (interrupted) gang_.engine().Stop();
    // One more pass of the loop runs before results_ is read below.
    loop_.RunOnce();
  }

  StepOutcome RunStep(const Step& step) {
    StepOutcome outcome{step.name, 1, {}, {}};
    if (step.name == "search") return Search(outcome);
    if (step.name == "offline") return OffLine(outcome);
    if (step.name == "monitor") return Monitor(step, outcome);
    results_.clear();
    CommandResult r;
    try {
      // A ConversionError from starting the command is treated the same as a refusal.
      r = StartLineCommand(gang_, step.name, step.args);
    } catch (const ConversionError& e) {
      r.outcome = CommandOutcome::Refused;
      r.refusal = e.what();
      Complain(e.what());
    }
    if (r.outcome == CommandOutcome::Refused) {
      outcome.refusal = r.refusal;
      return outcome;
    }
    if (r.outcome == CommandOutcome::NothingStarted) {
      outcome.refusal = kNothingStarted;
      Complain(step.name + ": " + std::string(kNothingStarted));
      return outcome;
    }
    if (live_) live_->Begin(r.started);
    WaitFor(r);
    for (const UnitResult& res : results_) {
      // Results from units this command did not start are ignored.
      if (!r.started[res.unit.value()]) continue;
      outcome.units.push_back({res.unit.value(), res.port, res.passed, res.message, res.serialWritten, res.seconds});
    }
    // Only read-main, read-data and read-ext name a file; read-address and read-memory take
    // numbers, so they are never saved.
    if (outcome.passed() && !step.args.empty() && step.name.rfind("read-", 0) == 0 && step.name != "read-address" &&
        step.name != "read-memory")
      SaveRead(step, outcome);
    return outcome;
  }

  // A read lands in its buffer as in the window; the file gets it by its extension.
  void SaveRead(const Step& step, StepOutcome& outcome) {
    // Any read other than read-main and read-data falls through to the external flash.
    const ImageArea area = step.name == "read-main" ? ImageArea::Main
                           : step.name == "read-data" ? ImageArea::DataFlash
                                                      : ImageArea::ExtFlash;
    const auto format = SaveFormatFromExtension(step.args[0]);
    // An unknown extension or a failed save sets a refusal, which turns the step into a failure
    // even though every unit passed.
    if (!format || SaveArea(gang_.engine().app(), area, step.args[0], *format) != SaveOutcome::Saved) {
      outcome.refusal = "\"" + step.args[0] + "\" was not saved";
      Complain(outcome.refusal);
    }
  }

  // Every unit the search asks is listed: found ones pass with their identification line.
  StepOutcome Search(StepOutcome& outcome) {
    Engine& engine = gang_.engine();
    const auto begun = std::chrono::steady_clock::now();
    // The search is started as the window's button starts it; the result comes from the same wait
    // as the first search.
    engine.BitBtnFindDevClick();
    if (!WaitForUnits()) outcome.refusal = "no unit was found";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // The units listed are capped by both the configured count (negative counts as 0) and the
    // listed ports. For example, a count of 8 with 4 ports listed gives 4 units.
    const std::size_t asked = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, engine.window().UnitCount)),
                                                    engine.devices().ComboBoxCOM.Items.size());
    for (std::size_t i = 0; i < asked; ++i) {
      const UnitIndex u(i);
      if (!engine.UnitEnabled(u)) continue;
      const TUnitChannel& ch = engine.link().channel(u);
      // Units that were not found fail with kNotFound, and every listed unit gets the whole search
      // time.
      outcome.units.push_back({i, ch.UnitPort, ch.UnitConnected,
                               ch.UnitConnected ? ch.LastMessage : std::string(kNotFound), {}, seconds});
    }
    return outcome;
  }

  StepOutcome OffLine(StepOutcome& outcome) {
    Engine& engine = gang_.engine();
    engine.StartOffLineProgram1Click();
    // After 200 ms of loop time, each enabled unit with an open port is listed as passed; passing
    // here means only that the command was issued.
    loop_.RunFor(std::chrono::milliseconds(200));
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      if (!engine.UnitEnabled(UnitIndex(i)) || !engine.port(UnitIndex(i)).IsOpen()) continue;
      outcome.units.push_back({i, engine.port(UnitIndex(i)).CommName(), true, "Start Off-Line Programming", {}, 0});
    }
    if (outcome.units.empty()) outcome.refusal = kNothingStarted;
    return outcome;
  }

  // Listens to the stand-alone units; each that reported a chip is listed with its counts, and
  // passes when none of its chips failed.
  StepOutcome Monitor(const Step& step, StepOutcome& outcome) {
    Engine& engine = gang_.engine();
    const int seconds = *Number(step.args[0], 1, kMonitorSecondsMax);
    if (live_) {
      std::array<bool, kMaxUnits> listening{};
      for (std::size_t i = 0; i < kMaxUnits; ++i)
        listening[i] = engine.UnitEnabled(UnitIndex(i)) && engine.port(UnitIndex(i)).IsOpen();
      live_->Begin(listening);
    }
    const auto begun = std::chrono::steady_clock::now();
    // Monitoring listens for the full time unless Ctrl-C comes first.
    loop_.RunUntil([] { return interrupted.load(); }, std::chrono::seconds(seconds));
    const double listened = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      const TUnitChannel& ch = engine.link().channel(UnitIndex(i));
      // Units with no counted chips are left out; a unit that has any count fails as soon as
      // NgCount is non-zero.
      if (ch.OkCount + ch.NgCount == 0) continue;
      outcome.units.push_back({i, engine.port(UnitIndex(i)).CommName(), ch.NgCount == 0,
                               Format("OK=%d, NG=%d.", ch.OkCount, ch.NgCount), {}, listened});
    }
    if (outcome.units.empty()) outcome.refusal = "no unit reported a chip";
    return outcome;
  }

  // kNothingStarted is the refusal text for a command that started no unit, and kNotFound is the
  // message for a searched unit that did not answer.
  static constexpr std::string_view kNothingStarted = "no unit was started";
  static constexpr std::string_view kNotFound = "not found";

  const RunArgs& args_;
  StdoutConsole& console_;
  LiveLine* live_;
  EventLoop loop_;
  SystemClock clock_;
  GangProgrammer gang_;
  ProductionLine line_;
  std::vector<UnitResult> results_;
  std::optional<SummaryWriter> summary_;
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
  // Memo lines go out as they come, to a pipe or a file as well as to a terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // Without --home, the program folder is chosen here, and a problem in choosing it is shown as a
  // second memo line.
  if (run.home.empty()) {
    const PreparedProgramFolder folder = PrepareProgramFolder(ReadProgramFolderInputs());
    run.home = folder.chosen.folder;
    run.folderLines = {folder.line};
    if (!folder.error.empty()) run.folderLines.push_back(folder.error);
  } else {
    run.folderLines = {"Program folder: " + run.home.string() + " (--home)"};
  }
  // The handlers are installed only after the arguments parse, so a usage error never changes how
  // signals are handled.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // With --project, run.job stays default, so abortOnError is its default value.
  StdoutConsole console(run.job.abortOnError);
  // Only a person at a terminal gets the live line; a pipe or a file gets the memo lines alone.
  std::optional<LiveLine> live;
  if (::isatty(STDOUT_FILENO)) live.emplace(std::cout, STDOUT_FILENO);
  console.ShowLiveLine(live ? &*live : nullptr);
  Runner runner(run, console, live ? &*live : nullptr);
  return runner.Run();
}

}  // namespace ravel::cli
