#pragma once
#include <string>
#include <vector>

namespace ravel {
struct AppCore;
}

namespace ravel::cli {

// Selects a listed part as the chip dialog's OK and the chip change do; false (with a message)
// for a name that is not listed.
bool SelectListedChip(AppCore& app, const std::string& part, const std::string& series);

// Each returns the process exit status: 0 success, 1 the work failed, 2 bad usage.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int RunChips(const std::vector<std::string>& args);
int RunChip(const std::vector<std::string>& args);
int RunLoad(const std::vector<std::string>& args);
int RunCrc32(const std::vector<std::string>& args);
int RunProject(const std::vector<std::string>& args);
int RunFirmware(const std::vector<std::string>& args);
int RunRun(const std::vector<std::string>& args);
int RunPorts(const std::vector<std::string>& args);
int RunWatch(const std::vector<std::string>& args);

}  // namespace ravel::cli
