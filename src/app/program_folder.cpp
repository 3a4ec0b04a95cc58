/*
 * Chooses the folder the program keeps its files in and, for a per-user folder, creates it and
 * copies the packaged firmware file into it. ReadProgramFolderInputs gathers the environment, the
 * executable's folder and whether that folder is writable. ChooseProgramFolder applies the order
 * of preference, and PrepareProgramFolder combines the two and builds the memo line. Failures come
 * back as text in the result rather than stopping the caller.
 */
#include "app/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/file_io.h"
#include "job/firmware_file.h"
#include "link/identification.h"

namespace ravel {
namespace {

// An unset variable gives an empty string, which ChooseProgramFolder treats as unset.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// /usr belongs to the package manager: never written, even when root could.
bool UnderUsr(const std::filesystem::path& folder) {
  // Checks the element after the root: "/usr/bin" gives "usr", and a relative path never matches.
  const auto first = std::next(folder.begin());
  return folder.is_absolute() && first != folder.end() && *first == "usr";
}

std::string_view SourceText(ProgramFolderSource source) {
  switch (source) {
    case ProgramFolderSource::Environment:
      return "RAVEL300RX_HOME";
    case ProgramFolderSource::ExecutableFolder:
      return "the program's own folder";
    case ProgramFolderSource::UserFolder:
      return "the per-user folder";
  }
  return "";
}

// The packaged file goes in when the folder has none, an unreadable one or an older version.
std::string BringFirmwareIn(const std::filesystem::path& packaged, const std::filesystem::path& folder) {
  FirmwareState shipped;
  // An unreadable packaged file means there is nothing to copy, and that is not reported.
  if (!LoadFirmwareFile(packaged, shipped).ok()) return {};
  const std::filesystem::path own = folder / kFirmwareFileName;
  FirmwareState present;
  // A present file whose version is not lower than the shipped one's required version is kept.
  if (LoadFirmwareFile(own, present).ok() && !VersionIsLower(present.VersionText(), shipped.RequiredVersion))
    return {};
  InputFile in;
  std::vector<std::uint8_t> bytes;
  // If the packaged file cannot be opened, bytes stays empty and the copy is reported as failed.
  if (in.Open(packaged)) {
    bytes.resize(static_cast<std::size_t>(in.size()));
    bytes.resize(in.ReadFull(bytes.data(), bytes.size()));
  }
  AtomicFileWriter out(own);
  if (bytes.empty() || !out.Open() || !out.Write(bytes.data(), bytes.size()) || !out.Commit())
    return out.error().empty() ? "Cannot copy " + packaged.string() : out.error();
  return {};
}

}  // namespace

ProgramFolder ChooseProgramFolder(const ProgramFolderInputs& in) {
  // The variable wins even when the folder it names is not writable.
  if (!in.homeVariable.empty()) return {in.homeVariable, ProgramFolderSource::Environment};
  if (in.executableFolderWritable && !UnderUsr(in.executableFolder))
    return {in.executableFolder, ProgramFolderSource::ExecutableFolder};
  std::filesystem::path data(in.xdgDataHome);
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (!data.is_absolute()) data = std::filesystem::path(in.userHome) / ".local" / "share";
  return {data / "ravel300rx", ProgramFolderSource::UserFolder};
}

ProgramFolderInputs ReadProgramFolderInputs() {
  ProgramFolderInputs in;
  in.homeVariable = Env("RAVEL300RX_HOME");
  std::error_code ec;
  // If the link cannot be read, the current directory stands in for the executable's folder.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  in.executableFolder = ec ? std::filesystem::current_path() : exe.parent_path();
  in.executableFolderWritable = ::access(in.executableFolder.c_str(), W_OK) == 0;
  in.xdgDataHome = Env("XDG_DATA_HOME");
  in.userHome = Env("HOME");
  return in;
}

std::filesystem::path PackagedFirmwareFile(const std::filesystem::path& executableFolder) {
  // An executable in /opt/x/bin gives /opt/x/share/ravel300rx/ followed by the firmware file name.
  return executableFolder.parent_path() / "share" / "ravel300rx" / kFirmwareFileName;
}

PreparedProgramFolder PrepareProgramFolder(const ProgramFolderInputs& in) {
  PreparedProgramFolder out;
  out.chosen = ChooseProgramFolder(in);
  out.line = "Program folder: " + out.chosen.folder.string() + " (" + std::string(SourceText(out.chosen.source)) + ")";
  // Only a per-user folder is created and stocked; folders from the other sources are used as they
  // are.
  if (out.chosen.source != ProgramFolderSource::UserFolder) return out;
  std::error_code ec;
  std::filesystem::create_directories(out.chosen.folder, ec);
  if (ec) {
    out.error = "Cannot create " + out.chosen.folder.string() + ": " + ec.message();
    return out;
  }
  out.error = BringFirmwareIn(PackagedFirmwareFile(in.executableFolder), out.chosen.folder);
  return out;
}

}  // namespace ravel
