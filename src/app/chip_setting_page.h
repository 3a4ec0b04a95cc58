#pragma once
#include <array>
#include <span>
#include <variant>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/operator_console.h"
#include "job/chip_selection.h"
#include "job/job.h"

namespace ravel {

// Item lists of the page's fixed choices; RadioGroupPIF's items change with the family.
inline constexpr std::array<std::string_view, 10> kClockItems = {
    "  4  MHz", "  4.19/5 MHz", "  8  MHz", "  10 Mhz", "  12 MHz",
    "  16 MHz", "  20 MHz",     "  24 MHz", "  30 MHz", "  32 MHz"};
inline constexpr std::array<std::string_view, 12> kCpuItems = {
    "80MHz", "72MHz", "50MHz", "40MHz", "20Mhz", "10MHz", "100MHZ", "120MHz", "160MHz", "200MHz", "240MHz", "320MHz"};
inline constexpr std::array<std::string_view, 2> kVoltageItems = {"3.3V", "5.0V"};
inline constexpr std::array<std::string_view, 3> kResetItems = {"关闭输出(高阻)", "输出常低电平", "输出复位后关闭"};
inline constexpr std::array<std::string_view, 2> kBlankItems = {"00 is Blank Data", "FF is Blank Data"};

// The control values of the "Chip Setting" page (and the serial-number page), with their
// start-up defaults; the values a chip change touches come from ChipPageValues. The window
// binds its widgets to this struct; the command line uses it as is.
struct ChipSettingPage : ChipPageValues {
  bool CheckBoxCtrl = false;
  int SpinEditNum = 0;  // 0..262000, step 10
  int RadioGrpDFB = 0;
  bool CheckBoxSN = false;
  bool OnLineSN_Chk = false;
  bool CheckBoxSNL = false;
  std::string SNEdit = "0x00000000";
  std::string GainEdit = "0x01";
  std::string AddrEdit = "0x000003F0";
  bool EnAutoProg = false;
  int SpEditInTim = 510;  // ms, 300..1500 step 30
  int SpEditOfTim = 510;  // ms, 300..2000 step 30
  bool ChkBoxVDD = true;
  int RadioGrpRST = 2;
  int SpinEditVddTim = 100;  // ms, 30..2000 step 10
  int SpinEditPDWTim = 100;  // ms, 30..2000 step 10
  int SpinEditRstTim = 10;   // hidden, not used
  bool ChkBoxRSTV = false;
};

// One control of the page by its name, for front ends that set controls by name.
struct PageControl {
  std::string_view name;
  std::variant<int ChipSettingPage::*, bool ChipSettingPage::*, std::string ChipSettingPage::*> field;
  int min = 0;  // range of an integer control
  int max = 0;
  bool ChipPageValues::*enabled = nullptr;  // a control the chip can lock
};
[[nodiscard]] const PageControl* FindPageControl(std::string_view name);
// Sets a control from text ("1", "0x10", "true"); false when the value does not fit it or the
// chip has locked the control.
[[nodiscard]] bool SetPageControl(ChipSettingPage& page, const PageControl& control, std::string_view value);
[[nodiscard]] std::span<const PageControl> PageControls();

// Rebuilds the page-derived fields of ControlSetting and appends the "Control Setting(Hex)"
// line. The three edits are converted first: a bad edit raises ConversionError with the job
// untouched. May clear ChkBoxDPL (RA6M4 class on the 1-wire interface).
void CollectSettings(Job& job, ChipSettingPage& page, OperatorConsole& console);

// Sets the page from ControlSetting (after a project was loaded).
void ApplySettingsToControls(const Job& job, ChipSettingPage& page);

// The CPU frequency item each target clock item selects.
inline constexpr std::array<int, kClockItems.size()> kCpuItemForClock = {3, 3, 0, 6, 7, 8, 9, 10, 11, 0};

// The operator chose a target clock: the CPU frequency follows it (and may be changed after).
void ComBoxRxCLKChange(ChipSettingPage& page);

}  // namespace ravel
