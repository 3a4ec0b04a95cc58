#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/unit_index.h"

namespace ravel::shift {

// A simulated shift: ten units on pseudo terminals, the real ravel300rx-cli on them, and every
// count the host, its journal, its log and the simulator keep compared, exactly.

struct ShiftSettings {
  std::filesystem::path bin;    // ravel300rx-cli, ravel300rx-sim and Ravel300RHX.FWR
  std::filesystem::path image;  // the job's object file, for kPart
  std::filesystem::path work;   // a folder of the shift's own; each part makes a subfolder
  int units = 10;
  int insertions = 10000;    // stand-alone chips over all units, a multiple of `units`
  double insertEvery = 0.15;  // seconds from one chip to the next on a unit; longer than a chip takes
  double failureRate = 0.05;
  int rounds = 1000;          // on-line rounds of search and auto
  int pulledUnit = 5;         // unplugged in the middle of the on-line part, then plugged back
  std::ostream* progress = nullptr;  // a line now and then, for a person watching
};

inline constexpr const char* kPart = "R7FA2E1A93CFM";

struct PartFigures {
  double seconds = 0;                  // from starting the host to its end
  double lastSeconds = 0;              // from starting the host to its last chip or auto
  double cpuSeconds = 0;               // the host's processor time (user and system) by then
  std::uint64_t chips = 0;             // stand-alone chips, or on-line autos, the host counted
  std::uint64_t records = 0;           // journal records of the part
  std::uint64_t mqttRecords = 0;       // records a subscriber got from the host's MQTT station
  std::array<long, 3> rssKiB{};        // the host's resident memory at the start, middle and end
  std::uint64_t memoLines = 0;         // memo lines the host printed
  std::uint64_t logLines = 0;          // lines of the log file it wrote at its end
};

struct PartResult {
  PartFigures figures;
  std::vector<std::string> mismatches;  // each count or text that did not agree; empty when all did
  std::vector<std::string> notes;       // checks left out, and why
};

// `run … download offline monitor SECONDS` on stand-alone units with automatic insertion and a
// failure rate: per unit, the host's OK/NG counts (summary and memo), the journal's records
// and the simulator's own counts agree; the log file holds every memo line.
[[nodiscard]] PartResult RunStandAlonePart(const ShiftSettings& settings);

// `run --repeat R --keep-going search auto` on unpaced units, one of them unplugged at an
// operation in the middle round and plugged back: its failure is journaled, it passes again
// after a search, the other units pass every round; summary and journal agree per unit.
[[nodiscard]] PartResult RunOnLinePart(const ShiftSettings& settings);

// Whether `ravel300rx-cli run --help` names MQTT.
[[nodiscard]] bool HostHasMqtt(const std::filesystem::path& bin);

// Resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
[[nodiscard]] long ResidentKiB(int pid);
// Processor time a process has used, user and system, in seconds; 0 when it cannot be read.
[[nodiscard]] double ProcessorSeconds(int pid);

}  // namespace ravel::shift
