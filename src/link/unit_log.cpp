/*
 * Turns unit result codes and stage reports into operator memo lines and gauge movements.
 * HandleProgressReport parses a report, and ShowProgressReport either counts a finished chip
 * through ReportCompletion or looks the stage up in kStageActions to choose the line, the gauge
 * range and the colour. After that, StageReported hears of the report. Result codes map to fixed
 * texts through kResultTexts, with a formatted fallback for unknown codes. Every line passes
 * through LogUnitLine, which prefixes the time and the unit's C-number.
 */
#include "link/unit_log.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "link/frame_codec.h"
#include "link/unit_link.h"

namespace ravel {
namespace {

struct ResultText {
  std::uint8_t code;
  std::string_view message;
};

// Searched linearly, first match wins; both 0x00 and 0x06 give the success text.
constexpr ResultText kResultTexts[] = {
    {0x00, "操作成功！"},
    {0x06, "操作成功！"},
    {0x0E, "USB设备通讯错误！"},
    {0x10, "芯片已设置写保护！"},
    {0x13, "芯片已设置ID读保护！"},
    {0x15, "命令执行失败!"},
    {0x20, "数据包错误！"},
    {0x25, "命令不正确或不认识!"},
    {0x2C, "Flash Memory错误！"},
    {0x31, "数据编程校验错误!"},
    {0x34, "芯片校验和不正确！"},
    {0x36, "芯片型号错误或不存在!"},
    {0x38, "芯片型号与厂家不匹配!"},
    {0x40, "命令执行超时!"},
    {0x45, "命令执行错误!"},
    {0x47, "写序列好数据错误"},
    {0x60, "编程接口错误：无响应!"},
    {0x61, "编程接口错误：Get Device Code!"},
    {0x62, "编程接口错误：Get Device Code!"},
    {0x63, "编程接口错误：Get Clock Mode!"},
    {0x64, "编程接口错误：Set Clock Mode!"},
    {0x65, "编程接口错误：Get Multi-Ratio!"},
    {0x66, "编程接口错误：Set Frequency!"},
    {0x67, "编程接口错误：Get Erase Block!"},
    {0x68, "编程接口错误：Set New Bit Rate!"},
    {0x69, "编程接口错误：New Baud Rate no Response!"},
    {0x6A, "编程接口错误：Check ID Statu!"},
    {0x6B, "编程接口错误：Read Lock Bits!"},
    {0x84, "编程接口错误：速率选择错误!"},
    {0x85, "编程接口错误：输入频率错误!"},
    {0x86, "编程接口错误：频率倍率错误!"},
    {0x87, "编程接口错误：操作频率错误!"},
    {0xA6, "USB设备接收超时！"},
    {0xB2, "ID 检查错误或不匹配!"},
    {0xC0, "Unsupport Command!"},
    {0xC1, "Pocket Error!"},
    {0xC2, "Pocket Check Sum Error!"},
    {0xC3, "Flow Error!"},
    {0xD0, "Address Error!"},
    {0xD1, "Input Frequency Error!"},
    {0xD2, "System Clock Frequency Error!"},
    {0xD4, "Bit Rate Error!"},
    {0xD5, "Command acceptance error!"},
    {0xD6, "DLM state unmatched error!"},
    {0xD7, "Hardwar Error!"},
    {0xDA, "Protection Error!"},
    {0xDB, "ID Match/Trusted System Error!"},
    {0xDC, "Serial programming disable error!"},
    {0xE0, "芯片不为空!"},
    {0xE1, "Erase Error!"},
    {0xE2, "Program Error!"},
    {0xE5, "Flash Access Error!"},
    {0xE7, "Sequencer Error!"},
};

// How a stage report moves the gauge: to a fixed position of 100, or to count+2 of total
// (then the line is written only for count 0).
struct StageAction {
  ReportStage stage;
  std::string_view line;
  // True scales the gauge by the report's count and total; false uses the fixed position.
  bool counted;
  // A position out of 100, read only when `counted` is false.
  int position;
  // True resets the colour to blue; false leaves whatever colour the gauge already has.
  bool blue;
};

// Completed has no entry because it is handled before the lookup. Any other stage code missing
// here makes ShowProgressReport do nothing.
constexpr StageAction kStageActions[] = {
    {ReportStage::InitInterface, "Initial Programming Interface ....", false, 5, true},
    {ReportStage::BlankCheck, "Chip Blank Checking....", false, 50, false},
    {ReportStage::Erase, "Do Chip Erasing....", false, 50, false},
    {ReportStage::ProgramMain, "Do Main Flash Programming....", true, 0, true},
    {ReportStage::ProgramData, "Do EEP Data Programming....", true, 0, false},
    {ReportStage::ProgramExt, "Do Ext. Flash Programming....", true, 0, false},
    {ReportStage::VerifyMain, "Do Main Flash Verification....", false, 50, true},
    {ReportStage::VerifyExt, "Do Ext. Flash Verification....", false, 50, true},
    {ReportStage::VerifyData, "Do EEP Data Verification....", false, 50, false},
    {ReportStage::ProgramOption, "Do Chip Option Byte Programming....", false, 50, false},
};

void ReportCompletion(UnitLink& link, const ProgressReport& report, UnitIndex unit) {
  TUnitChannel& ch = link.channel(unit);
  // Only kStatusDone counts as a pass; every other result counts as NG.
  const bool passed = report.result == kStatusDone;
  if (passed) {
    ++ch.OkCount;
    ++link.TotalOkCount;
  } else {
    ++ch.NgCount;
    ++link.TotalNgCount;
  }
  link.LogUnitLine(CompletionLine(report.result), unit);
  // Prints the unit's own counts; the link-wide totals are updated above but not printed.
  link.LogUnitLine(Format("OK=%d, NG=%d.", ch.OkCount, ch.NgCount), unit);
  // Fills the gauge to its stored maximum on pass and fail alike, so only the colour shows the
  // outcome.
  link.SetGaugePosition(unit, ch.gauge.max);
  link.SetGaugeColour(unit, passed ? GaugeColour::Blue : GaugeColour::Red);
}

// The memo line and the gauge of a stage report; a completion counts the chip.
void ShowProgressReport(UnitLink& link, const ProgressReport& report, UnitIndex unit) {
  if (report.stage == static_cast<std::uint8_t>(ReportStage::Completed)) {
    ReportCompletion(link, report, unit);
    return;
  }
  const auto* action = std::find_if(std::begin(kStageActions), std::end(kStageActions), [&](const StageAction& a) {
    return static_cast<std::uint8_t>(a.stage) == report.stage;
  });
  if (action == std::end(kStageActions)) return;
  // Counted stages repeat for every block, so their line is written once, at count 0.
  if (!action->counted || report.count == 0) link.LogUnitLine(action->line, unit);
  if (action->counted) {
    link.SetGaugeMax(unit, report.total);
    // With a total of 64, count 0 shows 2 of 64 and count 62 reaches the full 64.
    link.SetGaugePosition(unit, report.count + 2);
  } else {
    // Fixed stages reset the maximum to 100, so a position of 50 shows half.
    link.SetGaugeMax(unit, 100);
    link.SetGaugePosition(unit, action->position);
  }
  if (action->blue) link.SetGaugeColour(unit, GaugeColour::Blue);
}

}  // namespace

void LogUnitLine(OperatorConsole& console, const Clock& clock, std::string_view message, UnitIndex unit) {
  std::string line = "> ";
  line += clock.LongTime();
  // The unit's number() is the shown position (C1..C10), not the zero-based index.
  line += Format(" C%d : ", unit.number());
  line += message;
  console.AppendMemoLine(line);
}

std::string ResultMessage(std::uint8_t code) {
  const auto* hit = std::find_if(std::begin(kResultTexts), std::end(kResultTexts),
                                 [code](const ResultText& r) { return r.code == code; });
  if (hit != std::end(kResultTexts)) return std::string(hit->message);
  // Unknown codes are shown in hex and decimal together.
  return Format("操作失败！错误代码: 0x%0.2x/0%d", code, code);
}

void ReportResult(OperatorConsole& console, const Clock& clock, std::uint8_t code, UnitIndex unit) {
  LogUnitLine(console, clock, ResultMessage(code), unit);
}

std::string CompletionLine(std::uint8_t result) {
  if (result == kStatusDone) return "Progrmming Completed : Successed !";
  return Format("Progrmming Completed : Failed : Error=0x%0.2x!", result);
}

void HandleProgressReport(UnitLink& link, ByteView packet, UnitIndex unit) {
  const std::optional<ProgressReport> report = ParseProgressReport(packet);
  // A report that fails to parse is dropped silently, and StageReported is not told of it.
  if (!report) return;
  ShowProgressReport(link, *report, unit);
  // Called after the gauge and the lines are set, so the listener sees the updated state.
  if (link.StageReported) link.StageReported(unit, *report);
}

}  // namespace ravel
