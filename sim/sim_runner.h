#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_terminal.h"
#include "sim/sim_unit.h"

namespace ravel {

struct SimRunnerOptions {
  std::filesystem::path home;                   // links unitN and ConfigSkg.ini go here
  std::optional<std::filesystem::path> dumpDir;  // job dumps, one folder unitN per unit
  std::vector<SimUnitConfig> units;              // one entry per unit, 1..10 of them
};

// N simulated units, each behind its own pseudo terminal with a stable link HOME/unitN, served
// from one thread by a poll loop. Writes never block: what the host does not take waits.
class SimRunner {
 public:
  explicit SimRunner(SimRunnerOptions options);
  // Closes the terminals and removes the links.
  ~SimRunner();
  SimRunner(const SimRunner&) = delete;
  SimRunner& operator=(const SimRunner&) = delete;

  // Opens the terminals, makes the links and HOME/ConfigSkg.ini, and prints the mapping and a
  // last line "ready". Throws std::runtime_error with the reason.
  void Start(std::ostream& out);
  // Serves until "quit" arrives on commandFd or stopFd becomes readable. The end of the
  // commands is not a quit; commandFd -1 means no commands.
  void Serve(int commandFd, int stopFd, std::ostream& out);
  // Runs one command line: "insert K", "unplug K [next]", "plug K" (K a unit number or "all"),
  // "dump", "status", "quit". False for quit.
  bool Execute(std::string_view line, std::ostream& out);
  // Writes every unit's job dump (when a dump folder was given).
  void WriteDumps(std::ostream& out);

  [[nodiscard]] std::size_t UnitCount() const { return slots_.size(); }
  [[nodiscard]] SimUnit& Unit(std::size_t index) { return slots_[index]->unit; }
  [[nodiscard]] std::filesystem::path LinkPath(std::size_t index) const;
  [[nodiscard]] std::filesystem::path ConfigPath() const;

 private:
  struct Slot {
    explicit Slot(SimUnitConfig config) : unit(std::move(config)) {}
    SimUnit unit;
    SimTerminal terminal;
    std::vector<std::uint8_t> pending;  // taken from the unit, not yet accepted by the terminal
    std::optional<SimTime> hungUpAt;   // when the unit hung up; the line drops once the host has its reply
  };

  [[nodiscard]] SimTime Now() const;
  void Connect(std::size_t index);
  void Disconnect(std::size_t index);
  void Pump(std::size_t index, SimTime now);
  void ReadFrom(std::size_t index, SimTime now);
  void WriteConfig() const;
  [[nodiscard]] std::optional<std::vector<std::size_t>> Targets(std::string_view arg, std::ostream& out) const;

  SimRunnerOptions options_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace ravel
