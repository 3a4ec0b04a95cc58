#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_process.h"
#include "sim_process.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

std::string Text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Units simulated on pseudo terminals in a program folder of their own, with the firmware file.
class RunOverTerminals : public ::testing::Test {
 protected:
  void StartUnits(int count, const std::vector<std::string>& extra = {}) {
    std::filesystem::copy_file(std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR", home / "Ravel300RHX.FWR");
    std::vector<std::string> args = {"--units", std::to_string(count), "--home", home.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<SimProcess>(args);
    ASSERT_TRUE(sim->LinesUntil("ready")) << "the simulator did not start";
  }
  std::string Home() const { return " --home " + home.path().string() + " "; }

  TempFolder home;
  std::unique_ptr<SimProcess> sim;
  const std::string samples = std::string(RAVEL_SOURCE_DIR) + "/samples/";
};

TEST_F(RunOverTerminals, FourUnitsDownloadAProgramItAndReadItBack) {
  StartUnits(4);
  const std::string project = (home / "job.opj").string();
  ASSERT_EQ(Cli("project save --chip R7F7010343xxx " + samples + "demo_f1l.mot " + project).status, 0);
  const std::string json = (home / "run.json").string();
  const CliRun run = Cli("run" + Home() + "--json " + json + " --project " + project + " download auto read-main " +
                      (home / "back.bin").string());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("C4 : Download Success!"), std::string::npos);
  EXPECT_NE(run.out.find("C3 : Programming Success!"), std::string::npos);

  ASSERT_EQ(Cli("load --chip R7F7010343xxx " + samples + "demo_f1l.mot --save-main " + (home / "ref.bin").string()).status,
            0);
  EXPECT_EQ(Text(home / "back.bin"), Text(home / "ref.bin")) << "the chip holds the image";

  const std::string summary = Text(json);
  EXPECT_NE(summary.find("{\"command\": \"download\", \"round\": 1, \"result\": \"pass\""), std::string::npos) << summary;
  for (int unit = 1; unit <= 4; ++unit)
    EXPECT_NE(summary.find("{\"unit\": " + std::to_string(unit) + ", \"port\": \"" + (home / ("unit" + std::to_string(unit))).string() +
                           "\", \"result\": \"pass\", \"message\": \"Programming Success!\""),
              std::string::npos)
        << unit << summary;
  EXPECT_FALSE(std::filesystem::exists(home / "ResDW.Txt")) << "run answers through its status, not the result file";
  EXPECT_TRUE(std::filesystem::is_directory(home / "RXxLogS")) << "the log is written as the window writes it";
}

TEST_F(RunOverTerminals, AUnitUnpluggedInTheMiddleOfAutoFailsAlone) {
  StartUnits(3, {"--fault", "2:hangup=8"});
  const std::string json = (home / "run.json").string();
  const CliRun run = Cli("run" + Home() + "--json " + json + " --chip R7F7010343xxx " + samples + "demo_f1l.mot auto");
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string summary = Text(json);
  EXPECT_NE(summary.find("{\"unit\": 2, \"port\": \"" + (home / "unit2").string() + "\", \"result\": \"fail\""),
            std::string::npos)
      << summary;
  for (const int unit : {1, 3})
    EXPECT_NE(summary.find("{\"unit\": " + std::to_string(unit) + ", \"port\": \"" +
                           (home / ("unit" + std::to_string(unit))).string() + "\", \"result\": \"pass\""),
              std::string::npos)
        << unit << summary;
}

TEST_F(RunOverTerminals, ExitStatusTellsWhatHappened) {
  StartUnits(2);
  const std::string job = " --chip R7F7010343xxx ";
  struct Case {
    const char* what;
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"no command", "run" + Home() + job, 2},
      {"an unknown option", "run --frobnicate" + Home() + job + "blank", 2},
      {"a refused command: no object file", "run" + Home() + job + "program", 1},
      {"a disabled unit is never started", "run" + Home() + "--disable 1,2" + job + "blank", 1},
      {"a blank check of both", "run" + Home() + job + "blank", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cli(c.args).status, c.status) << c.what << "\n" << Cli(c.args).out;

  TempFolder empty;
  std::ofstream(empty / "ConfigSkg.ini") << "[Connection]\r\nTOTDEV=1\r\nDEV1=/nonexistent/tty\r\n";
  EXPECT_EQ(Cli("run --home " + empty.path().string() + " --search-timeout 1" + job + "blank").status, 3);
}

}  // namespace
}  // namespace ravel::testing
