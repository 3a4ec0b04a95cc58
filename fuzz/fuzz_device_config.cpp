// The device configuration file: ports per unit and the unit count.
#include "base/edit_integer.h"
#include "fuzz_support.h"
#include "settings/device_config.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file("config");
  DeviceConfig config;
  try {
    ReadDeviceConfigFile(file.Write(std::span(data, size)), config);
  } catch (const ConversionError& e) {
    fuzz::Touch(e.what());
  }
  fuzz::Require(config.UnitCount >= 1 && config.UnitCount <= static_cast<int>(kMaxUnits), "unit count");
  fuzz::Require(config.ComboBoxCOM.Items.size() <= kMaxUnits, "port list longer than the units");
  for (const std::string& port : config.UnitPort) fuzz::Touch(port);
  fuzz::Touch(config.ComboBoxCOM.Text);

  // The port names also exercise the order the enumeration sorts by: it must be a strict weak
  // order, or sorting could run off its range.
  const auto& p = config.UnitPort;
  for (const std::string& a : p) {
    fuzz::Require(!NaturalLess(a, a), "NaturalLess is not irreflexive");
    for (const std::string& b : p) {
      fuzz::Require(!(NaturalLess(a, b) && NaturalLess(b, a)), "NaturalLess is not asymmetric");
      for (const std::string& c : p) {
        if (NaturalLess(a, b) && NaturalLess(b, c)) fuzz::Require(NaturalLess(a, c), "NaturalLess is not transitive");
        const bool abEqual = !NaturalLess(a, b) && !NaturalLess(b, a);
        const bool bcEqual = !NaturalLess(b, c) && !NaturalLess(c, b);
        if (abEqual && bcEqual)
          fuzz::Require(!NaturalLess(a, c) && !NaturalLess(c, a), "NaturalLess equivalence is not transitive");
      }
    }
  }
  return 0;
}
