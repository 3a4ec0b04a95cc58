#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace ravel::testing {

// ravel300rx-sim run as a child process with its standard input and output on pipes.
class SimProcess : public ChildProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args)
      : ChildProcess(std::string(RAVEL_BIN_DIR) + "/ravel300rx-sim", args) {}
};

// A fresh folder under the system's temporary folder, removed at the end.
class NamedTempFolder {
 public:
  explicit NamedTempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~NamedTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ravel::testing
