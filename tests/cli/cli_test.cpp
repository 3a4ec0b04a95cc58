#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "object_file_fixture.h"

namespace ravel {
namespace {

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs the command-line program with its standard error folded into the output.
CliRun Cli(const std::string& args) {
  CliRun r;
  const std::string command = std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

std::size_t CountLines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(Cli, ListsSeriesAndParts) {
  const CliRun all = Cli("chips");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(CountLines(all.out), 22u);
  EXPECT_NE(all.out.find("0xA6   16  RA6E1/E2 Group"), std::string::npos) << all.out;
  const CliRun ra6t = Cli("chips 'RA6T1/T2/T3 Group'");
  EXPECT_EQ(ra6t.status, 0);
  EXPECT_EQ(CountLines(ra6t.out), 19u);
  EXPECT_EQ(Cli("chips 'No Such Group'").status, 1);
}

TEST(Cli, ChipPrintsTheRecordOfAListedPartOnly) {
  const CliRun r = Cli("chip R7FA6M3AH3CFC");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Chip of \"R7FA6M3AH3CFC\" is Selected!"), std::string::npos);
  EXPECT_NE(r.out.find("Main flash:      2048 KB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x40100000..0x4010FFFF"), std::string::npos);
  EXPECT_NE(r.out.find("(3.3 V supply only)"), std::string::npos);
  const CliRun unknown = Cli("chip R7FA9XXXXXXX");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("unknown part"), std::string::npos);
}

TEST(Cli, LoadAnswersLineErrorsAsAskedAndSavesAreas) {
  testing::TempFolder dir;
  testing::WriteFile(dir / "app.hex", testing::Lines({testing::HexLine(0, 0, testing::Bytes(16, 1)), ":0400100001020304FF",
                                                      testing::HexLine(0, 0x10, testing::Bytes(16, 2))}));
  const std::string base = "load --chip R7F7016233xxx " + (dir / "app.hex").string();

  const CliRun ok = Cli(base + " --save-main " + (dir / "out.bin").string());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("Line 2 Data Error : 4."), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("> Load File Main Flash Block 1 : 0x00000000-0x0000001F."), std::string::npos) << ok.out;
  EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 1024u * 1024u);

  const CliRun aborted = Cli(base + " --abort-on-error --save-main " + (dir / "never.bin").string());
  EXPECT_EQ(aborted.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "never.bin"));

  const CliRun refused = Cli("load --chip R7F7016233xxx " + (dir / "app.S28").string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("File Format Error!"), std::string::npos);
}

TEST(Cli, Crc32AndUsageErrors) {
  testing::TempFolder dir;
  testing::WriteFile(dir / "digits.txt", std::string("123456789"));
  const CliRun crc = Cli("crc32 " + (dir / "digits.txt").string());
  EXPECT_EQ(crc.status, 0);
  EXPECT_EQ(crc.out.substr(0, 10), "0xCBF43926");
  EXPECT_EQ(Cli("crc32 " + (dir / "none").string()).status, 1);
  EXPECT_EQ(Cli("").status, 2);
  EXPECT_EQ(Cli("frobnicate").status, 2);
  EXPECT_EQ(Cli("load --chip").status, 2);
  EXPECT_EQ(Cli("load --help").status, 0);
}

}  // namespace
}  // namespace ravel
