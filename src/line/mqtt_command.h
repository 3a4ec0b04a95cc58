#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravel {

struct LineCommandShape;

// A command a station takes on its command topic: {"id":"42","command":"read-address",
// "start":"0x0","length":"256"} — one flat JSON object, an id (a string or a number) to answer
// with, a command of `run`'s, and that command's arguments by name as strings or numbers.
struct MqttCommand {
  std::optional<std::string> id;  // echoed in the reply; none when the message had no usable one
  std::string name;
  std::vector<std::string> args;  // in the order `run` takes them
  std::string refusal;            // why the message is refused; empty when it can be run

  [[nodiscard]] bool ok() const { return refusal.empty(); }
};

// Reads a command message. Refused: anything that is no flat JSON object of the line's form, a
// missing or empty id, a missing, unknown or station-less command (`monitor`: a station reports
// all the time), a member no command of this name takes, a missing argument, an argument the
// command's own check refuses, and a file to save a read into (a remote read only fills the
// station's buffers). The refusal names what is wrong; the id is kept whenever it was readable.
[[nodiscard]] MqttCommand ParseMqttCommand(std::string_view payload);

// {"id":"42","ok":true,"units":"1,2"} or {"id":"42","ok":false,"reason":"..."}; "id" is null
// when there is none to echo.
[[nodiscard]] std::string MqttReply(const std::optional<std::string>& id, bool ok, std::string_view reasonOrUnits);

}  // namespace ravel
