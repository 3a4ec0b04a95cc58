#include "sim/sim_options.h"

#include <charconv>

namespace ravel {
namespace {

using Setter = std::optional<std::string> (*)(SimUnitConfig&, std::optional<std::string_view>);

std::optional<std::string> Bad(std::string_view what, std::optional<std::string_view> value) {
  return std::string(what) + " needs a number, not '" + std::string(value.value_or("")) + "'";
}

// A setter for a request number (from 1) kept in one field of SimFaults.
template <std::uint32_t SimFaults::*Field>
std::optional<std::string> SetRequestNumber(SimUnitConfig& c, std::optional<std::string_view> v) {
  const auto n = v ? ParseSimNumber(*v) : std::nullopt;
  if (!n || *n == 0) return Bad("a request number", v);
  c.faults.*Field = *n;
  return std::nullopt;
}

template <bool SimFaults::*Field>
std::optional<std::string> SetFlag(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (v) return "takes no value";
  c.faults.*Field = true;
  return std::nullopt;
}

std::optional<std::string> SetBadChecksum(SimUnitConfig& c, std::optional<std::string_view> v) {
  if (!v) {
    c.faults.badChecksumRequest = kEveryRequest;
    return std::nullopt;
  }
  return SetRequestNumber<&SimFaults::badChecksumRequest>(c, v);
}

std::optional<std::string> SetStatus(SimUnitConfig& c, std::optional<std::string_view> v) {
  const std::string_view text = v.value_or("");
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return "status needs CMD[/PARAM]:CODE";
  const std::string_view request = text.substr(0, colon);
  const auto slash = request.find('/');
  const auto command = ParseSimNumber(request.substr(0, slash));
  const auto code = ParseSimNumber(text.substr(colon + 1));
  std::optional<std::uint32_t> parameter;
  if (slash != std::string_view::npos) {
    parameter = ParseSimNumber(request.substr(slash + 1));
    if (!parameter || *parameter > 0xFFFF) return "status needs a 16-bit parameter word";
  }
  if (!command || *command > 0xFF || !code || *code > 0xFF) return "status needs CMD[/PARAM]:CODE with byte values";
  ForcedStatus f;
  f.command = static_cast<std::uint8_t>(*command);
  if (parameter) f.parameter = static_cast<std::uint16_t>(*parameter);
  f.status = static_cast<std::uint8_t>(*code);
  c.faults.forcedStatus.push_back(f);
  return std::nullopt;
}

std::optional<std::string> SetDelay(SimUnitConfig& c, std::optional<std::string_view> v) {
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
  if (!n || *n > 0xFF) return Bad("number", v);
  c.unitNumber = static_cast<std::uint8_t>(*n);
  return std::nullopt;
}

struct OptionEntry {
  std::string_view name;
  Setter set;
};
constexpr OptionEntry kOptions[] = {
    {"silent", &SetRequestNumber<&SimFaults::silentRequest>},
    {"bad-checksum", &SetBadChecksum},
    {"status", &SetStatus},
    {"garbage", &SetFlag<&SimFaults::garbage>},
    {"fragments", &SetFlag<&SimFaults::fragments>},
    {"delay", &SetDelay},
    {"hangup", &SetRequestNumber<&SimFaults::hangUpAfter>},
    {"not-blank", &SetFlag<&SimFaults::chipNotBlank>},
    {"verify-mismatch", &SetFlag<&SimFaults::verifyMismatch>},
    {"model", &SetModel},
    {"version", &SetVersion},
    {"old-firmware", &SetOldFirmware},
    {"loader", &SetLoader},
    {"number", &SetNumber},
};

}  // namespace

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
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  const std::optional<std::string_view> value =
      eq == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(option.substr(eq + 1));
  for (const OptionEntry& e : kOptions) {
    if (e.name != name) continue;
    SimUnitConfig changed = config;
    if (auto error = e.set(changed, value)) return std::string(name) + ": " + *error;
    config = std::move(changed);
    return std::nullopt;
  }
  return "unknown unit option '" + std::string(name) + "'";
}

}  // namespace ravel
