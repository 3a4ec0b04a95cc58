/*
 * Maps an engine stage to the word `run` uses for the command that starts with it, by a linear
 * search of a fixed table. A stage missing from the table gets "stage N" with its numeric value,
 * and an Auto result is always named "auto", whatever its first stage.
 */
#include "line/operation_names.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"

namespace ravel {
namespace {

// The operations by the step they start with, in the words of `run`'s commands.
struct OperationName {
  Stage stage;
  std::string_view name;
};
// Each stage appears once, so find_if returns the only match.
constexpr OperationName kOperationNames[] = {
    {Stage::JobHeader, "download"},       {Stage::BlankCheck, "blank"},         {Stage::Erase, "erase"},
    {Stage::ProgramMain, "program"},      {Stage::VerifyMain, "verify"},        {Stage::ProgramData, "data-program"},
    {Stage::VerifyData, "data-verify"},   {Stage::ProgramExt, "ext-program"},   {Stage::VerifyExt, "ext-verify"},
    {Stage::WriteOption, "option-write"}, {Stage::ReadOption, "option-read"},   {Stage::ReadChecksum, "read-checksum"},
    {Stage::ReadMain, "read-main"},       {Stage::ReadData, "read-data"},       {Stage::ReadExt, "read-ext"},
    {Stage::ReadRange, "read-address"},   {Stage::ReadRangeBlocks, "read-memory"}, {Stage::FirmwareUpgrade, "upgrade"},
};

}  // namespace

std::string StageOperationName(Stage stage) {
  const auto* hit = std::find_if(std::begin(kOperationNames), std::end(kOperationNames),
                                 [&](const OperationName& n) { return n.stage == stage; });
  if (hit != std::end(kOperationNames)) return std::string(hit->name);
  return Format("stage %d", static_cast<int>(stage));
}

std::string OperationOf(const UnitResult& r) {
  // The Auto flag is checked first, so its operation field is not looked up.
  if (r.autoProgram) return std::string(kAutoOperation);
  return StageOperationName(r.operation);
}

}  // namespace ravel
