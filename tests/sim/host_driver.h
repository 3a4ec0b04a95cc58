#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "base/clock.h"
#include "link/identification.h"
#include "link/request_builders.h"
#include "link/unit_link.h"
#include "job/firmware_file.h"
#include "ops/firmware_requests.h"
#include "job/job.h"

namespace ravel::testing {

// A stand-in for the operations engine, which comes later: it sequences the link core's
// identification and the host's request builders, one request at a time per unit, and waits
// for each reply. `step` moves the world on a little (pumps simulated ports or runs the event
// loop); a wait gives up after `stepLimit` steps.
class HostDriver {
 public:
  HostDriver(UnitLink& link, std::function<void()> step, int stepLimit)
      : link_(link), step_(std::move(step)), stepLimit_(stepLimit) {
    link_.handlers().Register(kStage, [this](UnitIndex u, std::uint8_t status) { replies_[u.value()] = status; });
    link_.StartFirmwareUpgrade = [this](UnitIndex u) { upgradeWanted.insert(u.value()); };
  }

  // Sends a request and returns the status of its reply, or nothing when none came.
  std::optional<std::uint8_t> Request(UnitIndex unit, const std::function<bool()>& send) {
    TUnitChannel& ch = link_.channel(unit);
    ch.UnitConnected = true;
    ch.UnitBusy = true;
    ch.UnitStage = kStage;
    replies_[unit.value()].reset();
    if (!send()) return std::nullopt;
    RunUntil([&] { return replies_[unit.value()].has_value(); });
    return replies_[unit.value()];
  }

  // Queries every unit afresh; true when all were accepted.
  bool Identify(const std::vector<std::size_t>& units) {
    for (const std::size_t u : units) {
      link_.channel(UnitIndex(u)).UnitConnected = false;
      if (!SendIdentifyQuery(link_, UnitIndex(u))) return false;
    }
    return RunUntil([&] {
      return std::all_of(units.begin(), units.end(), [&](std::size_t u) { return link_.channel(UnitIndex(u)).UnitConnected; });
    });
  }

  // Queries the units and waits until each was either accepted or handed to the upgrade.
  void Search(const std::vector<std::size_t>& units) {
    upgradeWanted.clear();
    for (const std::size_t u : units) {
      link_.channel(UnitIndex(u)).UnitConnected = false;
      SendIdentifyQuery(link_, UnitIndex(u));
    }
    RunUntil([&] {
      return std::all_of(units.begin(), units.end(),
                         [&](std::size_t u) { return link_.channel(UnitIndex(u)).UnitConnected || upgradeWanted.count(u) > 0; });
    });
  }

  // The download: job header, main, ext. and data flash image blocks, then the stand-alone run.
  // True when every request was acknowledged.
  bool Download(UnitIndex unit, const Job& job, Clock& clock) {
    auto ok = [](std::optional<std::uint8_t> s) { return s && IsSuccess(*s); };
    if (!ok(Request(unit, [&] { return SendJobHeader(link_, unit, job, clock); }))) return false;
    for (std::uint16_t b = 0; b < job.chip.MainKBToProcess; b += 4) {
      if (!ok(Request(unit, [&] { return SendMainImageBlock(link_, unit, job, b); }))) return false;
    }
    for (std::uint16_t b = 0; job.settings.ExtAreaUsed && b < job.chip.ExtFlashUnits / 4; b += 4) {
      if (!ok(Request(unit, [&] { return SendExtImageBlock(link_, unit, job, b); }))) return false;
    }
    for (std::uint16_t b = 0; job.settings.DataFlashUsed && b < job.chip.DataFlashKB; b += 4) {
      if (!ok(Request(unit, [&] { return SendDataImageBlock(link_, unit, job, b); }))) return false;
    }
    link_.channel(unit).UnitStage = Stage::Idle;
    link_.channel(unit).UnitBusy = false;
    return SendRunStandalone(link_, unit);
  }

  // Every firmware block (each reply awaited, its status not examined), then the finish request.
  bool Upgrade(UnitIndex unit, const FirmwareState& firmware, Clock& clock) {
    for (std::uint16_t b = 0; b < FirmwareBlockCount(firmware.EndAddress); ++b) {
      if (!Request(unit, [&] { return SendFirmwareBlock(link_, unit, firmware, b, clock); })) return false;
    }
    link_.channel(unit).UnitStage = Stage::Idle;
    link_.channel(unit).UnitBusy = false;
    return SendFirmwareDone(link_, unit);
  }

  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < stepLimit_ && !done(); ++i) step_();
    return done();
  }

  std::set<std::size_t> upgradeWanted;

 private:
  static constexpr Stage kStage = Stage::ReadMain;

  UnitLink& link_;
  std::function<void()> step_;
  int stepLimit_;
  std::array<std::optional<std::uint8_t>, kMaxUnits> replies_{};
};

}  // namespace ravel::testing
