// A command message from the line's broker: the flat JSON reader and the command reader, and
// the reply that answers it.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "line/flat_json.h"
#include "line/line_commands.h"
#include "line/mqtt_command.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);

  const FlatJsonParse json = ParseFlatJson(payload);
  fuzz::Require(json.ok() || json.members.empty(), "a refused text kept members");
  if (json.ok()) {
    // What was read is written back and read again to the same members; the names are unique.
    FlatJsonWriter again;
    for (const JsonMember& m : json.members) {
      fuzz::Touch(m.name);
      fuzz::Touch(m.text);
      fuzz::Require(std::count_if(json.members.begin(), json.members.end(),
                                  [&](const JsonMember& o) { return o.name == m.name; }) == 1,
                    "a member name twice");
      if (m.kind == JsonKind::String) again.Add(m.name, m.text);
    }
    const FlatJsonParse back = ParseFlatJson(again.Text());
    fuzz::Require(back.ok(), "the writer's text is refused");
    std::size_t strings = 0;
    for (const JsonMember& m : json.members) {
      if (m.kind != JsonKind::String) continue;
      fuzz::Require(strings < back.members.size() && back.members[strings] == m, "a string changed on the way back");
      ++strings;
    }
  } else {
    fuzz::Touch(json.error);
  }

  const MqttCommand command = ParseMqttCommand(payload);
  if (command.ok()) {
    fuzz::Require(json.ok() && command.id.has_value(), "a command without a readable id was taken");
    const LineCommandShape* shape = FindLineCommand(command.name);
    fuzz::Require(shape != nullptr || command.name == "stop", "an unknown command was taken");
    if (shape) {
      const std::size_t files = static_cast<std::size_t>(
          std::count(shape->argNames.begin(), shape->argNames.end(), std::string_view("file")));
      fuzz::Require(command.args.size() + files == shape->args(), "a command with the wrong arguments was taken");
    }
    for (const std::string& a : command.args) fuzz::Touch(a);
  } else {
    fuzz::Touch(command.refusal);
  }
  // Every answer is a message the line can read, under the id it came with.
  const std::string reply = MqttReply(command.id, command.ok(), command.ok() ? std::string("1") : command.refusal);
  const FlatJsonParse answer = ParseFlatJson(reply);
  fuzz::Require(answer.ok(), "the reply is no flat JSON");
  const JsonMember* id = answer.Find("id");
  fuzz::Require(id != nullptr && (command.id ? id->text == *command.id : id->kind == JsonKind::Null),
                "the reply does not echo the id");
  return 0;
}
