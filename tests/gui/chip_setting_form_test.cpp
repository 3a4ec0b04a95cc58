/*
 * Tests of the main window's chip-setting page through a WindowRig, whose SetUp shows the window
 * active. A PageControls table ties each widget's object name to a ChipSettingPage field. ValueOf
 * and FieldOf turn a widget and its field into the same string form, so the two can be compared
 * directly. The tests cover defaults, operator edits reaching the struct, struct values returning
 * to the widgets when Timer1Timer runs, edit lengths, controls enabled by checkboxes, and a
 * parameterised suite for what each chip family shows, hides and locks.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <variant>

#include "window_rig.h"

namespace ravel::gui::testing {
namespace {

// What a control shows, in the words of SetPageControl: "1"/"0", a number, an index, a text.
std::string ValueOf(QWidget* w) {
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? "1" : "0";
  if (auto* s = qobject_cast<QSpinBox*>(w)) return std::to_string(s->value());
  if (auto* c = qobject_cast<QComboBox*>(w)) return std::to_string(c->currentIndex());
  if (auto* r = qobject_cast<RadioGroup*>(w)) return std::to_string(r->ItemIndex());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  // "?" marks a widget type that has no rendering here.
  return "?";
}

std::string FieldOf(const ChipSettingPage& page, const PageControl& control) {
  // control.field holds a pointer to a ChipSettingPage member. The visitor reads that member and
  // gives strings as they are, bools as "1"/"0" and numbers through to_string.
  return std::visit(
      [&page](auto field) -> std::string {
        const auto& v = page.*field;
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) return v;
        else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bool>) return v ? "1" : "0";
        else return std::to_string(v);
      },
      control.field);
}

class ChipSettingPageTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.ShowActive(); }
  ChipSettingPage& page() { return rig.window->app().page; }
  // Returns the captions of a RadioGroup as std::string, for comparison with the page's item
  // lists.
  std::vector<std::string> ItemsOf(const char* group) {
    std::vector<std::string> items;
    for (const QString& item : rig.Find<RadioGroup>(group)->Items()) items.push_back(item.toStdString());
    return items;
  }
  WindowRig rig;
};

TEST_F(ChipSettingPageTest, StartsWithEveryControlAtItsDefault) {
  const ChipSettingPage defaults;
  for (const PageControl& c : PageControls()) {
    // c.name is copied into a std::string to get a terminated C string for Find.
    QWidget* w = rig.Find<QWidget>(std::string(c.name).c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ValueOf(w), FieldOf(defaults, c)) << c.name;
  }
  EXPECT_EQ(rig.Find<QLineEdit>("MCUNameEdit")->text(), QStringLiteral("请选择目标MCU的型号..."));
  EXPECT_EQ(rig.Find<QComboBox>("ComBoxRxCLK")->currentText(), QStringLiteral("  8  MHz"));
  EXPECT_EQ(ItemsOf("RadioGroupPIF"), defaults.RadioGroupPIFItems);
  // These stay disabled until CheckBoxSN or CheckBoxCtrl is ticked, as a later test shows.
  for (const char* disabled : {"SNEdit", "GainEdit", "AddrEdit", "OnLineSN_Chk", "SpinEditNum"})
    EXPECT_FALSE(rig.Find<QWidget>(disabled)->isEnabled()) << disabled;
  for (const char* hidden : {"ChkBoxErsExF", "ChkBoxPrgExF", "PanelRAxDLP", "CheckBoxSNL", "SpinEditRstTim",
                             "TabSheetEF", "TDataFlash"})
    EXPECT_FALSE(rig.Shown(hidden)) << hidden;
  auto* prg = rig.Find<QTabWidget>("PageControlPrg");
  EXPECT_EQ(prg->tabText(prg->currentIndex()), QStringLiteral("信号输出控制"));
  EXPECT_EQ(rig.Find<QTabWidget>("ViewPage")->currentIndex(), 0);
}

// Operator edits reach the struct at once; the struct's values come back onto the widgets
// after any entry into the core.
TEST_F(ChipSettingPageTest, WidgetsAndStructRoundTrip) {
  const std::pair<const char*, const char*> edits[] = {
      {"RadioGroupPIF", "2"},  {"ComBoxRxCLK", "5"},    {"ComBoxCPU", "4"},        {"GroupBoxVol", "0"},
      {"ChkBoxCrcEN", "0"},    {"ChkBoxEpEr", "1"},     {"ChkBoxEePg", "1"},       {"ChkBoxErsCFG", "1"},
      {"ChkBoxDFxSKP", "1"},   {"CheckBoxCtrl", "1"},   {"SpinEditNum", "1200"},   {"RadioGrpDFB", "1"},
      {"CheckBoxSN", "1"},     {"OnLineSN_Chk", "1"},   {"SNEdit", "0x12345678"},  {"GainEdit", "$10"},
      {"AddrEdit", "1024"},    {"EnAutoProg", "1"},     {"SpEditInTim", "600"},    {"SpEditOfTim", "900"},
      {"ChkBoxVDD", "0"},      {"RadioGrpRST", "0"},    {"SpinEditVddTim", "250"}, {"SpinEditPDWTim", "330"},
      {"ChkBoxRSTV", "1"},
  };
  // Each value is set as the operator would set it, and the field must then hold exactly that
  // string; for example, "$10" in GainEdit stays "$10".
  for (const auto& [name, value] : edits) {
    OperatorSet(rig.Find<QWidget>(name), value);
    EXPECT_EQ(FieldOf(page(), *FindPageControl(name)), value) << name;
  }

  ChipSettingPage back;
  back.GainEdit = "0x100";  // longer than the edit takes from typing, shown whole
  back.SpinEditVddTim = 2550;  // beyond the spin edit: shown and kept at its maximum
  back.ComBoxRxCLK = 9;
  page() = back;
  // Timer1Timer is the entry into the core after which the struct's values are pushed back onto
  // the widgets.
  rig.window->Timer1Timer();
  // The spin edit clamps 2550 to its maximum of 2000 and writes that back, so the expected values
  // use 2000.
  back.SpinEditVddTim = 2000;
  for (const PageControl& c : PageControls())
    EXPECT_EQ(ValueOf(rig.Find<QWidget>(std::string(c.name).c_str())), FieldOf(back, c)) << c.name;
  EXPECT_EQ(page().SpinEditVddTim, 2000);
  EXPECT_EQ(rig.Find<QLineEdit>("GainEdit")->text(), QStringLiteral("0x100"));
}

TEST_F(ChipSettingPageTest, TypingStopsAtTheEditLength) {
  // GainEdit is enabled only once CheckBoxSN is ticked, so the box is ticked first.
  OperatorSet(rig.Find<QWidget>("CheckBoxSN"), "1");
  OperatorSet(rig.Find<QWidget>("GainEdit"), "0x1234");
  // The edit takes four characters, so typing "0x1234" leaves "0x12".
  EXPECT_EQ(page().GainEdit, "0x12");
}

TEST_F(ChipSettingPageTest, ChecksEnableTheirControlsAndTheClockMovesTheCpu) {
  OperatorSet(rig.Find<QWidget>("CheckBoxSN"), "1");
  OperatorSet(rig.Find<QWidget>("CheckBoxCtrl"), "1");
  for (const char* enabled : {"SNEdit", "GainEdit", "AddrEdit", "OnLineSN_Chk", "SpinEditNum"})
    EXPECT_TRUE(rig.Find<QWidget>(enabled)->isEnabled()) << enabled;
  OperatorSet(rig.Find<QWidget>("ComBoxRxCLK"), "9");  // "  32 MHz"
  // Choosing a clock also moves the CPU combo to the matching speed.
  EXPECT_EQ(rig.Find<QComboBox>("ComBoxCPU")->currentText(), QStringLiteral("80MHz"));
  OperatorSet(rig.Find<QWidget>("ComBoxRxCLK"), "3");  // "  10 Mhz"
  EXPECT_EQ(rig.Find<QComboBox>("ComBoxCPU")->currentText(), QStringLiteral("100MHZ"));
}

// The family set-up: what each kind of chip shows, hides and locks.
struct FamilyCase {
  const char* part;
  std::vector<const char*> shown;
  std::vector<const char*> hidden;
  bool voltageLocked;
  int voltage;
  std::vector<std::string> interfaces;
  int interface;
  const char* extPageCaption;
};

// Lets gtest name a failing case by its part number.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.part; }

class FamilySetup : public ChipSettingPageTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilySetup, ShowsHidesAndLocksByFamily) {
  const FamilyCase& c = GetParam();
  rig.SelectChip(c.part);
  EXPECT_EQ(rig.Find<QLineEdit>("MCUNameEdit")->text(), QString::fromLatin1(c.part));
  for (const char* name : c.shown) EXPECT_TRUE(rig.Shown(name)) << name;
  for (const char* name : c.hidden) EXPECT_FALSE(rig.Shown(name)) << name;
  EXPECT_EQ(rig.Find<QWidget>("GroupBoxVol")->isEnabled(), !c.voltageLocked);
  EXPECT_EQ(rig.Find<RadioGroup>("GroupBoxVol")->ItemIndex(), c.voltage);
  EXPECT_EQ(ItemsOf("RadioGroupPIF"), c.interfaces);
  EXPECT_EQ(rig.Find<RadioGroup>("RadioGroupPIF")->ItemIndex(), c.interface);
  auto* pages = rig.Find<QTabWidget>("ViewPage");
  // The tab's title is looked up through TabSheetEF's index in ViewPage.
  EXPECT_EQ(pages->tabText(pages->indexOf(rig.Find<QWidget>("TabSheetEF"))), QString::fromLatin1(c.extPageCaption));
}

const std::vector<std::string> kRh850Interfaces = {"UART 2-Wire", "UART 1-Wire", "CSI 3-Wire"};
const std::vector<std::string> kRaInterfaces = {"UART 2-Wires", "SWD 2-Wires "};

// Instance names are the first nine characters of the part, for example "R7FA2E1A93CFM" gives
// "R7FA2E1A9"; the four names differ.
INSTANTIATE_TEST_SUITE_P(
    Chips, FamilySetup,
    ::testing::Values(
        FamilyCase{"R7F7016233xxx",
                   {"ButtonCfg", "ChkBoxEePg", "ChkBoxEpEr", "ChkBoxDFxSKP", "RadioGrpDFB", "ChkBoxErsExF",
                    "ChkBoxPrgExF", "LabelRxClk", "ComBoxRxCLK", "ComBoxCPU", "TDataFlash", "TabSheetEF",
                    "WriteConfigOptionData1", "LoadBootFlash1", "LoadDataFlash1", "ReadDataFlash1", "DynatiCodePrg"},
                   {"PanelRAxDLP", "LoadOptionDataFile1", "SaveOptionDatatoFile1", "SpdBtnWrCfg"},
                   false, 1, kRh850Interfaces, 0, "Ext. Data"},
        FamilyCase{"R7FA2E1A93CFM",
                   {"ButtonCfg", "ChkBoxErsCFG", "TDataFlash", "TabSheetEF", "LoadOptionDataFile1", "DynatiCodePrg"},
                   {"LabelRxClk", "ComBoxRxCLK", "ComBoxCPU", "ChkBoxDFxSKP", "ChkBoxErsExF", "LoadBootFlash1",
                    "SavBootFlash1", "PanelRAxDLP"},
                   false, 1, kRaInterfaces, 1, "Option Data"},
        FamilyCase{"R7FA6M4AF3CFB",
                   {"ButtonCfg", "TabSheetEF", "TDataFlash", "DynatiCodePrg"},
                   {"PanelRAxDLP", "ComBoxRxCLK"},
                   false, 1, kRaInterfaces, 1, "Option Data"},
        FamilyCase{"R7F701370xxxx",
                   {"ButtonCfg", "TabSheetEF", "TDataFlash", "ComBoxRxCLK", "DynatiCodePrg"},
                   {"PanelRAxDLP"},
                   true, 0, kRh850Interfaces, 0, "Ext. Data"}),
    [](const auto& info) { return std::string(info.param.part).substr(0, 9); });

TEST_F(ChipSettingPageTest, InterfaceChoiceFollowsTheFamily) {
  rig.SelectChip("R7FA6M4AF3CFB");
  // On this part, interface 0 shows PanelRAxDLP and interface 1 hides it again.
  OperatorSet(rig.Find<QWidget>("RadioGroupPIF"), "0");
  EXPECT_TRUE(rig.Shown("PanelRAxDLP"));
  OperatorSet(rig.Find<QWidget>("RadioGroupPIF"), "1");
  EXPECT_FALSE(rig.Shown("PanelRAxDLP"));

  rig.SelectChip("R7F701370xxxx");  // 3.3 V only: "UART 1-Wire" keeps 3.3 V
  OperatorSet(rig.Find<QWidget>("RadioGroupPIF"), "1");
  EXPECT_EQ(page().GroupBoxVol, 0);
  rig.SelectChip("R7F7016233xxx");
  OperatorSet(rig.Find<QWidget>("GroupBoxVol"), "0");
  OperatorSet(rig.Find<QWidget>("RadioGroupPIF"), "1");
  // On R7F7016233xxx, choosing interface 1 moves the voltage from 0 to 1.
  EXPECT_EQ(rig.Find<RadioGroup>("GroupBoxVol")->ItemIndex(), 1);
}

}  // namespace
}  // namespace ravel::gui::testing
