#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/main_data.h"
#include "base/event_loop.h"
#include "base/system_clock.h"
#include "cli/cli_commands.h"
#include "cli/stdout_console.h"

namespace ravel::cli {
namespace {

constexpr const char* kLoadUsage =
    "usage: ravel300rx-cli load --chip PART [--series NAME] [--bin-offset ADDR] FILE...\n"
    "           [--data FILE] [--ext FILE] [--option FILE]\n"
    "           [--save-main PATH] [--save-data PATH] [--save-ext PATH] [--save-option PATH]\n"
    "           [--abort-on-error]\n"
    "Selects PART, loads the first FILE as a first load and each further FILE as \"load more\",\n"
    "then the area files, printing the memo lines the window prints. Saves use the writer the\n"
    "output's extension names (.bin, .hex, .mot/.s19/.srec); the option area is always BIN.\n"
    "A line error answers OK and reading goes on, unless --abort-on-error is given.\n"
    "--bin-offset places a main BIN file (decimal, 0x or $ hexadecimal; default the flash start).\n"
    "Exit status: 0 all loaded and saved, 1 a file was refused, aborted or not saved, 2 bad usage.\n";

struct LoadArgs {
  std::string chip, series, binOffset;
  std::vector<std::string> files;
  std::optional<std::string> area[3];   // data, ext, option
  std::optional<std::string> save[4];   // main, data, ext, option
  bool abortOnError = false;
};

struct AreaOption {
  const char* flag;
  ImageArea area;
};
constexpr AreaOption kAreaLoads[] = {
    {"--data", ImageArea::DataFlash}, {"--ext", ImageArea::ExtFlash}, {"--option", ImageArea::Option}};
constexpr AreaOption kSaves[] = {{"--save-main", ImageArea::Main},
                                 {"--save-data", ImageArea::DataFlash},
                                 {"--save-ext", ImageArea::ExtFlash},
                                 {"--save-option", ImageArea::Option}};

// Returns false with a message on bad usage; sets help when --help was asked.
bool Parse(const std::vector<std::string>& args, LoadArgs& out, bool& help) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    auto optionalValue = [&](std::optional<std::string>& into) {
      std::string v;
      if (!value(v)) return false;
      into = v;
      return true;
    };
    bool ok = true;
    bool matched = true;
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    } else if (a == "--chip") {
      ok = value(out.chip);
    } else if (a == "--series") {
      ok = value(out.series);
    } else if (a == "--bin-offset") {
      ok = value(out.binOffset);
    } else if (a == "--abort-on-error") {
      out.abortOnError = true;
    } else {
      matched = false;
      for (std::size_t k = 0; k < std::size(kAreaLoads); ++k)
        if (a == kAreaLoads[k].flag) matched = true, ok = optionalValue(out.area[k]);
      for (std::size_t k = 0; k < std::size(kSaves); ++k)
        if (a == kSaves[k].flag) matched = true, ok = optionalValue(out.save[k]);
    }
    if (!ok) {
      std::cerr << "load: " << a << " needs a value\n";
      return false;
    }
    if (!matched) {
      if (a.rfind("--", 0) == 0) {
        std::cerr << "load: unknown option " << a << '\n';
        return false;
      }
      out.files.push_back(a);
    }
  }
  if (out.chip.empty() || out.files.empty()) {
    std::cerr << "load: --chip and at least one FILE are required\n";
    return false;
  }
  return true;
}

bool Succeeded(LoadOutcome o) { return o == LoadOutcome::Loaded; }

}  // namespace

int RunLoad(const std::vector<std::string>& args) {
  LoadArgs opts;
  bool help = false;
  if (!Parse(args, opts, help)) {
    std::cerr << kLoadUsage;
    return 2;
  }
  if (help) {
    std::cout << kLoadUsage;
    return 0;
  }
  EventLoop loop;
  SystemClock clock(loop);
  StdoutConsole console(opts.abortOnError);
  AppCore app(console, clock);
  app.job.ResetToStartup();
  if (!SelectListedChip(app, opts.chip, opts.series)) return 1;

  const BinOffsetPrompt prompt = [&](const std::string& shown) {
    return opts.binOffset.empty() ? shown : opts.binOffset;
  };
  bool ok = Succeeded(FirstLoad(app, opts.files.front(), prompt));
  for (std::size_t i = 1; ok && i < opts.files.size(); ++i) ok = Succeeded(LoadMore(app, opts.files[i], prompt));
  for (std::size_t k = 0; ok && k < std::size(kAreaLoads); ++k)
    if (opts.area[k]) ok = Succeeded(LoadAreaFile(app, kAreaLoads[k].area, *opts.area[k]));

  for (std::size_t k = 0; ok && k < std::size(kSaves); ++k) {
    if (!opts.save[k]) continue;
    const auto format = SaveFormatFromExtension(*opts.save[k]);
    if (!format && kSaves[k].area != ImageArea::Option) {
      std::cerr << "load: cannot tell the file format of \"" << *opts.save[k] << "\" (use .bin, .hex or .mot)\n";
      return 2;
    }
    ok = SaveArea(app, kSaves[k].area, *opts.save[k], format.value_or(SaveFormat::Bin)) == SaveOutcome::Saved;
  }
  if (!ok) std::cerr << "load: stopped; see the messages above\n";
  return ok ? 0 : 1;
}

}  // namespace ravel::cli
