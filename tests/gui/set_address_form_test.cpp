/*
 * Drives TSetAddressForm through its two modes. In range mode it shows start and end. In the other
 * mode it shows start and a length spin box. The tests check which fields are visible, retype the
 * values and press OK, then read what the dialog hands back. A second test feeds the prompt built
 * by MakeAddressPrompt a text that does not parse, and checks that the dialog stays open and the
 * caller's values stay unchanged.
 */
#include "gui/set_address_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "form_test_util.h"

namespace ravel::gui {
namespace {

using testing::Child;

// Selects the whole text first, so the typed keys replace it instead of being appended.
void Retype(QLineEdit& edit, const char* text) {
  edit.selectAll();
  QTest::keyClicks(&edit, text);
}

TEST(TSetAddressForm, ShowsTheModesFieldsAndHandsBackTheValues) {
  struct Case {
    const char* what;
    AddressDialogValues shown;
    const char* startText;
    const char* endText;  // nullptr: the end is hidden
    int spinSteps;        // arrow-key steps on the length
    const char* newStart;
    const char* newEnd;
    AddressDialogValues taken;
  };
  // The end accepts a $ prefix as hex ($4FFF gives 0x4FFF), and the start accepts decimal 4096.
  // Two Up steps take the length from 1024 to 1056, so each step adds 16. The value that is hidden
  // in each mode (length 0x30, end 0x77) comes back unchanged.
  const Case cases[] = {
      {"read mode 3: start and end", {true, 0x1230, 0x125F, 0x30}, "0x00001230", "0x0000125F", 0, "0x00004000",
       "$4FFF", {true, 0x4000, 0x4FFF, 0x30}},
      {"read mode 0: start and length", {false, 0x12FF, 0x77, 1024}, "0x000012FF", nullptr, 2, "4096", nullptr,
       {false, 4096, 0x77, 1056}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSetAddressForm form(c.shown);
    form.open();
    auto& start = Child<QLineEdit>(form, "EditAdrS");
    auto& end = Child<QLineEdit>(form, "EditAdrE");
    auto& spin = Child<QSpinBox>(form, "SpinEditRD");
    EXPECT_EQ(start.text(), c.startText);
    const bool rangeMode = c.endText != nullptr;
    EXPECT_EQ(end.isHidden(), !rangeMode);
    EXPECT_EQ(Child<QLabel>(form, "LabelAdrE").isHidden(), !rangeMode);
    EXPECT_EQ(spin.isHidden(), rangeMode);
    EXPECT_EQ(Child<QLabel>(form, "LabelLG").isHidden(), rangeMode);
    if (rangeMode) EXPECT_EQ(end.text(), c.endText);
    if (!rangeMode) EXPECT_EQ(spin.value(), 1024);

    Retype(start, c.newStart);
    if (c.newEnd != nullptr) Retype(end, c.newEnd);
    for (int i = 0; i < c.spinSteps; ++i) QTest::keyClick(&spin, Qt::Key_Up);
    QTest::mouseClick(&Child<QPushButton>(form, "BitBtnOK"), Qt::LeftButton);
    // ASSERT stops the case if OK did not accept, before the values are read.
    ASSERT_EQ(form.result(), QDialog::Accepted);
    const AddressDialogValues& v = form.Values();
    EXPECT_EQ(v.rangeMode, c.taken.rangeMode);
    EXPECT_EQ(v.start, c.taken.start);
    EXPECT_EQ(v.end, c.taken.end);
    EXPECT_EQ(v.length, c.taken.length);
  }
}

TEST(TSetAddressForm, ATextThatIsNoIntegerKeepsTheDialogAndTheValues) {
  AddressDialogValues values{true, 0x100, 0x1FF, 0x100};
  // The prompt shows the dialog; the handler below answers it.
  const AddressPrompt prompt = MakeAddressPrompt(nullptr);
  testing::WhenShown<TSetAddressForm>([](TSetAddressForm& f) {
    Retype(Child<QLineEdit>(f, "EditAdrE"), "0x2G00");
    QTest::mouseClick(&Child<QPushButton>(f, "BitBtnOK"), Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(testing::MessageText(f), "'0x2G00' is not a valid integer value");
    testing::CloseMessages(f);
    QTest::keyClick(&Child<QLineEdit>(f, "EditAdrE"), Qt::Key_Escape);
  });
  // Cancelled with Esc after the error, the prompt returns false and leaves both start and end as
  // they were.
  EXPECT_FALSE(prompt(values));
  EXPECT_EQ(values.start, 0x100u);
  EXPECT_EQ(values.end, 0x1FFu);
}

}  // namespace
}  // namespace ravel::gui
