// The log configuration file GenLogX.cfg: read over the defaults and over an operator-named set-up;
// what it gives is saved as the dialog saves it and must read back the same; the dialog's
// enabling rules and OK check run on it.
#include "fuzz_support.h"
#include "settings/log_config.h"
#include "settings/log_file.h"

using namespace ravel;

namespace {

const LogConfig kOperatorNamed = {false, 1, 2, "kept.log"};

void RequireInRange(const LogConfig& c) {
  fuzz::Require(c.RadioGrpCreat == 0 || c.RadioGrpCreat == 1, "RadioGrpCreat out of range");
  fuzz::Require(c.RadioGrpMod >= 0 && c.RadioGrpMod <= 2, "RadioGrpMod out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFolder folder("logcfg");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const LogConfig& start : {LogConfig{}, kOperatorNamed}) {
    (void)folder.Write(kLogConfigFileName, text);
    LogConfig config = start;
    const std::optional<std::string> note = LoadLogConfig(folder.path(), config);
    RequireInRange(config);
    // A file refused as a whole keeps every setting.
    if (note) {
      fuzz::Touch(*note);
      fuzz::Require(config == start, "a refused GenLogX.cfg changed the settings");
    }
    fuzz::Require(config.EditLogName.find('\n') == std::string::npos, "a line break in the log name");

    // Saved and read again over the defaults: the same file text, so the same dialog.
    fuzz::Require(WriteLogConfig(folder.path(), config).ok, "GenLogX.cfg could not be saved");
    LogConfig again;
    fuzz::Require(!LoadLogConfig(folder.path(), again).has_value(), "a saved GenLogX.cfg is refused");
    fuzz::Require(LogConfigText(again) == LogConfigText(config), "GenLogX.cfg does not read back as saved");

    const LogDialogEnables enables = CheckBoxLogClick(config);
    fuzz::Require(enables.RadioGrpCreat == config.CheckBoxLog, "RadioGrpCreat enabled against the check box");
    if (const auto refusal = OKClick(config)) fuzz::Touch(*refusal);
    fuzz::Touch(OperatorLogPath(folder.path(), config.EditLogName).native());
    LogConfig clicked = config;
    (void)RadioGrpCreatClick(clicked);
    fuzz::Require(clicked.RadioGrpMod == 0, "RadioGrpMod not back at item 0");
  }
  return 0;
}
