#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ravel::cli {

// The chip, object files and page settings a command loads, as the window would.
struct JobArgs {
  std::string chip, series, binOffset;
  std::vector<std::string> files;
  std::optional<std::string> area[3];  // data, ext, option
  std::optional<std::string> save[4];  // main, data, ext, option
  std::vector<std::string> settings;   // CONTROL=VALUE
  bool abortOnError = false;
};

// The options' text for usage messages.
extern const char* const kJobArgsUsage;

enum class ParseStatus { Ok, Help, Bad };
// Parses the job options; other arguments are the positional FILE list. With allowSaves false
// the --save-* options are refused.
ParseStatus ParseJobArgs(const std::vector<std::string>& args, JobArgs& out, bool allowSaves, const char* command);

// Selects the chip, loads the files (first load, then load more, then the areas) and applies
// the settings. False as soon as a step is refused or aborted (a message says why).
bool LoadJob(AppCore& app, const JobArgs& job);
// Writes the requested --save-* areas; false when one fails.
bool SaveAreas(AppCore& app, const JobArgs& job);

}  // namespace ravel::cli
