/*
 * Tests how the program picks its working folder and gets it ready. ChooseProgramFolder is a pure
 * function of a ProgramFolderInputs record. The cases show that record's fields as: the home
 * variable, the executable's folder, whether that folder is writable, a data-home path, and the
 * home directory. ReadProgramFolderInputs fills the record from the environment and the running
 * binary. PrepareProgramFolder makes that choice, then for the per-user folder creates it and
 * refreshes its firmware file from the packaged one, reporting the outcome as a text line or an
 * error.
 */
#include "app/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "job/firmware_file.h"
#include "temp_folder.h"

namespace ravel {
namespace {

using testing::TempFolder;

// The rows show the order of choice. A set variable wins even over a writable executable folder.
// With it empty, a writable executable folder is used as it is, but not /usr/bin even when
// writable. Otherwise the folder is the data-home path plus ravel300rx, and an empty or relative
// data-home falls back to home/.local/share/ravel300rx.
TEST(ChooseProgramFolder, Cases) {
  struct Case {
    const char* name;
    ProgramFolderInputs in;
    std::filesystem::path folder;
    ProgramFolderSource source;
  };
  const Case cases[] = {
      {"variable set", {"/srv/station", "/opt/r/bin", true, "/x", "/home/u"}, "/srv/station",
       ProgramFolderSource::Environment},
      {"writable build tree", {"", "/work/build/bin", true, "/x", "/home/u"}, "/work/build/bin",
       ProgramFolderSource::ExecutableFolder},
      {"read-only folder", {"", "/opt/r/bin", false, "/data/u", "/home/u"}, "/data/u/ravel300rx",
       ProgramFolderSource::UserFolder},
      {"/usr even for root", {"", "/usr/bin", true, "", "/root"}, "/root/.local/share/ravel300rx",
       ProgramFolderSource::UserFolder},
      {"relative XDG_DATA_HOME ignored", {"", "/usr/bin", false, "data", "/home/u"},
       "/home/u/.local/share/ravel300rx", ProgramFolderSource::UserFolder},
  };
  // Each expectation streams the row's name, so a failure says which case broke.
  for (const Case& c : cases) {
    const ProgramFolder got = ChooseProgramFolder(c.in);
    EXPECT_EQ(got.folder, c.folder) << c.name;
    EXPECT_EQ(got.source, c.source) << c.name;
  }
}

// The variable is removed right after the read so it cannot leak into other tests in the same
// process.
TEST(ReadProgramFolderInputs, TakesTheEnvironmentAndThisProgramsFolder) {
  ::setenv("RAVEL300RX_HOME", "/tmp/ravel-home", 1);
  const ProgramFolderInputs in = ReadProgramFolderInputs();
  ::unsetenv("RAVEL300RX_HOME");
  EXPECT_EQ(in.homeVariable, "/tmp/ravel-home");
  // This only holds when the test runs from the build output, where the binary named test_app
  // lives.
  EXPECT_TRUE(std::filesystem::exists(in.executableFolder / "test_app"));
  EXPECT_EQ(ChooseProgramFolder(in).folder, std::filesystem::path("/tmp/ravel-home"));
}

// Packs a 2048-byte image of one fill byte under the given version with a fixed seed, so equal
// versions give equal files. An ASSERT in a void helper returns only from the helper, so the
// calling test goes on after a packing failure.
void WriteFirmware(const std::filesystem::path& file, const std::string& version) {
  const std::vector<std::uint8_t> image(2048, 0x5A);
  const FirmwarePackResult packed = PackFirmware(image, {.version = version, .seed = 1, .endAddress = {}});
  ASSERT_TRUE(packed.error.empty()) << packed.error;
  // Parent folders are made first because the per-user folder may not exist yet.
  std::filesystem::create_directories(file.parent_path());
  testing::WriteFile(file, std::string(packed.bytes.begin(), packed.bytes.end()));
}

// A file that is missing or fails to load reads as "none", which matches no version in the cases.
std::string VersionIn(const std::filesystem::path& file) {
  FirmwareState state;
  return LoadFirmwareFile(file, state).ok() ? std::string(state.VersionText()) : "none";
}

// Each case gets a fresh root so no firmware carries over. The package holds V1.05, so the user
// copy is replaced when missing or older and left alone when the same or newer.
TEST(PrepareProgramFolder, TheUserFolderIsMadeAndGetsThePackagedFirmwareWhenMissingOrOlder) {
  struct Case {
    const char* name;
    const char* present;  // version already in the user folder, or nullptr
    const char* expected;
  };
  const Case cases[] = {
      {"missing", nullptr, "V1.05"},
      {"older", "V1.02", "V1.05"},
      {"same", "V1.05", "V1.05"},
      {"newer kept", "V1.10", "V1.10"},
  };
  for (const Case& c : cases) {
    TempFolder root;
    const auto bin = root.path() / "usr" / "bin";
    std::filesystem::create_directories(bin);
    WriteFirmware(PackagedFirmwareFile(bin), "V1.05");
    // The executable folder is marked not writable and the data home is absolute, so the choice is
    // root/data/ravel300rx and the home path "/nowhere" is never used.
    const ProgramFolderInputs in{"", bin, false, (root.path() / "data").string(), "/nowhere"};
    // This must be the same file name PrepareProgramFolder writes into the per-user folder.
    const auto own = root.path() / "data" / "ravel300rx" / "Ravel300RHX.FWR";
    if (c.present != nullptr) WriteFirmware(own, c.present);

    const PreparedProgramFolder got = PrepareProgramFolder(in);
    EXPECT_EQ(got.error, "") << c.name;
    EXPECT_EQ(got.chosen.source, ProgramFolderSource::UserFolder) << c.name;
    EXPECT_EQ(got.line, "Program folder: " + (root.path() / "data" / "ravel300rx").string() + " (the per-user folder)");
    EXPECT_EQ(VersionIn(own), c.expected) << c.name;
  }
}

// A writable executable folder is taken as it is, and nothing is copied into it.
TEST(PrepareProgramFolder, OtherFoldersAreUsedAsTheyAreAndAFolderThatCannotBeMadeIsReported) {
  TempFolder root;
  const ProgramFolderInputs build{"", root.path(), true, "", "/nowhere"};
  const PreparedProgramFolder own = PrepareProgramFolder(build);
  EXPECT_EQ(own.chosen.folder, root.path());
  EXPECT_EQ(own.error, "");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Ravel300RHX.FWR"));

  testing::WriteFile(root.path() / "file", "x");
  // The data home is a regular file, so the ravel300rx folder beneath it cannot be made and the
  // error says so.
  const ProgramFolderInputs blocked{"", "/usr/bin", false, (root.path() / "file").string(), ""};
  const PreparedProgramFolder refused = PrepareProgramFolder(blocked);
  EXPECT_NE(refused.error.find("Cannot create"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace ravel
