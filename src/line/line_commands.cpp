/*
 * Holds the table of line commands: each entry has its argument names, an argument check, a test
 * of whether the chip window offers it and, for commands without arguments, the Commands member
 * that starts it. FindLineCommand scans that table by name. A caller runs a shape's check and
 * offered test before StartLineCommand, which takes arguments that were already checked.
 * StartLineCommand runs a shape's start member through gang.Run. It builds an address prompt for
 * read-address and read-memory, passes dynamic-code to DynamicCode and wraps upgrade. Any other
 * name gets a default CommandResult.
 */
#include "line/line_commands.h"

#include <algorithm>
#include <iterator>

#include "app/dynamic_code.h"
#include "app/main_data.h"
#include "base/edit_integer.h"

namespace ravel {
namespace {

// The address dialog's read length spin box.
constexpr std::uint32_t kReadLengthMin = 16;
// Both bounds are inclusive, since InRange compares with <= at each end.
constexpr std::uint32_t kReadLengthMax = 4096;
constexpr std::uint32_t kMonitorSecondsMax = 86400;
// The longest range read-memory asks for: its ends rounded out to 256-byte grains still fit the
// 16-bit read length.
constexpr std::uint32_t kLongestReadRange = 0xFE00;

// True only when the text parses as an integer and lies within min..max. Text that
// ParseEditInteger rejects fails.
bool InRange(const std::string& text, std::uint32_t min, std::uint32_t max) {
  const auto v = ParseEditInteger(text);
  return v && *v >= min && *v <= max;
}

std::optional<std::string> NoCheck(std::span<const std::string>) { return std::nullopt; }

// An empty argument list passes. Otherwise the file name's extension must be one that
// SaveFormatFromExtension recognises.
std::optional<std::string> SaveFileCheck(std::span<const std::string> a) {
  if (a.empty() || SaveFormatFromExtension(a[0])) return std::nullopt;
  return "\"" + a[0] + "\" needs the extension .bin, .hex, .mot, .s19 or .srec";
}

// Reads a[0] and a[1] directly, so it expects the two arguments the shape names.
std::optional<std::string> ReadAddressCheck(std::span<const std::string> a) {
  if (!ParseEditInteger(a[0]) || !InRange(a[1], kReadLengthMin, kReadLengthMax))
    return "read-address takes START and a LEN of 16..4096 bytes";
  return std::nullopt;
}

std::optional<std::string> ReadMemoryCheck(std::span<const std::string> a) {
  const auto start = ParseEditInteger(a[0]);
  const auto end = ParseEditInteger(a[1]);
  // The subtraction runs only after END >= START holds, so it is never negative. Example: START
  // 0x0000 with END 0xFE00 passes, because the span is exactly the limit. END 0xFE01 fails, and so
  // does END 0x0FFF with START 0x1000.
  if (!start || !end || *end < *start || *end - *start > kLongestReadRange)
    return "read-memory takes START and END, END not below START nor more than 0xFE00 above it";
  return std::nullopt;
}

std::optional<std::string> DynamicCodeCheck(std::span<const std::string> a) {
  // The address only has to parse, and its range is not checked here. The code must not be empty.
  if (!ParseEditInteger(a[0]) || a[1].empty()) return "dynamic-code takes an address and a non-empty code";
  return std::nullopt;
}

std::optional<std::string> MonitorCheck(std::span<const std::string> a) {
  if (!InRange(a[0], 1, kMonitorSecondsMax)) return "monitor takes 1..86400 seconds";
  return std::nullopt;
}

// Always is for commands that every chip gets. Usable needs the widget both visible and enabled.
// Shown needs only visibility. The member-pointer template parameter gives one test function per
// widget.
bool Always(const ChipWindowState&) { return true; }
template <WidgetState ChipWindowState::*item>
bool Usable(const ChipWindowState& w) {
  return (w.*item).Visible && (w.*item).Enabled;
}
template <CaptionedState ChipWindowState::*item>
bool Shown(const ChipWindowState& w) {
  return (w.*item).Visible;
}

using W = ChipWindowState;
using C = Commands;
// This order is run's order, as LineCommands hands it out. Names without a start member are
// handled elsewhere: StartLineCommand takes read-address, read-memory, dynamic-code and upgrade,
// and the caller takes the rest. Every entry whose offered test is not Always carries a menuText,
// so NotOfferedText has a caption to name.
constexpr LineCommandShape kCommands[] = {
    {"search", {}, NoCheck, Always},
    {"download", {}, NoCheck, Always, &C::Download},
    {"blank", {}, NoCheck, Always, &C::BlankCheck},
    {"erase", {}, NoCheck, Always, &C::Erase},
    {"program", {}, NoCheck, Always, &C::Program},
    {"verify", {}, NoCheck, Always, &C::Verify},
    {"auto", {}, NoCheck, Always, &C::AutoProgram},
    {"data-program", {}, NoCheck, Usable<&W::WriteDataMem1>, &C::DataFlashProgram, "Data Flash Program"},
    {"data-verify", {}, NoCheck, Usable<&W::DataFlashVerif1>, &C::DataFlashVerify, "Data Flash Verify"},
    {"ext-program", {}, NoCheck, Shown<&W::ExtFlashProgram1>, &C::ExtProgram, "Ext. Flash Program"},
    {"ext-verify", {}, NoCheck, Shown<&W::ExtFlashVerify1>, &C::ExtVerify, "Ext. Flash Verify"},
    {"option-write", {}, NoCheck, Shown<&W::WriteConfigOptionData1>, &C::WriteOptionConfig, "Write Config/Option Data"},
    {"option-read", {}, NoCheck, Shown<&W::ReadConfigOptionData1>, &C::ReadOptionConfig, "Read Config/Option Data"},
    {"read-checksum", {}, NoCheck, Always, &C::ReadChipChecksum},
    {"read-main", {"file"}, SaveFileCheck, Always, &C::ReadMainFlash},
    {"read-data", {"file"}, SaveFileCheck, Usable<&W::ReadDataFlash1>, &C::ReadDataFlash, "Read Data Flash"},
    {"read-ext", {"file"}, SaveFileCheck, Shown<&W::ReadExtFlash1>, &C::ReadExtFlash, "Read Ext. Flash"},
    {"read-address", {"start", "length"}, ReadAddressCheck, Usable<&W::ReadAddressMemory1>, nullptr, "Read Address Memory"},
    {"read-memory", {"start", "end"}, ReadMemoryCheck, Always},
    {"dynamic-code", {"address", "code"}, DynamicCodeCheck, Usable<&W::DynatiCodePrg>, nullptr, "动态码扫描烧写"},
    {"upgrade", {}, NoCheck, Always},
    {"offline", {}, NoCheck, Always},
    {"monitor", {"seconds"}, MonitorCheck, Always},
};

// Clicks the dynamic-code button with args[0] as the address and args[1] as the code, inside an
// EntryScope held for the whole call. On Programming, a unit counts as started when its channel
// reports UnitBusy just after the click. Every other outcome maps to NothingStarted or to Refused
// with its fixed text.
CommandResult DynamicCode(GangProgrammer& gang, std::span<const std::string> args) {
  Engine& engine = gang.engine();
  DynamicCodeForm form{args[0], true, args[1]};
  CommandResult r;
  const Engine::EntryScope scope(engine);
  switch (BitBtnStrClick(engine.app(), gang.commands(), engine.link(), form)) {
    case DynamicCodeOutcome::Programming:
      for (std::size_t i = 0; i < kMaxUnits; ++i) r.started[i] = engine.link().channel(UnitIndex(i)).UnitBusy;
      r.outcome = CommandOutcome::Started;
      break;
    case DynamicCodeOutcome::NotStarted:
      r.outcome = CommandOutcome::NothingStarted;
      break;
    case DynamicCodeOutcome::OutOfChip:
      r.outcome = CommandOutcome::Refused;
      r.refusal = kOutOfChipText;
      break;
    case DynamicCodeOutcome::EmptyCode:
      r.outcome = CommandOutcome::Refused;
      r.refusal = kEmptyCodeText;
      break;
    case DynamicCodeOutcome::ImageInUse:
      r.outcome = CommandOutcome::Refused;
      r.refusal = kImageInUseText;
      break;
  }
  return r;
}

}  // namespace

// Counts the non-empty names. Names fill from the front, so {"start", "end"} gives 2 and {} gives
// 0.
std::size_t LineCommandShape::args() const {
  return static_cast<std::size_t>(std::count_if(argNames.begin(), argNames.end(), [](std::string_view n) { return !n.empty(); }));
}

std::span<const LineCommandShape> LineCommands() { return kCommands; }

const LineCommandShape* FindLineCommand(std::string_view name) {
  const auto* hit = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const LineCommandShape& s) { return s.name == name; });
  // Table names are distinct, so the first hit is the only one; an unknown name gives null.
  return hit == std::end(kCommands) ? nullptr : hit;
}

