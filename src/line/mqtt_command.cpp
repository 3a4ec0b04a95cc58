/*
 * Turns one command message into a checked MqttCommand and builds the reply JSON. ParseMqttCommand
 * refuses on the first problem it finds, in this order: the JSON, the id, the command name, the
 * extra members, the missing arguments, and last the command's own check. The id is filled before
 * any later refusal, so the reply can echo it.
 */
#include "line/mqtt_command.h"

#include <algorithm>

#include "line/flat_json.h"
#include "line/line_commands.h"

namespace ravel {
namespace {

constexpr std::string_view kIdMember = "id";
constexpr std::string_view kCommandMember = "command";
constexpr std::string_view kFileArgument = "file";
// The window's Stop button: not one of `run`'s commands, since run stops on Ctrl-C.
constexpr std::string_view kStopCommand = "stop";
constexpr std::string_view kMonitorCommand = "monitor";
constexpr std::size_t kMaxIdBytes = 128;

MqttCommand Refuse(MqttCommand c, std::string why) {
  c.refusal = std::move(why);
  return c;
}

}  // namespace

MqttCommand ParseMqttCommand(std::string_view payload) {
  MqttCommand c;
  const FlatJsonParse json = ParseFlatJson(payload);
  if (!json.ok()) return Refuse(std::move(c), "malformed JSON: " + json.error);
  const JsonMember* id = json.Find(kIdMember);
  // An id that is not a string or number, is empty, or is longer than 128 bytes is left unset, and
  // the message is refused with no id to echo.
  if (id && (id->kind == JsonKind::String || id->kind == JsonKind::Number) && !id->text.empty() &&
      id->text.size() <= kMaxIdBytes)
    c.id = id->text;
  if (!c.id) return Refuse(std::move(c), "an \"id\" (a string or a number, at most 128 bytes) is needed");
  const JsonMember* command = json.Find(kCommandMember);
  if (!command || command->kind != JsonKind::String) return Refuse(std::move(c), "a \"command\" string is needed");
  c.name = command->text;
  const LineCommandShape* shape = FindLineCommand(c.name);
  // monitor is refused by name before the unknown-command test, whether or not FindLineCommand
  // knows it.
  if (c.name == kMonitorCommand)
    return Refuse(std::move(c), "monitor is for run: a station reports its stand-alone units all the time");
  if (!shape && c.name != kStopCommand) return Refuse(std::move(c), "unknown command \"" + c.name + "\"");
  // A name with no shape, which can only be stop here, gets two empty names, so any extra member
  // is refused.
  const auto names = shape ? shape->argNames : std::array<std::string_view, 2>{};
  for (const JsonMember& m : json.members) {
    if (m.name == kIdMember || m.name == kCommandMember) continue;
    // A command whose shape names a file argument is refused outright when the message carries
    // one.
    if (m.name == kFileArgument && std::find(names.begin(), names.end(), m.name) != names.end())
      return Refuse(std::move(c), "a remote read writes no file: it fills the station's buffers");
    // Every member other than id and command must be one of the shape's argument names. An empty
    // member name is refused too, even though unused slots in names are empty.
    if (m.name.empty() || std::find(names.begin(), names.end(), m.name) == names.end())
      return Refuse(std::move(c), c.name + " takes no \"" + m.name + "\"");
  }
  // Arguments are collected in the shape's order, not the message's order. Empty slots and the
  // file argument are skipped.
  for (const std::string_view name : names) {
    if (name.empty() || name == kFileArgument) continue;
    const JsonMember* arg = json.Find(name);
    if (!arg || (arg->kind != JsonKind::String && arg->kind != JsonKind::Number))
      return Refuse(std::move(c), c.name + " needs \"" + std::string(name) + "\" as a string or a number");
    c.args.push_back(arg->text);
  }
  // The command's own check runs only when the number of collected arguments matches what the
  // shape reports.
  if (shape && c.args.size() == shape->args()) {
    if (auto complaint = shape->check(c.args)) return Refuse(std::move(c), std::move(*complaint));
  }
  return c;
}

std::string MqttReply(const std::optional<std::string>& id, bool ok, std::string_view reasonOrUnits) {
  FlatJsonWriter w;
  w.AddOrNull("id", id).Bool("ok", ok);
  // A single text field serves both outcomes: it goes under "units" when ok, and under "reason"
  // otherwise.
  w.Add(ok ? "units" : "reason", reasonOrUnits);
  return w.Text();
}

}  // namespace ravel
