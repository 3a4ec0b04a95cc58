/*
 * Parses the job options shared by the commands into JobArgs and replays them on an AppCore the
 * way the window would. ParseJobArgs fills the struct; LoadJob selects the chip, loads the object
 * files, the area files and the CONTROL=VALUE settings, each step running only while the ones
 * before succeeded; SaveAreas then writes the requested areas. The two tables tie each option to
 * an ImageArea, and their positions match JobArgs::area and JobArgs::save.
 */
#include "cli/job_loading.h"

#include <iostream>

#include "app/main_data.h"
#include "cli/cli_commands.h"

namespace ravel::cli {
namespace {

struct AreaOption {
  const char* flag;
  ImageArea area;
};
// Index k here is also the index into JobArgs::area (data, ext, option), and in kSaves into
// JobArgs::save (main, data, ext, option); reordering one without the other mixes up the areas.
constexpr AreaOption kAreaLoads[] = {
    {"--data", ImageArea::DataFlash}, {"--ext", ImageArea::ExtFlash}, {"--option", ImageArea::Option}};
constexpr AreaOption kSaves[] = {{"--save-main", ImageArea::Main},
                                 {"--save-data", ImageArea::DataFlash},
                                 {"--save-ext", ImageArea::ExtFlash},
                                 {"--save-option", ImageArea::Option}};

// Any outcome other than Loaded, an abort for instance, counts as failure and stops the loading.
bool Succeeded(LoadOutcome o) { return o == LoadOutcome::Loaded; }

}  // namespace

const char* const kJobArgsUsage =
    "  --chip PART          the target part (ravel300rx-cli chips lists them)\n"
    "  --series NAME        pick PART from this series' list (a part listed twice)\n"
    "  --bin-offset ADDR    where a main BIN file is placed (default the flash start)\n"
    "  --data/--ext/--option FILE   data flash, ext. flash or option data file\n"
    "  --set CONTROL=VALUE  a Chip Setting control, e.g. ChkBoxCrcEN=0, RadioGroupPIF=2, SNEdit=0x100\n"
    "  --abort-on-error     answer Abort at a line error (default OK: reading goes on)\n";

ParseStatus ParseJobArgs(const std::vector<std::string>& args, JobArgs& out, bool allowSaves, const char* command) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* into = nullptr;
    std::optional<std::string>* optionalInto = nullptr;
    if (a == "--help" || a == "-h") return ParseStatus::Help;
    if (a == "--abort-on-error") {
      out.abortOnError = true;
      continue;
    }
    if (a == "--chip") into = &out.chip;
    if (a == "--series") into = &out.series;
    if (a == "--bin-offset") into = &out.binOffset;
    // --set may be repeated; each one adds its own entry.
    if (a == "--set") into = &out.settings.emplace_back();
    for (std::size_t k = 0; k < std::size(kAreaLoads); ++k)
      if (a == kAreaLoads[k].flag) optionalInto = &out.area[k];
    // With allowSaves false no --save-* flag matches, so it is refused below as an unknown option.
    for (std::size_t k = 0; allowSaves && k < std::size(kSaves); ++k)
      if (a == kSaves[k].flag) optionalInto = &out.save[k];
    if (into == nullptr && optionalInto == nullptr) {
      if (a.rfind("--", 0) == 0) {
        std::cerr << command << ": unknown option " << a << '\n';
        return ParseStatus::Bad;
      }
      out.files.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      std::cerr << command << ": " << a << " needs a value\n";
      return ParseStatus::Bad;
    }
    // The next argument is taken as the value even when it starts with "--".
    if (into) *into = args[++i];
    if (optionalInto) *optionalInto = args[++i];
  }
  // --chip is checked only after the loop, so its place on the line does not matter.
  if (out.chip.empty()) {
    std::cerr << command << ": --chip is required\n";
    return ParseStatus::Bad;
  }
  return ParseStatus::Ok;
}

bool LoadJob(AppCore& app, const JobArgs& job) {
  if (!SelectListedChip(app, job.chip, job.series)) return false;
  // An empty --bin-offset accepts the address the prompt shows; otherwise the given text replaces
  // it.
  const BinOffsetPrompt prompt = [&](const std::string& shown) {
    return job.binOffset.empty() ? shown : job.binOffset;
  };
  // Without files the loading counts as done; the first file is a first load and each further one
  // a load more.
  bool ok = job.files.empty() || Succeeded(FirstLoad(app, job.files.front(), prompt));
  for (std::size_t i = 1; ok && i < job.files.size(); ++i) ok = Succeeded(LoadMore(app, job.files[i], prompt));
  for (std::size_t k = 0; ok && k < std::size(kAreaLoads); ++k)
    if (job.area[k]) ok = Succeeded(LoadAreaFile(app, kAreaLoads[k].area, *job.area[k]));
  for (const std::string& s : job.settings) {
    if (!ok) break;
    // The split is at the first '=', so "SNEdit=0x100" gives control "SNEdit" and value "0x100",
    // and a value may itself contain '='.
    const auto eq = s.find('=');
    const PageControl* control = eq == std::string::npos ? nullptr : FindPageControl(s.substr(0, eq));
    if (control == nullptr || !SetPageControl(app.page, *control, s.substr(eq + 1))) {
      std::cerr << "cannot set \"" << s << "\": unknown control, value out of range or locked for this chip\n";
      ok = false;
    }
  }
  // A control set by name may be "Use CRC Sum": the sums follow it as they follow a click.
  if (ok) FollowCrcChoice(app);
  if (!ok) std::cerr << "stopped; see the messages above\n";
  return ok;
}

bool SaveAreas(AppCore& app, const JobArgs& job) {
  for (std::size_t k = 0; k < std::size(kSaves); ++k) {
    if (!job.save[k]) continue;
    // The option area is written even when the extension is unknown, as BIN; the other areas need
    // .bin, .hex or .mot.
    const auto format = SaveFormatFromExtension(*job.save[k]);
    if (!format && kSaves[k].area != ImageArea::Option) {
      std::cerr << "cannot tell the file format of \"" << *job.save[k] << "\" (use .bin, .hex or .mot)\n";
      return false;
    }
    // Saving stops at the first failure; areas written before it stay written.
    if (SaveArea(app, kSaves[k].area, *job.save[k], format.value_or(SaveFormat::Bin)) != SaveOutcome::Saved) {
      std::cerr << "\"" << *job.save[k] << "\" was not saved\n";
      return false;
    }
  }
  return true;
}

}  // namespace ravel::cli
