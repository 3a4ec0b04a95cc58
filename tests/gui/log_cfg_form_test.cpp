#include "gui/log_cfg_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "form_test_util.h"
#include "gui/form_widgets.h"
#include "temp_folder.h"

namespace ravel::gui {
namespace {

using testing::Child;

using CloseWay = void (*)(TLogCfgForm&);
// The three ways an operator can close the dialog, each given the same form so a test can loop
// over them.
void ClickOk(TLogCfgForm& f) { QTest::mouseClick(&Child<QPushButton>(f, "OK"), Qt::LeftButton); }
// Esc is sent to the name field, so it reaches the dialog as a key press from a control.
void PressEsc(TLogCfgForm& f) { QTest::keyClick(&Child<QLineEdit>(f, "EditLogName"), Qt::Key_Escape); }
// close() stands for closing from the title bar.
void TitleBar(TLogCfgForm& f) { f.close(); }

struct Way {
  const char* what;
  CloseWay close;
};
const Way kWays[] = {{"OK", ClickOk}, {"Esc", PressEsc}, {"title bar", TitleBar}};

// `item` is the position of the button within the named RadioGroup. The click lands on its
// indicator, as an operator's would.
void Choose(TLogCfgForm& f, const char* group, int item) {
  testing::ClickIndicator(*Child<RadioGroup>(f, group).Button(item));
}

TEST(TLogCfgForm, EveryCloseWritesTheChoiceToGenLogXCfg) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    // A fresh folder and LogConfig per close way, so each GenLogX.cfg comes from that way alone.
    ravel::testing::TempFolder app;
    LogConfig config;
    TLogCfgForm form(config, app.path(), "Journal: off");
    form.open();
    auto& name = Child<QLineEdit>(form, "EditLogName");
    // The name field and the mode group start disabled for a default LogConfig.
    EXPECT_FALSE(name.isEnabled());
    EXPECT_FALSE(Child<RadioGroup>(form, "RadioGrpMod").isEnabled());

    // Creation item 1 is the operator-named file, which enables the name field.
    Choose(form, "RadioGrpCreat", 1);
    EXPECT_TRUE(name.isEnabled());
    Choose(form, "RadioGrpMod", 2);
    name.selectAll();
    QTest::keyClicks(&name, "line 3.log");
    way.close(form);
    EXPECT_FALSE(form.isVisible());
    // The file is written on close with CRLF lines. After the section header come the log switch,
    // the creation and mode choices, the name line, and then the end marker.
    EXPECT_EQ(ravel::testing::ReadText(app / "GenLogX.cfg"),
              "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=line 3.log\r\n[EndCfg]\r\n");
    // The same choices are copied back into config: creation item 1, mode item 2 and the typed
    // name.
    EXPECT_EQ(config, (LogConfig{true, 1, 2, "line 3.log"}));
  }
}

TEST(TLogCfgForm, TheNamingChoiceResetsTheModeAndSystemWritesFourLines) {
  ravel::testing::TempFolder app;
  LogConfig config{true, 1, 2, "kept.log"};
  TLogCfgForm form(config, app.path(), "Journal: off");
  form.open();
  EXPECT_TRUE(Child<QRadioButton>(form, "RadioGrpMod_2").isChecked());
  // Switching creation back to item 0 resets the mode to item 0 and disables the name field.
  Choose(form, "RadioGrpCreat", 0);
  EXPECT_TRUE(Child<QRadioButton>(form, "RadioGrpMod_0").isChecked());
  EXPECT_FALSE(Child<QLineEdit>(form, "EditLogName").isEnabled());
  // Unticking the log check box disables the creation group.
  testing::ClickIndicator(Child<QCheckBox>(form, "CheckBoxLog"));
  EXPECT_FALSE(Child<RadioGroup>(form, "RadioGrpCreat").isEnabled());
  // The journal text passed to the constructor is shown unchanged.
  EXPECT_EQ(Child<QLabel>(form, "LabelJournal").text(), QStringLiteral("Journal: off"));
  ClickOk(form);
  // With the log off and creation item 0, the file has only four lines: no mode and no name line.
  EXPECT_EQ(ravel::testing::ReadText(app / "GenLogX.cfg"), "[ConfigLog]\r\nDnLog\r\nSystem\r\n[EndCfg]\r\n");
}

TEST(TLogCfgForm, EveryCloseRefusesAnOperatorNamedFileWithoutAName) {
  ravel::testing::TempFolder app;
  // Starts on creation item 1, the operator-named file, so an empty name must be refused.
  LogConfig config{true, 1, 0, "old.log"};
  TLogCfgForm form(config, app.path(), "Journal: off");
  form.open();
  auto& name = Child<QLineEdit>(form, "EditLogName");
  name.selectAll();
  QTest::keyClick(&name, Qt::Key_Backspace);
  // Every close way is tried in turn on the same dialog. Each is refused with a message box and
  // focus back on the name field.
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    way.close(form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(testing::MessageText(form), "请输入有效的Log文件名称！");
    EXPECT_EQ(form.focusWidget(), &name);
    testing::CloseMessages(form);
  }
  // Refused closes write no file and leave config with the old name.
  EXPECT_FALSE(std::filesystem::exists(app / "GenLogX.cfg"));
  EXPECT_EQ(config.EditLogName, "old.log");

  // The field was emptied, so typing gives exactly "new.log", and the next OK is accepted.
  QTest::keyClicks(&name, "new.log");
  ClickOk(form);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(config.EditLogName, "new.log");
}

}  // namespace
}  // namespace ravel::gui
