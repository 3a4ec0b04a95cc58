/*
 * Links one gang programmer to the production line over MQTT. The constructor builds an
 * MqttStation, sends its notices to the console message line and passes incoming command payloads
 * to RunCommand, then starts Look. Look publishes the retained state, job and per-unit payloads,
 * then schedules itself again on the app clock after kStationLookMs. A weak pointer to alive_
 * guards that callback. Take stores each unit's last OK/NG result for UnitPayload. RunCommand
 * parses a payload, refuses it when commands are off, runs Execute unattended and replies with the
 * outcome.
 */
#include "line/line_station.h"

#include <algorithm>

#include "base/edit_integer.h"
#include "base/format.h"
#include "base/message_line.h"
#include "line/flat_json.h"
#include "line/line_commands.h"
#include "line/mqtt_command.h"
#include "line/operation_names.h"

namespace ravel {
namespace {

constexpr std::string_view kNothingStarted = "no unit was started";
constexpr std::string_view kCommandsOff = "commands are off at this station (RavelLine.ini: commands=off)";

// "1,2,5" for the units set.
std::string UnitList(const std::array<bool, kMaxUnits>& units) {
  std::string list;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    if (!units[i]) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(i + 1);
  }
  return list;
}

// Eight zero-padded hex digits after 0x, the same form the journal uses for checksums.
std::string Hex32(std::uint32_t v) { return Format("0x%0.8x", v); }

}  // namespace

LineStation::LineStation(GangProgrammer& gang, const LineConfig& config, const std::filesystem::path& appDir,
                         Dispatcher& owner, std::size_t maxQueued)
    : gang_(gang),
      commandsOn_(config.mqtt.commands),
      mqtt_(MqttStationSetup{config.station, config.mqtt, appDir / kSequenceFileName, maxQueued}, owner,
            [&gang](std::string_view text) {
              // Connection notices from the MQTT link are shown on the console message line with
              // the app clock.
              ShowMessageLine(gang.engine().app().console, gang.engine().app().clock, text);
            },
            [this](std::string_view payload) { RunCommand(payload); }),
      station_(config.station) {
  Look();
}

LineStation::~LineStation() = default;

void LineStation::Take(const UnitResult& r) {
  // Indexed by unit.value(). A ChipCount and a UnitResult for the same unit overwrite each other,
  // so the later one wins.
  last_[r.unit.value()] = {r.passed ? "OK" : "NG", r.message};
}

void LineStation::Take(const ChipCount& c) {
  last_[c.unit.value()] = {c.passed ? "OK" : "NG", c.message};
}

// Only what changed goes out (MqttStation compares), so an idle line sends nothing.
void LineStation::Look() {
  Engine& engine = gang_.engine();
  mqtt_.SetRetained("state", MqttStatePayload(station_, true, engine.link().FoundCount));
  mqtt_.SetRetained("job", JobPayload());
  // UnitCount is clamped to 0..kMaxUnits, so a negative count publishes no units and a larger
  // count stops at kMaxUnits.
  const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, engine.window().UnitCount)), kMaxUnits);
  for (std::size_t i = 0; i < units; ++i) mqtt_.SetRetained("unit/" + std::to_string(i + 1), UnitPayload(UnitIndex(i)));
  // Each pass schedules the next. The weak pointer lets a pending callback skip Look once alive_
  // is gone.
  engine.app().clock.after(kStationLookMs, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) Look();
  });
}

