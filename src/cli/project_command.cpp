/*
 * Runs the "project" subcommand, whose first word picks one of two actions. For "save", the job
 * options and files are parsed as "load" parses them, the job is loaded into a CliSession's
 * AppCore, and the project is written to the last file named. For "show", one project is opened
 * into a fresh session and its job is printed through PrintJob, which uses Range and PrintBlocks
 * for the address ranges and block lists. Both actions return 0 when done, 1 when refused or
 * failed, and 2 for bad usage.
 */
#include <iostream>
#include <string>

#include "app/app_core.h"
#include "app/project.h"
#include "base/edit_integer.h"
#include "base/format.h"
#include "cli/cli_commands.h"
#include "cli/job_loading.h"
#include "cli/cli_session.h"

namespace ravel::cli {
namespace {

void Usage(std::ostream& out) {
  out << "usage: ravel300rx-cli project save --chip PART [options] [FILE...] OUT.OPJ\n"
         "       ravel300rx-cli project show FILE.OPJ\n"
         "save: loads the files as \"load\" does, sets the controls, then saves the project as the\n"
         "window's \"Save as Project File\" does (its memo lines included).\n"
      << kJobArgsUsage
      << "show: opens a project as the window does, prints its memo lines, then the job: chip,\n"
         "object file, ranges, checksums, control bytes and block lists.\n"
         "Exit status: 0 done, 1 refused or failed, 2 bad usage.\n";
}

// The range is printed as start..end in eight hex digits, or as "none" when Exists() reports no
// range.
std::string Range(const AddressRange& r) {
  return r.Exists() ? Format("0x%0.8x..0x%0.8x", r.start, r.end) : std::string("none");
}

template <std::size_t N>
void PrintBlocks(const char* name, const BlockList<N>& list) {
  // Entries are read as start/end pairs; the test i + 1 < count stops before a trailing entry that
  // has no partner, so a count of 5 prints the pairs 0-1 and 2-3.
  std::cout << Format("%-12s %d entries:", name, list.count);
  for (std::size_t i = 0; i + 1 < list.count; i += 2)
    std::cout << Format(" 0x%0.8x-0x%0.8x", list.entries[i], list.entries[i + 1]);
  std::cout << '\n';
}

void PrintJob(const Job& job) {
  const ControlSetting& cs = job.settings;
  const TChipRecord& c = job.chip;
  std::cout << "\nChip:        " << c.ChipName << Format("  (family 0x%0.2x, index %d)\n", cs.ChipFamily, cs.ChipIndex)
            << "Object file: " << job.ObjectFileName << Format("  (CRC-32 0x%0.8x)\n", job.FileChecksum)
            << "Main flash:  " << Range(c.MainRange) << Format("  %d KB, to process %d KB\n", c.MainFlashKB, c.MainKBToProcess)
            << "Data flash:  " << Range(c.DataRange) << '\n'
            << "Ext. flash:  " << Range(c.ExtRange) << '\n'
            << "Option:      " << Range(c.OptionRange) << Format("  %d rows\n", cs.OptionRows)
            << Format("Checksums:   main 0x%0.8x %0.4x/%0.4x, data 0x%0.8x %0.4x/%0.4x, ext 0x%0.8x %0.4x/%0.4x,"
                      " option %0.4x/%0.4x\n",
                      job.mainSums.chip32, job.mainSums.binary16, job.mainSums.orvane16, job.dataSums.chip32,
                      job.dataSums.binary16, job.dataSums.orvane16, job.extSums.chip32, job.extSums.binary16,
                      job.extSums.orvane16, c.OptionSum16, c.OptionCrc16)
            << Format("Controls:    Power %0.2x Interface %0.2x Area %0.2x Protect %0.2x Fill %0.2x Chip %0.2x Option %0.2x\n",
                      cs.PowerCtrl, cs.InterfaceCtrl, cs.AreaCtrl, cs.ProtectCtrl, cs.FillCtrl, cs.ChipCtrl,
                      cs.OptionCtrl)
            << Format("Serial:      SNCtrl %0.2x value 0x%0.8x step %d at 0x%0.8x, count limit %d, on-line %s\n",
                      cs.SNCtrl, cs.SNValue, cs.SNIncrement, cs.SNAddress, cs.CountLimit, cs.OnlineSN ? "yes" : "no");
  PrintBlocks("Main blocks", job.mainBlocks);
  PrintBlocks("Data blocks", job.dataBlocks);
  PrintBlocks("Ext. blocks", job.extBlocks);
}

int Save(const std::vector<std::string>& args) {
  JobArgs job;
  switch (ParseJobArgs(args, job, false, "project save")) {
    case ParseStatus::Help:
      Usage(std::cout);
      return 0;
    case ParseStatus::Bad:
      Usage(std::cerr);
      return 2;
    case ParseStatus::Ok:
      break;
  }
  if (job.files.empty()) {
    std::cerr << "project save: OUT.OPJ is required\n";
    return 2;
  }
  // The last positional word is the output path; popping it leaves only the input files for
  // LoadJob, so "a.mot b.mot out.opj" loads two files and saves to out.opj.
  const std::string out = job.files.back();
  job.files.pop_back();
  CliSession session(job.abortOnError);
  AppCore& app = *session.app;
  if (!LoadJob(app, job)) return 1;
  // Any outcome other than Saved gives status 1, and a ConversionError thrown while saving is
  // reported and also gives 1.
  try {
    return SaveProject(app, out) == ProjectOutcome::Saved ? 0 : 1;
  } catch (const ConversionError& e) {
    std::cerr << "project save: " << e.what() << '\n';
    return 1;
  }
}

int Show(const std::vector<std::string>& args) {
  // Exactly one word is taken, and a word beginning with "--" (rfind at position 0 is a prefix
  // test) counts as an option, so "show --help" gets the usage on standard error with status 2.
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
    Usage(std::cerr);
    return 2;
  }
  CliSession session;
  AppCore& app = *session.app;
  switch (LoadProject(app, args[0], true)) {
    case ProjectOutcome::Loaded:
      PrintJob(app.job);
      return 0;
    case ProjectOutcome::NotFound:
      std::cerr << "project show: \"" << args[0] << "\" does not exist\n";
      return 1;
    // Outcomes other than Loaded and NotFound print nothing here and give status 1.
    default:
      return 1;
  }
}

}  // namespace

int RunProject(const std::vector<std::string>& args) {
  // With no words the usage goes to standard error with status 2; --help or -h sends it to
  // standard output with status 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    Usage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  // The words after the action are handed on, so Save and Show never see the action word itself.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "save") return Save(rest);
  if (args[0] == "show") return Show(rest);
  std::cerr << "project: unknown action \"" << args[0] << "\"\n";
  Usage(std::cerr);
  return 2;
}

}  // namespace ravel::cli
