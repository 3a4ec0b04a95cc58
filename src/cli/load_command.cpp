/*
 * Runs the load command: parses the job options with the --save-* options allowed, insists on at
 * least one file, then builds a session whose prompts follow --abort-on-error, loads the job and
 * writes the requested areas.
 */
#include <iostream>

#include "app/app_core.h"
#include "cli/cli_commands.h"
#include "cli/job_loading.h"
#include "cli/cli_session.h"

namespace ravel::cli {

int RunLoad(const std::vector<std::string>& args) {
  const auto usage = [](std::ostream& out) {
    out << "usage: ravel300rx-cli load --chip PART [options] FILE...\n"
           "           [--save-main PATH] [--save-data PATH] [--save-ext PATH] [--save-option PATH]\n"
           "Loads the first FILE as a first load and each further FILE as \"load more\", then the\n"
           "area files, printing the memo lines the window prints. Saves use the writer the output's\n"
           "extension names (.bin, .hex, .mot/.s19/.srec); the option area is always BIN.\n"
        << kJobArgsUsage
        << "Exit status: 0 all loaded and saved, 1 a file was refused, aborted or not saved, 2 bad usage.\n";
  };
  JobArgs job;
  switch (ParseJobArgs(args, job, true, "load")) {
    case ParseStatus::Help:
      usage(std::cout);
      return 0;
    case ParseStatus::Bad:
      usage(std::cerr);
      return 2;
    case ParseStatus::Ok:
      break;
  }
  if (job.files.empty()) {
    std::cerr << "load: at least one FILE is required\n";
    usage(std::cerr);
    return 2;
  }
  // abortOnError is passed as the console's answer to prompts, Abort instead of OK.
  CliSession session(job.abortOnError);
  AppCore& app = *session.app;
  // The && stops on a failed load, so nothing is saved from a job that was not fully loaded.
  return LoadJob(app, job) && SaveAreas(app, job) ? 0 : 1;
}

}  // namespace ravel::cli
