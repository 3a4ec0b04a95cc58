/*
 * Runs the simulated units for a host program. Each slot pairs a SimUnit with a pseudo terminal, a
 * link HOME/unitN to that terminal's port and a backlog of bytes the terminal has not accepted.
 * Start opens the terminals, points the links and writes a config file listing them; Serve comes
 * after it. Serve is a single-thread loop: each pass pumps due unit output to the terminals and
 * drops lines of units that unplugged or hung up. It then sleeps in ppoll until the earliest unit
 * event or input, feeds read bytes to the units and runs command lines through Execute. Times are
 * SimTime counted from start_.
 */
#include "sim/sim_runner.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/unit_index.h"
#include "sim/sim_dump.h"
#include "sim/sim_options.h"

namespace ravel {
namespace {

// Output the terminal has not taken yet, kept for a host that is slow to read.
constexpr std::size_t kPendingLimit = 64 * 1024;
// The longest the loop sleeps with nothing due.
constexpr SimTime kIdleWait = std::chrono::milliseconds(100);
// Bytes in the middle of a reply go to the terminal together, at most this far apart, as a USB
// adapter hands them on, so the loop does not wake for every byte; a reply's last byte and every
// other event are met to the microsecond.
constexpr SimTime kGatherOutput = std::chrono::milliseconds(1);
// A hung-up unit's line drops once the host has read the last reply, at the earliest after the
// first time and at the latest after the second. Closing the terminal earlier would discard
// the reply: a hang-up flushes what the port side has not read, and bytes just written may not
// show in the port's queue yet.
constexpr SimTime kLastReplySettle = std::chrono::milliseconds(50);
constexpr SimTime kLastReplyGrace = std::chrono::seconds(2);

// "?" covers a value outside the listed modes.
const char* ModeName(SimMode m) {
  switch (m) {
    case SimMode::Host:
      return "host";
    case SimMode::Standalone:
      return "stand-alone";
    case SimMode::Restarting:
      return "restarting";
  }
  return "?";
}

// Makes `link` point at `target`, replacing an older link in one step.
void PointLink(const std::filesystem::path& link, const std::string& target) {
  // The new link is made under a temporary name and renamed over the old one, so the link path
  // never goes missing in between. A failed symlink skips the rename and is reported.
  const std::filesystem::path temp = link.string() + ".new";
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  std::filesystem::create_symlink(target, temp, ec);
  if (!ec) std::filesystem::rename(temp, link, ec);
  if (ec) throw std::runtime_error("cannot make the link " + link.string() + ": " + ec.message());
}

}  // namespace

SimRunner::SimRunner(SimRunnerOptions options) : options_(std::move(options)) {
  // Paths are made absolute so the links and the config entries do not depend on the working
  // folder. Slot index i is unit i+1.
  if (options_.units.empty() || options_.units.size() > kMaxUnits)
    throw std::runtime_error("the number of units must be 1 to 10");
  std::error_code ec;
  options_.home = std::filesystem::absolute(options_.home, ec);
  if (options_.dumpDir) options_.dumpDir = std::filesystem::absolute(*options_.dumpDir, ec);
  for (const SimUnitConfig& c : options_.units) slots_.push_back(std::make_unique<Slot>(c));
}

SimRunner::~SimRunner() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // Only open slots are disconnected; a slot that was unplugged earlier already lost its link.
    if (slots_[i]->terminal.IsOpen()) Disconnect(i);
  }
}

std::filesystem::path SimRunner::LinkPath(std::size_t index) const {
  // Index 0 gives HOME/unit1.
  return options_.home / ("unit" + std::to_string(index + 1));
}

std::filesystem::path SimRunner::ConfigPath() const { return options_.home / "ConfigSkg.ini"; }

SimTime SimRunner::Now() const {
  return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
}

