#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gang_programmer.h"
#include "base/dispatcher.h"
#include "line/journal.h"
#include "line/line_config.h"
#include "line/line_station.h"

namespace ravel {

// What `run` (or a test) chooses over RavelLine.ini.
struct LineChoices {
  // "on", "off" or a folder, a relative one taken from the working folder.
  std::optional<std::string> journal;
  std::optional<BrokerAddress> broker;
  std::size_t maxQueued = kMaxQueuedRecords;
};

// What a production line adds around the engine: the line configuration (RavelLine.ini), the
// result journal, which gets a record for every unit result that ends an operation and for
// every chip a stand-alone unit counts OK or NG, and the MQTT station when a broker is
// configured, which publishes the same records and the station's state and takes commands.
// The window and `run` each make one beside their GangProgrammer, whose owner thread
// `owner` runs work on.
class ProductionLine {
 public:
  ProductionLine(GangProgrammer& gang, Dispatcher& owner, const std::filesystem::path& appDir,
                 const LineChoices& choices = {});
  ~ProductionLine();
  ProductionLine(const ProductionLine&) = delete;
  ProductionLine& operator=(const ProductionLine&) = delete;

  [[nodiscard]] const LineConfig& config() const { return config_; }
  // For the memo at start-up: the journal and MQTT choices, and why RavelLine.ini was not used
  // if so.
  [[nodiscard]] std::vector<std::string> StartupLines() const;
  // The station, when a broker is configured.
  [[nodiscard]] LineStation* station();

 private:
  struct Outlets {
    std::unique_ptr<Journal> journal;
    std::unique_ptr<LineStation> station;
  };

  LineConfig config_;
  std::optional<std::string> note_;
  std::shared_ptr<Outlets> outlets_ = std::make_shared<Outlets>();
};

}  // namespace ravel
