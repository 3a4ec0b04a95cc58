/*
 * Tests the dynamic-code (serial number) form against a windowless GangProgrammer built on fake
 * serial ports. An RA part is chosen and the job is marked as having a file. An empty code is
 * refused with a box for both Enter and Space. A code entered with a connected unit is written
 * into the main flash image and starts that unit, and the field is cleared. Without a unit the
 * code is still written but stays in the field. The address and check box choices persist in the
 * DynamicCodeForm the test owns across openings.
 */
#include "gui/form_psnx_prg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <array>
#include <memory>
#include <string>

#include "base/event_loop.h"
#include "fake_clock.h"
#include "fake_serial_port.h"
#include "form_test_util.h"
#include "job/chip_selection.h"
#include "recording_console.h"
#include "temp_folder.h"

namespace ravel::gui {
namespace {

using testing::Child;

// The program without a window on fake ports, with an RA part chosen and a file "loaded".
class TFormPSNxPrgTest : public ::testing::Test {
 protected:
  TFormPSNxPrgTest() {
    // Each port GangProgrammer asks for is handed over as a unique_ptr. A raw pointer is kept in
    // ports_ at the unit's index, so Connect can open it later. Those pointers live only as long
    // as gang_ does.
    const auto makePort = [this](UnitIndex u) {
      auto port = std::make_unique<ravel::testing::FakeSerialPort>(loop_);
      ports_[u.value()] = port.get();
      return port;
    };
    gang_ = std::make_unique<GangProgrammer>(console_, clock_, makePort, folder_.path());
    Job& job = app().job;
    // FindChipChoice's result is dereferenced, so the part name must be in the chip list.
    BitBtnOKClick(job, *FindChipChoice("R7FA2E1A93CFM"));
    // Both flags are set directly instead of loading a file, so mainFlash keeps whatever contents
    // the job already holds.
    job.ChipSelected = job.FileLoaded = true;
  }
  AppCore& app() { return gang_->engine().app(); }
  // Requires that GangProgrammer has already created the port for `unit`; otherwise ports_[unit]
  // is null. The port is opened first and the channel is then flagged as connected.
  void Connect(std::size_t unit) {
    ports_[unit]->OpenPort();
    gang_->engine().link().channel(UnitIndex(unit)).UnitConnected = true;
  }
  // Copies n bytes of the main flash image starting at index `at`. The caller must keep at + n
  // within mainFlash.
  [[nodiscard]] std::string Image(std::size_t at, std::size_t n) {
    const std::uint8_t* p = app().job.mainFlash.data() + at;
    return {p, p + n};
  }

  EventLoop loop_;
  ravel::testing::RecordingConsole console_;
  ravel::testing::FakeClock clock_;
  ravel::testing::TempFolder folder_;
  std::array<ravel::testing::FakeSerialPort*, kMaxUnits> ports_{};
  // Declared after the loop, console, clock and folder it is built from, so it is destroyed before
  // them.
  std::unique_ptr<GangProgrammer> gang_;
  // Holds the form's field values between openings. The test checks it after the form has taken
  // the operator's address and check box.
  DynamicCodeForm values_;
};

TEST_F(TFormPSNxPrgTest, AnEmptyCodeIsRefusedByEnterAndSpace) {
  TFormPSNxPrg form(*gang_, values_);
  form.open();
  auto& code = Child<QLineEdit>(form, "EditPSnCod");
  EXPECT_EQ(Child<QLineEdit>(form, "EditPSnAdrS").text(), "0x000000");
  // The start address stays disabled until CheckBox1 enables it.
  EXPECT_FALSE(Child<QLineEdit>(form, "EditPSnAdrS").isEnabled());
  QTest::keyClick(&code, Qt::Key_Return);
  // Both keys are pressed while the code is empty, so each must produce its own refusal box.
  QTest::keyClick(&code, Qt::Key_Space);
  ASSERT_EQ(console_.boxes.size(), 2u);
  EXPECT_EQ(console_.boxes[0].text, "Please Input Valid Data Code!");
  EXPECT_EQ(console_.boxes[1].text, "Please Input Valid Data Code!");
  EXPECT_EQ(code.text(), "") << "Space is not typed into the code";
  EXPECT_TRUE(form.isVisible());
}

TEST_F(TFormPSNxPrgTest, AScannersEnterProgramsTheCodeAndKeepsTheFormOpen) {
  Connect(0);
  TFormPSNxPrg form(*gang_, values_);
  form.open();
  auto& code = Child<QLineEdit>(form, "EditPSnCod");
  QTest::keyClicks(&code, "SN-0001");
  QTest::keyClick(&code, Qt::Key_Return);
  EXPECT_TRUE(form.isVisible());
  // The address field was left disabled at "0x000000", so the code lands at the start of the
  // image.
  EXPECT_EQ(Image(0, 7), "SN-0001");
  // UnitBusy shows that programming started on unit 0 right after Enter.
  EXPECT_TRUE(gang_->engine().link().channel(UnitIndex(0)).UnitBusy);
  EXPECT_EQ(code.text(), "") << "ready for the next code";
  EXPECT_TRUE(console_.boxes.empty());
}

TEST_F(TFormPSNxPrgTest, WithoutAUnitTheCodeStaysInItsField) {
  TFormPSNxPrg form(*gang_, values_);
  form.open();
  // Ticking CheckBox1 enables the address field, which is checked on the next line.
  testing::ClickIndicator(Child<QCheckBox>(form, "CheckBox1"));
  auto& address = Child<QLineEdit>(form, "EditPSnAdrS");
  ASSERT_TRUE(address.isEnabled());
  // Selecting all text first makes the typed "0x400" replace the default address.
  address.selectAll();
  QTest::keyClicks(&address, "0x400");
  auto& code = Child<QLineEdit>(form, "EditPSnCod");
  QTest::keyClicks(&code, "LOT7");
  QTest::keyClick(&code, Qt::Key_Enter);
  EXPECT_TRUE(form.isVisible());
  // No unit is connected here, yet the image already holds the code at offset 0x400.
  EXPECT_EQ(Image(0x400, 4), "LOT7");
  EXPECT_EQ(code.text(), "LOT7");
  EXPECT_EQ(values_.EditPSnAdrS, "0x400") << "the address is kept for the next opening";
  EXPECT_TRUE(values_.CheckBox1);
}

}  // namespace
}  // namespace ravel::gui