void SimRunner::Start(std::ostream& out) {
  // Set first, so every SimTime, including the units' output times, counts from Start. An error
  // from create_directories is left to the is_directory check.
  start_ = std::chrono::steady_clock::now();
  std::error_code ec;
  std::filesystem::create_directories(options_.home, ec);
  if (!std::filesystem::is_directory(options_.home))
    throw std::runtime_error("cannot use " + options_.home.string() + " as the home folder");
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Connect(i);
    out << "unit" << i + 1 << " " << LinkPath(i).string() << " -> " << slots_[i]->terminal.PortPath() << "\n";
  }
  // The config is written only after every link exists, so each DEV entry it names points at a
  // port.
  WriteConfig();
  out << "config " << ConfigPath().string() << "\n" << "ready" << std::endl;
}

void SimRunner::WriteConfig() const {
  const std::filesystem::path path = ConfigPath();
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream f(temp, std::ios::trunc);
    f << "; simulated programmer units (ravel300rx-sim)\n[Connection]\nTotDev=" << slots_.size() << "\n";
    for (std::size_t i = 0; i < slots_.size(); ++i) f << "DEV" << i + 1 << "=" << LinkPath(i).string() << "\n";
    // A failed open or write leaves the stream failed, so flush reports both.
    if (!f.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
}

void SimRunner::Connect(std::size_t index) {
  Slot& s = *slots_[index];
  s.terminal.Open();
  PointLink(LinkPath(index), s.terminal.PortPath());
  // Bytes left from an earlier connection must not reach the new port.
  s.pending.clear();
}

void SimRunner::Disconnect(std::size_t index) {
  Slot& s = *slots_[index];
  s.terminal.Close();
  s.pending.clear();
  s.hungUpAt.reset();
  // The unit is told it was unplugged, so a later plug starts it afresh; a failure to remove the
  // link is ignored.
  s.unit.Unplug();
  std::error_code ec;
  std::filesystem::remove(LinkPath(index), ec);
}

void SimRunner::Pump(std::size_t index, SimTime now) {
  Slot& s = *slots_[index];
  if (!s.terminal.IsOpen()) return;
  // AdvanceTo(now) first, so the unit releases every byte due by now before TakeOutput drains it
  // in 4096-byte blocks.
  s.unit.AdvanceTo(now);
  std::uint8_t chunk[4096];
  for (std::size_t n; (n = s.unit.TakeOutput(chunk)) > 0;) s.pending.insert(s.pending.end(), chunk, chunk + n);
  while (!s.pending.empty()) {
    const ssize_t n = ::write(s.terminal.master(), s.pending.data(), s.pending.size());
    if (n <= 0) break;  // full (or gone): try again when the terminal can take more
    s.pending.erase(s.pending.begin(), s.pending.begin() + n);
  }
  // Nobody reads this line: what it cannot hold is lost, the oldest first, as on a real one.
  if (s.pending.size() > kPendingLimit)
    s.pending.erase(s.pending.begin(), s.pending.end() - static_cast<std::ptrdiff_t>(kPendingLimit));
}

void SimRunner::ReadFrom(std::size_t index, SimTime now) {
  Slot& s = *slots_[index];
  // The unit is brought to the arrival time before it receives, so it handles the bytes at the
  // moment they came. Reading stops at the first read that returns nothing or fails.
  s.unit.AdvanceTo(now);
  std::uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(s.terminal.master(), chunk, sizeof chunk);
    if (n <= 0) return;
    s.unit.Receive(ByteView(chunk, static_cast<std::size_t>(n)));
  }
}

