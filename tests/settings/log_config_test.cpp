/*
 * Tests the log settings kept in GenLogX.cfg and the dialog rules built on them. LoadLogConfig
 * reads the file from the application folder into a LogConfig and returns a note naming the file
 * when it exists but is not used. WriteLogConfig writes the lines with CR LF and reports a failure
 * with a message naming the file. The dialog functions take a LogConfig and return which controls
 * are enabled or, for OKClick, the message that blocks closing.
 */
#include "settings/log_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "file_size_limit.h"
#include "temp_folder.h"

namespace ravel {

// gtest prints failing values with these functions, so a mismatch shows every field.
void PrintTo(const LogConfig& c, std::ostream* os) {
  *os << "{" << c.CheckBoxLog << ", " << c.RadioGrpCreat << ", " << c.RadioGrpMod << ", \"" << c.EditLogName << "\"}";
}

void PrintTo(const LogDialogEnables& e, std::ostream* os) {
  *os << "{" << e.RadioGrpCreat << ", " << e.RadioGrpMod << ", " << e.SpeedButtonOP << ", " << e.EditLogName << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteFile;

// Builds a LogConfig in field order: logging on, naming choice (0 System, 1 Customer), name mode
// and file name.
LogConfig Config(bool log, int creat, int mod, std::string name) { return {log, creat, mod, std::move(name)}; }

const LogConfig kDefaults{};

TEST(LogConfig, DefaultsAreLogOnWithAProgramNamedFile) { EXPECT_EQ(kDefaults, Config(true, 0, 0, "RarORe2021.log")); }

TEST(LoadLogConfig, ReadsTheFileAsTheDialogWroteIt) {
  struct Case {
    const char* name;
    std::string text;
    LogConfig expected;
    bool ignored;  // the file was there but not used: a note for the memo
  };
  // The first line must be exactly [ConfigLog]. After it, EnLog/DnLog set logging, System/Customer
  // set the naming choice, CusDef0..2 set the mode, and SpcFile= takes everything after the first
  // equals sign. Only whole lines with exact case match, a later line overrides an earlier one,
  // and reading stops at [EndCfg].
  const Case cases[] = {
      {"the six lines of an appended operator file, CR LF",
       "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=D:\\Logs\\line 3.log\r\n[EndCfg]\r\n",
       Config(true, 1, 2, "D:\\Logs\\line 3.log"), false},
      {"the four lines of a program-named file, LF", "[ConfigLog]\nDnLog\nSystem\n[EndCfg]\n",
       Config(false, 0, 0, "RarORe2021.log"), false},
      {"SpcFile= with nothing after it gives an empty name",
       "[ConfigLog]\r\nCustomer\r\nCusDef1\r\nSpcFile=\r\n[EndCfg]\r\n", Config(true, 1, 1, ""), false},
      {"no line end after the last line", "[ConfigLog]\nCustomer\nSpcFile=/var/log/日志.log",
       Config(true, 1, 0, "/var/log/日志.log"), false},
      {"matches are whole-line and case-sensitive",
       "[ConfigLog]\nDnLog\nenlog\nEnLog \ncustomer\nCusDef3\nCusDef1x\n spcFile=x\n[EndCfg]\n",
       Config(false, 0, 0, "RarORe2021.log"), false},
      {"later lines win", "[ConfigLog]\nDnLog\nCustomer\nEnLog\nSystem\nCusDef1\nCusDef0\nSpcFile=a\nSpcFile=b==c\n",
       Config(true, 0, 0, "b==c"), false},
      {"nothing after [EndCfg] counts", "[ConfigLog]\nSystem\n[EndCfg]\nDnLog\nCustomer\n",
       Config(true, 0, 0, "RarORe2021.log"), false},
      {"a first line that is not exactly [ConfigLog]", "[configlog]\nDnLog\nCustomer\n[EndCfg]\n", kDefaults, true},
      {"a blank first line", "\n[ConfigLog]\nDnLog\n[EndCfg]\n", kDefaults, true},
      {"a byte order mark before [ConfigLog]", "\xEF\xBB\xBF[ConfigLog]\nDnLog\n[EndCfg]\n", kDefaults, true},
      {"an empty file", "", kDefaults, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder app;
    WriteFile(app / "GenLogX.cfg", c.text);
    LogConfig config;
    // The note appears when the file exists but its first line is not exactly [ConfigLog],
    // including a blank line, a byte order mark or an empty file.
    const auto note = LoadLogConfig(app.path(), config);
    EXPECT_EQ(config, c.expected);
    EXPECT_EQ(note.has_value(), c.ignored) << note.value_or("");
    if (note) {
      EXPECT_NE(note->find("GenLogX.cfg"), std::string::npos) << *note;
    }
  }
}

TEST(LoadLogConfig, AMissingFileOrAFolderInItsPlaceKeepsTheSettings) {
  TempFolder app;
  const LogConfig before = Config(false, 1, 2, "mine.log");
  LogConfig config = before;
  // A missing file is no error: there is no note, and the settings stay as given.
  EXPECT_EQ(LoadLogConfig(app.path(), config), std::nullopt);
  EXPECT_EQ(config, before);

  // A folder with the file's name cannot be read, so a note names it and the settings stay.
  fs::create_directory(app / "GenLogX.cfg");
  const auto note = LoadLogConfig(app.path(), config);
  ASSERT_TRUE(note.has_value());
  EXPECT_NE(note->find("GenLogX.cfg"), std::string::npos) << *note;
  EXPECT_EQ(config, before);
}

TEST(WriteLogConfig, WritesTheDialogsLinesWithCrLfAndReadsThemBack) {
  struct Case {
    LogConfig config;
    std::string text;
  };
  // Customer writes its CusDef and SpcFile lines, even with an empty name; System writes neither.
  const Case cases[] = {
      {Config(true, 1, 2, "RarORe2021.log"),
       "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=RarORe2021.log\r\n[EndCfg]\r\n"},
      {Config(true, 0, 0, "RarORe2021.log"), "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n"},
      {Config(false, 1, 0, "/home/op/产线.log"),
       "[ConfigLog]\r\nDnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=/home/op/产线.log\r\n[EndCfg]\r\n"},
      {Config(true, 1, 1, ""), "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef1\r\nSpcFile=\r\n[EndCfg]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder app;
    const auto saved = WriteLogConfig(app.path(), c.config);
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(ReadText(app / "GenLogX.cfg"), c.text);
    LogConfig read;
    // The reload gives back the same config with no note, since the file begins with [ConfigLog].
    EXPECT_EQ(LoadLogConfig(app.path(), read), std::nullopt);
    EXPECT_EQ(read, c.config);
  }
}

TEST(WriteLogConfig, ASystemChoiceDoesNotStoreTheName) {
  TempFolder app;
  // With System chosen, mode 2 and the name are not written, so the reload shows defaults for
  // both.
  ASSERT_TRUE(WriteLogConfig(app.path(), Config(true, 0, 2, "kept-only-in-the-dialog.log")).ok);
  LogConfig read;
  EXPECT_EQ(LoadLogConfig(app.path(), read), std::nullopt);
  EXPECT_EQ(read, kDefaults);
}

TEST(WriteLogConfig, AFailedSaveIsReportedAndKeepsWhatWasThere) {
  TempFolder app;
  fs::create_directory(app / "GenLogX.cfg");
  // Writing where a folder stands fails with a message naming the file and leaves the folder in
  // place.
  const auto intoFolder = WriteLogConfig(app.path(), kDefaults);
  EXPECT_FALSE(intoFolder.ok);
  EXPECT_NE(intoFolder.message.find("GenLogX.cfg"), std::string::npos) << intoFolder.message;
  EXPECT_TRUE(fs::is_directory(app / "GenLogX.cfg"));

  TempFolder other;
  const std::string old = "[ConfigLog]\r\nDnLog\r\nSystem\r\n[EndCfg]\r\n";
  WriteFile(other / "GenLogX.cfg", old);
  {
    // FileSizeLimit(8) lets only eight bytes be written, so the save fails part way; the old text
    // must still be in the file afterwards.
    FileSizeLimit limit(8);
    const auto cut = WriteLogConfig(other.path(), Config(true, 1, 2, "x.log"));
    EXPECT_FALSE(cut.ok);
    EXPECT_NE(cut.message.find("GenLogX.cfg"), std::string::npos) << cut.message;
  }
  EXPECT_EQ(ReadText(other / "GenLogX.cfg"), old);
}

TEST(LogDialog, ControlsFollowTheCheckBoxAndTheNamingChoice) {
  struct Case {
    bool log;
    int creat;
    LogDialogEnables enables;
  } cases[] = {
      {true, 0, {true, false, false, false}},
      {true, 1, {true, true, true, true}},
      {false, 0, {false, false, false, false}},
      {false, 1, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "log " << c.log << " creat " << c.creat);
    EXPECT_EQ(CheckBoxLogClick(Config(c.log, c.creat, 2, "a.log")), c.enables);
    LogConfig config = Config(c.log, c.creat, 2, "a.log");
    // RadioGrpCreatClick also resets RadioGrpMod to 0 and keeps the other fields.
    EXPECT_EQ(RadioGrpCreatClick(config), c.enables);
    EXPECT_EQ(config, Config(c.log, c.creat, 0, "a.log"));
  }
}

TEST(LogDialog, OkNeedsANameForAnOperatorNamedFile) {
  // OK is refused with logging on, Customer chosen and an empty name; with logging off even a
  // blank name passes.
  EXPECT_EQ(OKClick(Config(true, 1, 0, "")), std::optional<std::string_view>("请输入有效的Log文件名称！"));
  EXPECT_EQ(OKClick(Config(true, 1, 2, "a.log")), std::nullopt);
  EXPECT_EQ(OKClick(Config(true, 0, 0, "")), std::nullopt);
  EXPECT_EQ(OKClick(Config(false, 1, 0, " ")), std::nullopt);
}

}  // namespace
}  // namespace ravel
