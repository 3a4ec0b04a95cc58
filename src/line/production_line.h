#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine.h"
#include "line/line_config.h"

namespace ravel {

// What a production line adds around the engine: the line configuration (RavelLine.ini) and the
// result journal, which gets a record for every unit result that ends an operation and for
// every chip a stand-alone unit counts OK or NG. The window and `run` each make one beside
// their GangProgrammer; what the engine delivers to it stays valid as long as the engine does.
class ProductionLine {
 public:
  // journalChoice, when given, overrides the file's ("on", "off" or a folder, a relative one
  // taken from the working folder).
  ProductionLine(Engine& engine, const std::filesystem::path& appDir,
                 const std::optional<std::string>& journalChoice = std::nullopt);

  [[nodiscard]] const LineConfig& config() const { return config_; }
  // For the memo at start-up: the journal choice, and why RavelLine.ini was not used if so.
  [[nodiscard]] std::vector<std::string> StartupLines() const;

 private:
  LineConfig config_;
  std::optional<std::string> note_;
};

}  // namespace ravel