std::string NotOfferedText(const LineCommandShape& shape) {
  // Falls back to the name, e.g. a shape without menu text named read-memory gives: the window
  // offers no "read-memory" for the chosen chip.
  const std::string_view text = shape.menuText.empty() ? shape.name : shape.menuText;
  return "the window offers no \"" + std::string(text) + "\" for the chosen chip";
}

CommandResult StartLineCommand(GangProgrammer& gang, std::string_view name, std::span<const std::string> args) {
  // Shapes with a start member return here, so the named branches below only see commands whose
  // start is null.
  if (const LineCommandShape* shape = FindLineCommand(name); shape != nullptr && shape->start != nullptr)
    return gang.Run([&](Commands& c) { return (c.*(shape->start))(); });
  if (name == "read-address" || name == "read-memory") {
    const bool range = name == "read-memory";
    // The texts were already checked. The read-address length is at most 4096, so the uint16_t
    // cast below keeps its value.
    const std::uint32_t start = EditToInt(args[0]);
    const std::uint32_t second = EditToInt(args[1]);
    // Fills the values the address dialog would collect and returns true. The captured locals live
    // until this function returns.
    const AddressPrompt prompt = [&](AddressDialogValues& v) {
      v.start = start;
      if (range) v.end = second;
      else v.length = static_cast<std::uint16_t>(second);
      return true;
    };
    return gang.Run([&](Commands& c) { return range ? c.ReadSpecificMemory(prompt) : c.ReadAddressMemory(prompt); });
  }
  if (name == "dynamic-code") return DynamicCode(gang, args);
  if (name == "upgrade") {
    Engine& engine = gang.engine();
    // The result of reading the firmware file is discarded inside the callback given to
    // DoFirmwareUpgrade.
    return gang.Run([&](Commands& c) { return c.DoFirmwareUpgrade([&] { (void)engine.ReadFirmwareFile(); }); });
  }
  // Search, offline, monitor and unknown names reach this point and get a default CommandResult.
  return {};
}

}  // namespace ravel