void SimRunner::Serve(int commandFd, int stopFd, std::ostream& out) {
  // The waits are to the microsecond; the default timer slack would add up to 50 us to each.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL);
  std::string commands;
  bool quit = false;
  while (!quit) {
    SimTime now = Now();
    std::vector<pollfd> fds;
    std::optional<SimTime> due;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = *slots_[i];
      Pump(i, now);
      // Checked after Pump, because the unit may have just sent its last reply before pulling
      // itself.
      if (s.terminal.IsOpen() && !s.unit.Plugged()) {  // pulled by the unit itself, at a request
        Disconnect(i);
        out << "unplugged unit" << i + 1 << std::endl;
      }
      // The hang-up clock starts once the backlog is empty. The line drops after 50 ms if the port
      // side has read everything, or after 2 s in any case. At 30 ms it waits, and at 60 ms with
      // bytes still unread it waits on.
      if (s.terminal.IsOpen() && s.unit.HungUp() && s.pending.empty()) {
        if (!s.hungUpAt) s.hungUpAt = now;
        const SimTime since = now - *s.hungUpAt;
        if ((since >= kLastReplySettle && s.terminal.PortQueued() == 0) || since >= kLastReplyGrace) {
          Disconnect(i);
          out << "unit" << i + 1 << " hung up" << std::endl;
        } else {
          // Wakes the loop every millisecond while the port side is still reading.
          const SimTime soon = now + SimTime(std::chrono::milliseconds(1));  // look again soon
          if (!due || soon < *due) due = soon;
        }
      }
      if (!s.terminal.IsOpen()) continue;
      // POLLOUT only with a backlog; a terminal that can always take more would otherwise wake the
      // loop at once on every pass.
      const short events = static_cast<short>(POLLIN | (s.pending.empty() ? 0 : POLLOUT));
      fds.push_back({s.terminal.master(), events, 0});
      if (const auto t = s.unit.NextEventTime(kGatherOutput); t && (!due || *t < *due)) due = t;
    }
    const std::size_t terminals = fds.size();
    // The command descriptor sits right after the terminals, and the stop descriptor is always
    // last.
    if (commandFd >= 0) fds.push_back({commandFd, POLLIN, 0});
    if (stopFd >= 0) fds.push_back({stopFd, POLLIN, 0});

    // An overdue event gives a zero wait, and nothing due waits kIdleWait. An event 300 us ahead
    // gives a 300000 ns timeout.
    const SimTime wait = due ? std::clamp(*due - now, SimTime{0}, kIdleWait) : kIdleWait;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // On EINTR every revents is still 0 from above, so nothing is handled and the loop starts its
    // next pass.
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
      throw std::runtime_error("poll failed");

    now = Now();
    std::size_t f = 0;
    // Terminal entries are in slot order with closed slots skipped, so f advances only on slots
    // that got an entry.
    for (std::size_t i = 0; i < slots_.size() && f < terminals; ++i) {
      if (!slots_[i]->terminal.IsOpen() || fds[f].fd != slots_[i]->terminal.master()) continue;
      if (fds[f].revents & POLLIN) ReadFrom(i, now);
      ++f;
    }
    // POLLHUP also leads to a read, so the end of the commands shows up as a read of 0. Partial
    // lines wait in `commands` for their newline, and lines after a quit are not run.
    if (commandFd >= 0 && (fds[terminals].revents & (POLLIN | POLLHUP))) {
      char buffer[512];
      const ssize_t n = ::read(commandFd, buffer, sizeof buffer);
      if (n <= 0) {
        commandFd = -1;  // no more commands; keep serving
      } else {
        commands.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; !quit && (eol = commands.find('\n')) != std::string::npos;) {
          const std::string line = commands.substr(0, eol);
          commands.erase(0, eol + 1);
          quit = !Execute(line, out);
        }
      }
    }
    // Only readability matters; what is on stopFd is never read.
    if (stopFd >= 0 && (fds.back().revents & POLLIN)) quit = true;
  }
}

