/*
 * Runs the built command-line program as a child process through Cli and checks its exit status
 * and combined output. In these tests status 0 is success, 1 a command that could not be carried
 * out, and 2 a usage error. The later tests write temporary input files or use the samples in the
 * source tree. They save projects and show them again, and pack firmware images and show them
 * again, checking the printed job, sums and block lists.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "cli_process.h"
#include "object_file_fixture.h"

namespace ravel {
namespace {

using testing::Cli;
using testing::CliRun;

// Counts line feeds, so a last line without one is not counted.
std::size_t CountLines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(Cli, ListsSeriesAndParts) {
  const CliRun all = Cli("chips");
  EXPECT_EQ(all.status, 0);
  // 22 lines for the full series list, 19 for one series, and status 1 for a series name that is
  // not listed.
  EXPECT_EQ(CountLines(all.out), 22u);
  EXPECT_NE(all.out.find("0xA6   16  RA6E1/E2 Group"), std::string::npos) << all.out;
  const CliRun ra6t = Cli("chips 'RA6T1/T2/T3 Group'");
  EXPECT_EQ(ra6t.status, 0);
  EXPECT_EQ(CountLines(ra6t.out), 19u);
  EXPECT_EQ(Cli("chips 'No Such Group'").status, 1);
}

TEST(Cli, ChipPrintsTheRecordOfAListedPartOnly) {
  // The part's record prints its name, flash sizes, address ranges and supply note.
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
  // The second line is a bad record between two good ones, so the run shows how line errors are
  // handled.
  testing::WriteFile(dir / "app.hex", testing::Lines({testing::HexLine(0, 0, testing::Bytes(16, 1)), ":0400100001020304FF",
                                                      testing::HexLine(0, 0x10, testing::Bytes(16, 2))}));
  const std::string base = "load --chip R7F7016233xxx " + (dir / "app.hex").string();

  // Without --abort-on-error the bad line is reported and skipped. The two good records merge into
  // one block from 0x00 to 0x1F, and the saved main image is the full 1024 × 1024 bytes.
  const CliRun ok = Cli(base + " --save-main " + (dir / "out.bin").string());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("Line 2 Data Error : 4."), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("> Load File Main Flash Block 1 : 0x00000000-0x0000001F."), std::string::npos) << ok.out;
  EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 1024u * 1024u);

  // With --abort-on-error the same load exits with 1 and writes no output file.
  const CliRun aborted = Cli(base + " --abort-on-error --save-main " + (dir / "never.bin").string());
  EXPECT_EQ(aborted.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "never.bin"));

  // app.S28 was never written, and the load is still expected to answer with the format error.
  const CliRun refused = Cli("load --chip R7F7016233xxx " + (dir / "app.S28").string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("File Format Error!"), std::string::npos);
}

TEST(Cli, HelpListsEachCommandOnItsOwnLineWithTheSummariesAligned) {
  const CliRun help = Cli("--help");
  ASSERT_EQ(help.status, 0);
  // Command name -> column where its summary starts.
  std::map<std::string, std::size_t, std::less<>> summaryAt;
  std::istringstream lines(help.out);
  // Only lines that start with two blanks are taken. The first word is the command name, and the
  // summary starts at the first non-blank after it.
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ")) continue;
    const std::size_t nameEnd = line.find(' ', 2);
    if (nameEnd == std::string::npos) continue;
    summaryAt[line.substr(2, nameEnd - 2)] = line.find_first_not_of(' ', nameEnd);
  }
  // Every command's summary must start in the same column as that of chips.
  for (const char* name : {"chips", "chip", "load", "crc32", "project", "firmware", "run", "ports"}) {
    ASSERT_TRUE(summaryAt.contains(name)) << name << " in\n" << help.out;
    EXPECT_EQ(summaryAt[name], summaryAt["chips"]) << name << " in\n" << help.out;
  }
}

TEST(Cli, Crc32AndUsageErrors) {
  testing::TempFolder dir;
  testing::WriteFile(dir / "digits.txt", std::string("123456789"));
  // The nine digits give the standard CRC-32 check value.
  const CliRun crc = Cli("crc32 " + (dir / "digits.txt").string());
  EXPECT_EQ(crc.status, 0);
  EXPECT_EQ(crc.out.substr(0, 10), "0xCBF43926");
  EXPECT_EQ(Cli("crc32 " + (dir / "none").string()).status, 1);
  // No arguments, an unknown command and an option without its value are usage errors, while load
  // --help succeeds.
  EXPECT_EQ(Cli("").status, 2);
  EXPECT_EQ(Cli("frobnicate").status, 2);
  EXPECT_EQ(Cli("load --chip").status, 2);
  EXPECT_EQ(Cli("load --help").status, 0);
}

}  // namespace
}  // namespace ravel

namespace ravel {
namespace {

using testing::Cli;
using testing::CliRun;

TEST(Cli, ProjectSaveThenShowGivesBackTheJob) {
  testing::TempFolder dir;
  const std::string samples = std::string(RAVEL_SOURCE_DIR) + "/samples/";
  // The --set options change page controls by name before saving. Turning the CRC box off here
  // makes the saved sums additive.
  const CliRun save = Cli("project save --chip R7F7010343xxx " + samples + "demo_f1l.mot --set ChkBoxCrcEN=0 "
                          "--set SNEdit=0x55 " + (dir / "demo.opj").string());
  ASSERT_EQ(save.status, 0) << save.out;
  EXPECT_NE(save.out.find("> Control Setting(Hex): 02,36,16,14,"), std::string::npos) << save.out;
  const CliRun show = Cli("project show " + (dir / "demo.opj").string());
  ASSERT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Chip:        R7F7010343xxx"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Object file: demo_f1l.mot"), std::string::npos);
  EXPECT_NE(show.out.find("Main blocks  2 entries: 0x00000000-0x00002FFF"), std::string::npos);
  // The serial value set as 0x55 is shown as eight hex digits.
  EXPECT_NE(show.out.find("value 0x00000055"), std::string::npos);
  EXPECT_NE(show.out.find("> Main Flash Programming Block 1 : 0x00000000 -0x00002FFF"), std::string::npos);

  // "Use CRC Sum" set off after the load: the saved and shown sums are additive, like the
  // interface byte says.
  EXPECT_NE(show.out.find("Interface 14"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("CRC32"), std::string::npos) << show.out;
  const std::string label = "目标芯片ACC32校验和  = 0x";
  const auto shownSum = show.out.find(label);
  ASSERT_NE(shownSum, std::string::npos) << show.out;
  const std::string sum = show.out.substr(shownSum + label.size(), 8);
  // rfind takes the save's last printed sum, which must equal the one the project shows.
  EXPECT_NE(save.out.rfind(label + sum), std::string::npos) << "the save's last sums are the ones shown";
  EXPECT_NE(show.out.find("Checksums:   main 0x" + sum), std::string::npos) << show.out;

  // An area choice set after the load stays as set.
  const CliRun noData = Cli("project save --chip R7F7010343xxx " + samples + "demo_f1l.mot --set ChkBoxEePg=0 " +
                            (dir / "nodata.opj").string());
  ASSERT_EQ(noData.status, 0) << noData.out;
  EXPECT_NE(Cli("project show " + (dir / "nodata.opj").string()).out.find("Area 04 "), std::string::npos);

  // An unknown control name and an unreadable value both fail with status 1, and neither leaves
  // x.opj behind.
  EXPECT_EQ(Cli("project save --chip R7F7010343xxx --set NoSuchBox=1 " + (dir / "x.opj").string()).status, 1);
  EXPECT_EQ(Cli("project save --chip R7F7010343xxx " + samples + "demo_f1l.mot --set SNEdit=zz " +
                (dir / "x.opj").string()).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.opj"));
  EXPECT_EQ(Cli("project show " + (dir / "none.opj").string()).status, 1);
  // A file that is not a project is refused like a missing one.
  EXPECT_EQ(Cli("project show " + samples + "demo_f1l.mot").status, 1);
}

// The high file is loaded first and the low one second. The block table keeps that load order,
// while programming blocks go by address and span 0x100 bytes, so 0x1000-0x100F is programmed as
// 0x1000-0x10FF.
TEST(Cli, ProjectOfALowFileLoadedAfterAHighOneProgramsBoth) {
  testing::TempFolder dir;
  testing::WriteFile(dir / "hi.hex",
                     testing::Lines({testing::HexLine(0, 0x1000, testing::Bytes(16, 1)), ":00000001FF"}));
  testing::WriteFile(dir / "lo.hex",
                     testing::Lines({testing::HexLine(0, 0x0000, testing::Bytes(16, 2)), ":00000001FF"}));
  const CliRun save = Cli("project save --chip R7F7010343xxx " + (dir / "hi.hex").string() + " " +
                          (dir / "lo.hex").string() + " " + (dir / "x.opj").string());
  ASSERT_EQ(save.status, 0) << save.out;
  const CliRun show = Cli("project show " + (dir / "x.opj").string());
  ASSERT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Main blocks  4 entries: 0x00001000-0x0000100F 0x00000000-0x0000000F"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("> Main Flash Programming Block 1 : 0x00000000 -0x000000FF"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("> Main Flash Programming Block 2 : 0x00001000 -0x000010FF"), std::string::npos) << show.out;
}

TEST(Cli, FirmwarePackAndShow) {
  testing::TempFolder dir;
  // The firmware file from the build output must be readable and carry a version.
  const CliRun built = Cli(std::string("firmware show ") + RAVEL_BIN_DIR + "/Ravel300RHX.FWR");
  EXPECT_EQ(built.status, 0) << built.out;
  EXPECT_NE(built.out.find("Version: V"), std::string::npos);
  // An image of 0x1400 bytes (5120) is expected to pack into five blocks.
  testing::WriteFile(dir / "image.bin", testing::Bytes(0x1400, 7));
  const CliRun pack = Cli("firmware pack " + (dir / "image.bin").string() + " V2.10 " + (dir / "u.fwr").string());
  ASSERT_EQ(pack.status, 0) << pack.out;
  const CliRun show = Cli("firmware show " + (dir / "u.fwr").string());
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("Version: V2.10"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Blocks:  5"), std::string::npos) << show.out;
  // A file that is not firmware cannot be shown, and a missing image cannot be packed; both exit
  // with 1.
  EXPECT_EQ(Cli("firmware show " + (dir / "image.bin").string()).status, 1);
  EXPECT_EQ(Cli("firmware pack " + (dir / "none.bin").string() + " V1 " + (dir / "v.fwr").string()).status, 1);
}

}  // namespace
}  // namespace ravel
