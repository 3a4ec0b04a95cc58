#pragma once
#include <filesystem>
#include <string>

namespace ravel {

enum class ProgramFolderSource : std::uint8_t { Environment, ExecutableFolder, UserFolder };

// What decides the program folder, read once at start.
struct ProgramFolderInputs {
  std::string homeVariable;  // RAVEL300RX_HOME, empty when unset
  std::filesystem::path executableFolder;
  bool executableFolderWritable = false;
  std::string xdgDataHome;  // XDG_DATA_HOME
  std::string userHome;     // HOME
};

struct ProgramFolder {
  std::filesystem::path folder;
  ProgramFolderSource source = ProgramFolderSource::ExecutableFolder;
};

// RAVEL300RX_HOME when set; else the executable's folder when it is writable and not under
// /usr (a build tree, a portable copy); else the per-user folder $XDG_DATA_HOME/ravel300rx.
[[nodiscard]] ProgramFolder ChooseProgramFolder(const ProgramFolderInputs& in);
[[nodiscard]] ProgramFolderInputs ReadProgramFolderInputs();

// The firmware file an installed program ships, beside its share folder.
[[nodiscard]] std::filesystem::path PackagedFirmwareFile(const std::filesystem::path& executableFolder);

struct PreparedProgramFolder {
  ProgramFolder chosen;
  std::string line;   // the first memo line: which folder is in use
  std::string error;  // why the folder could not be made or the firmware not copied
};

// Chooses the folder; a per-user folder is created, and the packaged firmware file is copied
// into it when it is missing there or of an older version.
[[nodiscard]] PreparedProgramFolder PrepareProgramFolder(const ProgramFolderInputs& in);

}  // namespace ravel
