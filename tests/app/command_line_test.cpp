/*
 * Checks how the window's argument list becomes a WindowCommandLine: either a project to open, or
 * a batch run with a project name and an auto-exit flag. Exactly "--open FILE" opens FILE. Any
 * other non-empty list is a batch run whose first argument is the project name. A second argument
 * equal to "off", in ASCII letters of any case, sets AutoExit; arguments after it are ignored.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravel::testing {
namespace {

TEST(WindowCommandLineTest, OpensAProjectOrStartsABatchRun) {
  struct Case {
    std::vector<std::string> args;
    WindowCommandLine expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--open", "a.opj"}, {"a.opj", false, {}, false}},
      {{"--open", "OFF"}, {"OFF", false, {}, false}},
      // Anything but "--open FILE" alone is a batch run, "--open" then being the project's name.
      {{"--open"}, {{}, true, "--open", false}},
      {{"--open", "a.opj", "off"}, {{}, true, "--open", false}},
      {{"a.opj"}, {{}, true, "a.opj", false}},
      {{"a.opj", "off"}, {{}, true, "a.opj", true}},
      {{"a.opj", "oFf"}, {{}, true, "a.opj", true}},
      {{"a.opj", "OFF", "more"}, {{}, true, "a.opj", true}},
      {{"a.opj", "on"}, {{}, true, "a.opj", false}},
      {{"a.opj", "of"}, {{}, true, "a.opj", false}},
      {{"a.opj", "offf"}, {{}, true, "a.opj", false}},
      {{"a.opj", "\xEF\xBC\xAF\xEF\xBC\xA6\xEF\xBC\xA6"}, {{}, true, "a.opj", false}},  // full-width "ＯＦＦ"
      {{"", "off"}, {{}, true, "", true}},
  };
  // The trace prints each argument in brackets so that a failing case shows where empty strings
  // are.
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const WindowCommandLine line = ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.openProject, c.expected.openProject);
    EXPECT_EQ(line.BatchMode, c.expected.BatchMode);
    EXPECT_EQ(line.BatchProject, c.expected.BatchProject);
    EXPECT_EQ(line.AutoExit, c.expected.AutoExit);
  }
}

}  // namespace
}  // namespace ravel::testing
