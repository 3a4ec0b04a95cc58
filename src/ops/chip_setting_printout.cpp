/*
 * Prints the job's option buffer into the operator console memo in the layout of the selected
 * chip. PrintChipSetting asks OptionLayoutOf for the layout from ChipFamily and ChipCtrl, then
 * hands an OptionBytes view of job.option to the matching printer. OptionBytes holds a reference
 * to the buffer, so it lives only for that one call. Each printer reads single bytes or
 * little-endian words at the fixed offsets from option_layout.h.
 */
#include "ops/chip_setting_printout.h"

#include "base/format.h"
#include "base/little_endian.h"
#include "ops/hex_bytes.h"
#include "ops/option_layout.h"

namespace ravel {
namespace {

// Read-only view of an ImageBuffer with the byteAt call shape HexBytes takes, so the printers can
// pass it to HexBytes directly.
class OptionBytes {
 public:
  explicit OptionBytes(const ImageBuffer& b) : b_(b) {}
  std::uint8_t operator()(std::size_t i) const { return b_[i]; }
  [[nodiscard]] std::uint16_t Word16(std::size_t i) const { return LoadLe16(b_.data() + i); }
  [[nodiscard]] std::uint32_t Word32(std::size_t i) const { return LoadLe32(b_.data() + i); }

 private:
  const ImageBuffer& b_;
};

void PrintRh850(const Job& job, const OptionBytes& opt, OperatorConsole& console) {
  const ControlSetting& cs = job.settings;
  console.AppendMemoLine("");
  console.AppendMemoLine("> Chip Setting Data : " +
                         Format("0x%0.2x,0x%0.2x,0x%0.2x.", cs.AreaCtrl, cs.AreaCtrl, cs.OptionCtrl));
  console.AppendMemoLine("> Current Option Setting: ");
  // Prints up to 16 option words, four per line, and a partial last line keeps its full label. For
  // example, OptionRows 6 gives "Option 00-03" with words 0..3, then "Option 04-07" with words 4
  // and 5 only.
  for (unsigned i = 0; i < 4 && 4 * i < cs.OptionRows; ++i) {
    std::string line = Format("    Option %0.2d-%0.2d: ", 4 * i, 4 * i + 3);
    for (unsigned j = 0; j < 4 && 4 * i + j < cs.OptionRows; ++j) {
      const std::uint32_t word = opt.Word32(rh850_option::kWords + 4 * (4 * i + j));
      line += Format(" %0.4x%0.4x ", word >> 16, word & 0xFFFF);
    }
    console.AppendMemoLine(line);
  }
  console.AppendMemoLine("> Current ID Setting: ");
  console.AppendMemoLine("    ID 0-15 : " + HexBytes(opt, rh850_option::kIdCode, 16, "%0.2x "));
  console.AppendMemoLine("    ID 16-31: " + HexBytes(opt, rh850_option::kIdCode + 16, 16, "%0.2x "));
}

void PrintRaVariantA(const Job& job, const OptionBytes& opt, OperatorConsole& console) {
  using namespace ra_option_a;
  console.AppendMemoLine("");
  console.AppendMemoLine("> Chip Setting Data as below : ");
  if (job.settings.ChipCtrl & kChipCtrlAccessWindowWord)
    console.AppendMemoLine(Format("> AWCS Set is : 0x%0.4x.", opt.Word16(kAccessWindowControl)));
  console.AppendMemoLine(Format("> AWS Set is : 0x%0.4x.", opt.Word16(kAws)));
  console.AppendMemoLine(Format("> AWE Set is : 0x%0.4x.", opt.Word16(kAwe)));
  std::string id = "> ID Set is : ";
  // Four 4-byte groups at 24, 32, 40 and 48 form one 16-byte ID, and the bytes between the groups
  // (28..31 and so on) are skipped.
  for (const std::size_t group : kIdGroups) id += HexBytes(opt, group, 4, "%0.2x ");
  console.AppendMemoLine(id);
}

void PrintRaVariantB(const OptionBytes& opt, OperatorConsole& console) {
  using namespace ra_option_b;
  for (std::size_t n = 0; n < kIdGroups.size(); ++n)
    console.AppendMemoLine(
        Format("> OCD/Serial Programmer ID Setting Register %d (OSIS%d) : 0x%0.8x.", n, n, opt.Word32(kIdGroups[n])));
  // The window value is 11 bits: the low 3 bits of the high byte sit above the low byte. For
  // example, bytes 0x34, 0xF9 give 0x134. Bit 7 of the same high byte is the FSPR or BTFLG flag
  // read below.
  const auto window = [&](std::size_t at) { return ((opt(at + 1) & 7u) << 8) | opt(at); };
  console.AppendMemoLine(Format("> FAWS Set is : 0x%0.4x.", window(kFaws)));
  console.AppendMemoLine(Format("> FAWE Set is : 0x%0.4x.", window(kFawe)));
  const bool fspr = (opt(kFaws + 1) & 0x80) != 0;
  const bool btflg = (opt(kFawe + 1) & 0x80) != 0;
  console.AppendMemoLine(Format("> FSPR = %d And BTFLG = %d.", fspr, btflg));
}

void PrintRa6m4Class(const Job& job, const OptionBytes& opt, OperatorConsole& console) {
  // Each register word is read at its offset from the low byte of OptionRange.start and printed
  // with that table entry's own format line. For example, a start whose low byte is 0x40 puts OFS1
  // at 0xC0.
  for (const Ra6m4Register& reg : kRa6m4Registers)
    console.AppendMemoLine(Format(reg.settingLine, opt.Word32(Ra6m4RegisterIndex(job.chip.OptionRange.start, reg))));
}

}  // namespace

void PrintChipSetting(const Job& job, OperatorConsole& console) {
  const OptionBytes opt(job.option);
  switch (OptionLayoutOf(job.settings.ChipFamily, job.settings.ChipCtrl)) {
    case OptionLayout::Rh850:
      PrintRh850(job, opt, console);
      break;
    case OptionLayout::RaVariantA:
      PrintRaVariantA(job, opt, console);
      break;
    case OptionLayout::RaVariantB:
      PrintRaVariantB(opt, console);
      break;
    case OptionLayout::Ra6m4Class:
      PrintRa6m4Class(job, opt, console);
      break;
  }
}

}  // namespace ravel