std::optional<std::vector<std::size_t>> SimRunner::Targets(std::string_view arg, std::ostream& out) const {
  std::vector<std::size_t> targets;
  // "all" gives every index; otherwise a 1-based number, hexadecimal allowed, becomes 0-based, so
  // "3" gives index 2.
  if (arg == "all") {
    for (std::size_t i = 0; i < slots_.size(); ++i) targets.push_back(i);
    return targets;
  }
  const auto k = ParseSimNumber(arg);
  if (!k || *k < 1 || *k > slots_.size()) {
    out << "error: no unit '" << arg << "' (1.." << slots_.size() << " or all)" << std::endl;
    return std::nullopt;
  }
  targets.push_back(*k - 1);
  return targets;
}

bool SimRunner::Execute(std::string_view line, std::ostream& out) {
  // Only the first words count: verb, unit and an optional time; anything after them is ignored.
  std::istringstream in{std::string(line)};
  std::string verb;
  std::string arg;
  in >> verb >> arg;
  if (verb.empty()) return true;
  if (verb == "quit" || verb == "exit") return false;
  if (verb == "dump") {
    WriteDumps(out);
    return true;
  }
  if (verb == "status") {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const SimUnit& u = slots_[i]->unit;
      out << "unit" << i + 1 << " " << (slots_[i]->terminal.IsOpen() ? "plugged" : "unplugged") << " "
          << ModeName(u.Mode()) << " \"" << u.IdentificationText() << "\" requests=" << u.RequestCount()
          << " ok=" << u.OkCount() << " ng=" << u.NgCount() << "\n";
    }
    out.flush();
    return true;
  }
  if (verb != "insert" && verb != "unplug" && verb != "plug") {
    out << "error: unknown command '" << verb << "' (insert, unplug, plug, dump, status, quit)" << std::endl;
    return true;
  }
  const auto targets = Targets(arg, out);
  if (!targets) return true;
  std::string when;
  in >> when;
  // "unplug K next" is the only three-word form.
  if (!when.empty() && (verb != "unplug" || when != "next")) {
    out << "error: only unplug takes a time, and only 'next'" << std::endl;
    return true;
  }
  const SimTime now = Now();
  for (const std::size_t i : *targets) {
    Slot& s = *slots_[i];
    if (verb == "insert") {
      // The unit is brought to the present first, so the chip arrives at this moment.
      s.unit.AdvanceTo(now);
      s.unit.InsertChip();
      out << "inserted unit" << i + 1 << "\n";
    } else if (verb == "unplug" && !when.empty()) {
      // Deferred to the unit; Serve disconnects once it reports itself unplugged.
      s.unit.UnplugAtNextOperation();
      out << "unit" << i + 1 << " unplugs at its next operation\n";
    } else if (verb == "unplug") {
      if (s.terminal.IsOpen()) Disconnect(i);
      out << "unplugged unit" << i + 1 << "\n";
    } else if (!s.terminal.IsOpen()) {
      try {
        Connect(i);
      } catch (const std::exception& e) {
        out << "error: " << e.what() << std::endl;
        continue;
      }
      s.unit.AdvanceTo(now);
      // Plug comes after Connect, so the unit's first output already has a terminal to go to.
      s.unit.Plug();
      out << "plugged unit" << i + 1 << " -> " << s.terminal.PortPath() << "\n";
    } else {
      out << "plugged unit" << i + 1 << " -> " << s.terminal.PortPath() << "\n";
    }
  }
  out.flush();
  return true;
}

void SimRunner::WriteDumps(std::ostream& out) {
  if (!options_.dumpDir) {
    out << "error: no dump folder (start with --dump DIR)" << std::endl;
    return;
  }
  // Each unit gets DUMP/unitN; the first failure stops the loop, and dumps written before it stay.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const std::filesystem::path folder = *options_.dumpDir / ("unit" + std::to_string(i + 1));
    try {
      WriteJobDump(slots_[i]->unit, folder);
    } catch (const std::exception& e) {
      out << "error: " << e.what() << std::endl;
      return;
    }
  }
  out << "dumped " << options_.dumpDir->string() << std::endl;
}

}  // namespace ravel
