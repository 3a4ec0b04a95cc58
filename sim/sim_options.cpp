/*
 * Turns one option text, "NAME" or "NAME=VALUE", into a change to a SimUnitConfig. ApplyUnitOption
 * splits the text at the first '=' and looks the name up in a fixed table of setter functions. It
 * runs the matching setter on a copy of the configuration. Setters report a bad value as error
 * text rather than throwing, and an empty optional means success. ParseSimNumber reads the numbers
 * and ParseRequestMatch reads the "CMD[/PARAM]" request patterns that several setters share.
 */
#include "sim/sim_options.h"

#include <charconv>

namespace ravel {
namespace {

using Setter = std::optional<std::string> (*)(SimUnitConfig&, std::optional<std::string_view>);

// An absent value shows as empty quotes in the message.
std::optional<std::string> Bad(std::string_view what, std::optional<std::string_view> value) {
  return std::string(what) + " needs a number, not '" + std::string(value.value_or("")) + "'";
}

// A setter for a request number (from 1) kept in one field of SimFaults.
template <std::uint32_t SimFaults::*Field>
std::optional<std::string> SetRequestNumber(SimUnitConfig& c, std::optional<std::string_view> v) {
  // Request numbers count from 1, so 0 fails like a missing or non-numeric value: "silent=3"
  // stores 3, while "silent" and "silent=0" fail.
  const auto n = v ? ParseSimNumber(*v) : std::nullopt;
  if (!n || *n == 0) return Bad("a request number", v);
  c.faults.*Field = *n;
  return std::nullopt;
}

// Bare flags only: any "=..." is refused, even "=1" or an empty "garbage=".
template <bool SimFaults::*Field>
std::optional<std::string> SetFlag(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (v) return "takes no value";
  c.faults.*Field = true;
  return std::nullopt;
}

std::optional<std::string> SetBadChecksum(SimUnitConfig& c, std::optional<std::string_view> v) {
  // Without a value every reply gets the bad checksum; with one, the usual request-number rules
  // apply, so 0 is refused.
  if (!v) {
    c.faults.badChecksumRequest = kEveryRequest;
    return std::nullopt;
  }
  return SetRequestNumber<&SimFaults::badChecksumRequest>(c, v);
}

// "CMD[/PARAM]": a command byte and a 16-bit parameter word; the error text when it is not.
std::optional<std::string> ParseRequestMatch(std::string_view text, RequestMatch& match) {
  // With no slash, find gives npos and substr takes the whole text as the command. "0x21/5" gives
  // command 0x21 and parameter 5, "0x21" gives no parameter, and "0x21/" fails because the
  // parameter text is empty.
  const auto slash = text.find('/');
  const auto command = ParseSimNumber(text.substr(0, slash));
  if (!command || *command > 0xFF) return "needs a command byte";
  match.command = static_cast<std::uint8_t>(*command);
  // Cleared so a parameter from an earlier use of the same RequestMatch cannot survive a pattern
  // without one.
  match.parameter.reset();
  if (slash != std::string_view::npos) {
    const auto parameter = ParseSimNumber(text.substr(slash + 1));
    if (!parameter || *parameter > 0xFFFF) return "needs a 16-bit parameter word";
    match.parameter = static_cast<std::uint16_t>(*parameter);
  }
  return std::nullopt;
}

std::optional<std::string> SetStatus(SimUnitConfig& c, std::optional<std::string_view> v) {
  const std::string_view text = v.value_or("");
  // Split at the first colon; the request part may hold a slash. "0x30/2:0x41" forces code 0x41
  // for command 0x30 with parameter 2. Each status option appends, so several forced statuses
  // build up and duplicates are kept.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return "status needs CMD[/PARAM]:CODE";
  RequestMatch request;
  if (auto error = ParseRequestMatch(text.substr(0, colon), request)) return "status " + *error;
  const auto code = ParseSimNumber(text.substr(colon + 1));
  if (!code || *code > 0xFF) return "status needs CMD[/PARAM]:CODE with byte values";
  c.faults.forcedStatus.push_back({request.command, request.parameter, static_cast<std::uint8_t>(*code)});
  return std::nullopt;
}

// A setter for a stage fault kept in one field of SimFaults: the request "CMD[/PARAM]" it strikes.
template <std::optional<RequestMatch> SimFaults::*Field>
std::optional<std::string> SetStageFault(SimUnitConfig& c, std::optional<std::string_view> v) {
  // Each stage fault holds one request, so a later option of the same name replaces the earlier
  // one; a missing value is parsed as empty text and fails.
  RequestMatch match;
  if (auto error = ParseRequestMatch(v.value_or(""), match)) return "CMD[/PARAM] " + *error;
  c.faults.*Field = match;
  return std::nullopt;
}

std::optional<std::string> SetDelay(SimUnitConfig& c, std::optional<std::string_view> v) {
  // Any 32-bit millisecond count is accepted, 0 included.
  const auto ms = v ? ParseSimNumber(*v) : std::nullopt;
  if (!ms) return Bad("delay", v);
  c.faults.replyDelay = std::chrono::milliseconds(*ms);
  return std::nullopt;
}

std::optional<std::string> SetModel(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (!v || v->empty()) return "model needs a name";
  c.model = std::string(*v);
  return std::nullopt;
}

std::optional<std::string> SetVersion(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (!v || v->empty()) return "version needs a text such as V1.20";
  c.version = NormalVersion(*v);
  return std::nullopt;
}

std::optional<std::string> SetOldFirmware(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (v) return "takes no value";
  // The last of "version=" and "old-firmware" applied wins, because both write the same field.
  c.version = std::string(kOldFirmwareVersion);
  return std::nullopt;
}

std::optional<std::string> SetLoader(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (v) return "takes no value";
  c.loader = true;
  return std::nullopt;
}

std::optional<std::string> SetNumber(SimUnitConfig& c, std::optional<std::string_view> v) {
  const auto n = v ? ParseSimNumber(*v) : std::nullopt;
  // The unit number must fit a byte; 0 is allowed.
  if (!n || *n > 0xFF) return Bad("number", v);
  c.unitNumber = static_cast<std::uint8_t>(*n);
  return std::nullopt;
}

struct OptionEntry {
  std::string_view name;
  Setter set;
};
// Searched in order by exact name; names are compared whole, so "silent" does not match
// "silent-at".
constexpr OptionEntry kOptions[] = {
    {"silent", &SetRequestNumber<&SimFaults::silentRequest>},
    {"bad-checksum", &SetBadChecksum},
    {"status", &SetStatus},
    {"garbage", &SetFlag<&SimFaults::garbage>},
    {"fragments", &SetFlag<&SimFaults::fragments>},
    {"delay", &SetDelay},
    {"hangup", &SetRequestNumber<&SimFaults::hangUpAfter>},
    {"silent-at", &SetStageFault<&SimFaults::silentAt>},
    {"hangup-at", &SetStageFault<&SimFaults::hangUpAt>},
    {"garbage-at", &SetStageFault<&SimFaults::garbageAt>},
    {"not-blank", &SetFlag<&SimFaults::chipNotBlank>},
    {"verify-mismatch", &SetFlag<&SimFaults::verifyMismatch>},
    {"model", &SetModel},
    {"version", &SetVersion},
    {"old-firmware", &SetOldFirmware},
    {"loader", &SetLoader},
    {"number", &SetNumber},
};

}  // namespace

// Only a "0x" or "0X" prefix selects hexadecimal. A sign, a space or a trailing character fails
// because the whole text must be consumed, and a value above 32 bits fails on from_chars' range
// error. "0x1F" gives 31, while "12ab" and "0x" give nothing.
std::optional<std::uint32_t> ParseSimNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::string> ApplyUnitOption(SimUnitConfig& config, std::string_view option) {
  // No '=' means the value is absent, which differs from "NAME=" with a present but empty value.
  // Flags accept the first and refuse the second.
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  const std::optional<std::string_view> value =
      eq == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(option.substr(eq + 1));
  for (const OptionEntry& e : kOptions) {
    if (e.name != name) continue;
    // The setter works on a copy, so a failed value leaves the caller's configuration exactly as
    // it was.
    SimUnitConfig changed = config;
    if (auto error = e.set(changed, value)) return std::string(name) + ": " + *error;
    config = std::move(changed);
    return std::nullopt;
  }
  return "unknown unit option '" + std::string(name) + "'";
}

}  // namespace ravel
