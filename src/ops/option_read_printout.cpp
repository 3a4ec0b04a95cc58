/*
 * Prints the decoded reply of an option/configuration read in the layout of the selected chip.
 * ReplyPayload reads payload bytes from reply offset 8 and builds little-endian words from them.
 * Printer bundles the job, payload, unit, console and clock, so each of the four printers only
 * chooses offsets and labels. Both hold references to the caller's objects and live only for one
 * PrintOptionReadResult call.
 */
#include "ops/option_read_printout.h"

#include "base/format.h"
#include "link/unit_log.h"
#include "ops/hex_bytes.h"

namespace ravel {
namespace {

constexpr std::size_t kPayload = 8;
constexpr std::size_t kRa6m4ImageLines = 32;
constexpr std::size_t kRa6m4ImageOffset = 64;

class ReplyPayload {
 public:
  explicit ReplyPayload(ByteView reply) : reply_(reply) {}
  // Reads past the end give 0, so a short reply prints zeros and printing carries on. For example,
  // a 20-byte reply has payload bytes 0..11, and p(12) is 0.
  std::uint8_t operator()(std::size_t p) const {
    const std::size_t i = kPayload + p;
    return i < reply_.size() ? reply_[i] : 0;
  }
  [[nodiscard]] std::uint32_t Word32(std::size_t p) const {
    return static_cast<std::uint32_t>((*this)(p)) | (static_cast<std::uint32_t>((*this)(p + 1)) << 8) |
           (static_cast<std::uint32_t>((*this)(p + 2)) << 16) | (static_cast<std::uint32_t>((*this)(p + 3)) << 24);
  }

 private:
  ByteView reply_;
};

struct Printer {
  const Job& job;
  const ReplyPayload& p;
  UnitIndex unit;
  OperatorConsole& console;
  const Clock& clock;

  void Heading(std::string_view text) const { LogUnitLine(console, clock, text, unit); }
  void Line(std::string_view text) const { console.AppendMemoLine(text); }
  [[nodiscard]] std::string IdLine(std::size_t first, std::size_t count) const {
    return "    Chip ID Code is :" + HexBytes(p, first, count, " %0.2x");
  }
};

void PrintRh850(const Printer& out) {
  const std::uint8_t rows = out.job.settings.OptionRows;
  out.Heading("Read Chip Config Option Data as Below: ");
  out.Line(Format("    Chip Security Setting is : 0x%0.2x.", out.p(0)));
  out.Line("");
  for (unsigned i = 0; i < 4 && 4 * i < rows; ++i) {
    std::string line = Format("    Option Byte %0.2d-%0.2d : ", 4 * i, 4 * i + 3);
    // Option word k is read at payload 32 + 4k and printed as one value. For example, OptionRows 6
    // gives words 0..3, then words 4..5 under labels 00-03 and 04-07.
    for (unsigned j = 0; j < 4 && 4 * i + j < rows; ++j) line += Format("0x%0.8x ", out.p.Word32(32 + 4 * (4 * i + j)));
    out.Line(line);
  }
  out.Line(out.IdLine(128, out.job.chip.IdCodeLength));
}

void PrintRaGroup1(const Printer& out) {
  // InterfaceCtrl bit 0 and ChipCtrl bit 0 decide where the AWS word and the ID lie in this reply.
  const bool interfaceBit = (out.job.settings.InterfaceCtrl & 0x01) != 0;
  const bool controlWord = (out.job.settings.ChipCtrl & 0x01) != 0;
  out.Heading("Read Chip Config/Option Data as Below: ");
  out.Line("");
  if (controlWord)
    out.Line("     AWSC Setting is : " + Format("0x%0.8x,AWS Setting is : ", out.p.Word32(8)) +
             Format("0x%0.8x ", out.p.Word32(16)));
  else
    out.Line("     AWS Setting is : " + Format("0x%0.8x ", out.p.Word32(interfaceBit ? 16 : 0)));
  if (interfaceBit) {
    std::string id = "    Chip ID Code is :";
    for (const std::size_t group : {24, 32, 40, 48}) id += HexBytes(out.p, group, 4, " %0.2x");
    out.Line(id);
  } else {
    // Without the interface bit, the ID is 14 bytes from 0 when the control word is present,
    // otherwise 16 bytes from 8.
    out.Line(controlWord ? out.IdLine(0, 14) : out.IdLine(8, 16));
  }
}

void PrintRaGroup2(const Printer& out) {
  out.Heading("Read Chip Config/Option Data as Below: ");
  out.Line("");
  out.Line(out.IdLine(0, 16));
  out.Line("     AWS Setting is : " + Format("0x%0.8x ", out.p.Word32(20)));
}

void PrintRa6m4Class(const Printer& out) {
  const auto unitNumber = out.unit.value();
  out.Line("");
  out.Heading(Format("Read Chip %d Config Data Buffer as Below: ", unitNumber));
  out.Line("  > " + HexBytes(out.p, 0, 16, " %0.2x"));
  out.Line("  > " + HexBytes(out.p, 16, 16, " %0.2x"));
  out.Heading(Format("Read Chip %d Option Data Buffer as Below: ", unitNumber));
  const std::uint32_t start = out.job.chip.OptionRange.start;
  for (std::size_t i = 0; i < kRa6m4ImageLines; ++i)
    out.Line(Format("  0x%0.8h: ", static_cast<std::uint32_t>(start + 16 * i)) +
             HexBytes(out.p, kRa6m4ImageOffset + 16 * i, 16, " %0.2x"));
}

}  // namespace

void PrintOptionReadResult(const Job& job, ByteView reply, UnitIndex unit, OperatorConsole& console,
                           const Clock& clock) {
  const ReplyPayload payload(reply);
  const Printer out{job, payload, unit, console, clock};
  const std::uint8_t family = job.settings.ChipFamily;
  if (family < 0x80)
    PrintRh850(out);
  else if (family <= 0x87)
    PrintRaGroup1(out);
  else if (family <= 0x9F)
    PrintRaGroup2(out);
  else
    PrintRa6m4Class(out);
}

}  // namespace ravel