std::string LineStation::UnitPayload(UnitIndex unit) const {
  const TUnitChannel& ch = gang_.engine().link().channel(unit);
  // A disconnected unit is "absent" even when busy. Operation and progress are filled only for a
  // busy unit.
  const char* state = !ch.UnitConnected ? "absent" : ch.UnitBusy ? "busy" : "idle";
  std::string operation;
  int progress = 0;
  if (ch.UnitBusy) {
    operation = ch.AutoChain ? std::string(kAutoOperation) : StageOperationName(ch.UnitStage);
    // Integer percent: position 37 of max 150 gives 3700 / 150 = 24. A max of 0 leaves 0.
    if (ch.gauge.max > 0) progress = std::clamp(ch.gauge.position * 100 / ch.gauge.max, 0, 100);
  }
  const LastResult& last = last_[unit.value()];
  FlatJsonWriter w;
  w.Number("unit", static_cast<std::int64_t>(unit.number())).Add("port", ch.UnitPort).Add("state", state);
  w.Add("operation", operation).Number("progress", progress).Add("result", last.result).Add("message", last.message);
  w.Number("ok", ch.OkCount).Number("ng", ch.NgCount);
  return w.Text();
}

std::string LineStation::JobPayload() const {
  const Job& job = gang_.engine().app().job;
  FlatJsonWriter w;
  // Checksums are sent only when a file is loaded; otherwise file=false is all that tells the line
  // there is none.
  w.Add("chip", job.ChipSelected ? job.chip.ChipName : std::string()).Add("project", job.ProjectFileName);
  w.Bool("file", job.FileLoaded);
  if (job.FileLoaded) {
    w.Add("main_checksum", Hex32(job.mainSums.chip32)).Add("data_checksum", Hex32(job.dataSums.chip32));
    w.Add("ext_checksum", Hex32(job.extSums.chip32));
  }
  return w.Text();
}

void LineStation::RunCommand(std::string_view payload) {
  MqttCommand c = ParseMqttCommand(payload);
  // With commands off, kCommandsOff replaces any refusal from parsing.
  if (!commandsOn_) c.refusal = kCommandsOff;
  bool ok = false;
  std::string text = c.refusal;
  // Execute sets ok and returns either the started unit list or the refusal text. A command that
  // is not run keeps ok false and the refusal as its text.
  if (c.ok()) text = gang_.Unattended([&] { return Execute(c.name, c.args, ok); });
  // A command without an id shows "none" in the message line, while the reply gets c.id as it
  // came.
  const std::string id = c.id.value_or("none");
  ShowMessageLine(gang_.engine().app().console, gang_.engine().app().clock,
                  ok ? Format("MQTT: %s (id %s) from the line%s.", c.name, id, text.empty() ? text : ": unit(s) " + text)
                     : Format("MQTT: a command (id %s) from the line is refused: %s.", id, text));
  mqtt_.Reply(MqttReply(c.id, ok, text));
}

std::string LineStation::Execute(const std::string& name, const std::vector<std::string>& args, bool& ok) {
  Engine& engine = gang_.engine();
  const LineCommandShape* shape = FindLineCommand(name);
  // An unknown name has no shape, so it skips this test and falls through to the named branches
  // and StartLineCommand.
  if (shape && !shape->offered(engine.app().window)) return NotOfferedText(*shape);
  const Engine::EntryScope scope(engine);
  ok = true;
  if (name == "search") {
    engine.BitBtnFindDevClick();
    return {};
  }
  // "stop" is not in the command table, so it has no offered test and is handled only here.
  if (name == "stop") {
    engine.Stop();
    return {};
  }
  if (name == "offline") {
    engine.StartOffLineProgram1Click();
    std::array<bool, kMaxUnits> handed{};
    // Offline reports the units that are enabled and have an open port, e.g. "1,3" when only units
    // 1 and 3 qualify.
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      handed[i] = engine.UnitEnabled(UnitIndex(i)) && engine.port(UnitIndex(i)).IsOpen();
    return UnitList(handed);
  }
  // ok stays false for a refusal, for nothing started and for a ConversionError, whose text
  // becomes the reply.
  ok = false;
  try {
    const CommandResult r = StartLineCommand(gang_, name, args);
    if (r.outcome == CommandOutcome::Refused) return r.refusal;
    if (r.outcome == CommandOutcome::NothingStarted) return std::string(kNothingStarted);
    ok = true;
    return UnitList(r.started);
  } catch (const ConversionError& e) {
    return e.what();
  }
}

}  // namespace ravel
