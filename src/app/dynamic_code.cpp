/*
 * Puts a typed or scanned code straight into the chip image and programs it. The form's entry
 * check collects the settings and requires a loaded file and a chosen chip. The start button
 * converts the address, refuses an empty code or an image that units are working from, and writes
 * the code into the main flash image or, failing that, the data flash image, but only where it
 * fits whole. It then refreshes checksums and views, reports the changed buffer indices and runs
 * Commands::Program. The field is cleared only if a unit started.
 */
#include "app/dynamic_code.h"

#include <algorithm>

#include "app/main_data.h"
#include "base/edit_integer.h"

namespace ravel {
namespace {

// Where a code of `length` bytes at `address` lands: an area whose start it is at or after
// and before whose end it ends.
bool Fits(std::uint32_t address, std::size_t length, std::uint32_t start, std::uint64_t endExclusive,
          std::size_t capacity) {
  // Worked example: start 0x1000, exclusive end 0x2000, capacity 0x1000, address 0x1FFE, length 4.
  // The offset is 0xFFE and 0xFFE + 4 = 0x1002 exceeds 0x1000, so it does not fit. The offset is
  // 64-bit, so the sums cannot wrap.
  if (address < start || address >= endExclusive) return false;
  const std::uint64_t offset = address - start;
  return offset + length <= endExclusive - start && offset + length <= capacity;
}

}  // namespace

bool DynatiCodePrgClick(AppCore& app) {
  CollectSettings(app);
  // The file is checked before the chip, so only one message shows; an empty string means both are
  // present.
  const std::string_view missing = !app.job.FileLoaded ? kNoFileText : !app.job.ChipSelected ? kNoChipText : "";
  if (missing.empty()) return true;
  (void)app.console.ShowMessageBox(MessageKind::Information, missing, MessageButtons::Ok);
  return false;
}

DynamicCodeOutcome BitBtnStrClick(AppCore& app, Commands& commands, const UnitLink& link, DynamicCodeForm& form,
                                  const BytesChanged& rowsChanged) {
  // Converted before any check, so a bad address raises before any message or change.
  const std::uint32_t address = EditToInt(form.EditPSnAdrS);
  const std::string& code = form.EditPSnCod;
  if (code.empty()) {
    (void)app.console.ShowMessageBox(MessageKind::Information, kEmptyCodeText, MessageButtons::Ok);
    return DynamicCodeOutcome::EmptyCode;
  }
  // The code goes into the image the units program from.
  if (ImageInUse(link)) {
    (void)app.console.ShowMessageBox(MessageKind::Information, kImageInUseText, MessageButtons::Ok);
    return DynamicCodeOutcome::ImageInUse;
  }
  Job& job = app.job;
  const AddressRange main = job.chip.MainRange;
  const AddressRange data = job.chip.DataRange;
  // A code that would run past its area's end is refused whole rather than cut.
  if (main.Exists() && Fits(address, code.size(), main.start, main.end, job.mainFlash.size())) {
    const std::size_t at = address - main.start;
    std::copy(code.begin(), code.end(), job.mainFlash.data() + at);
    ShowMainChecksums(app, main.start, main.end);
    // Indices are inclusive and relative to the buffer; a non-empty code keeps the last one at or
    // after `at`.
    if (rowsChanged) rowsChanged(ImageArea::Main, at, at + code.size() - 1);
  } else if (data.Exists() && Fits(address, code.size(), data.start, std::uint64_t{data.end} + 1, job.dataFlash.size())) {
    const std::size_t at = address - data.start;
    std::copy(code.begin(), code.end(), job.dataFlash.data() + at);
    ShowDataFlashChecksums(app);
    FillDataFlashView(app);
    if (rowsChanged) rowsChanged(ImageArea::DataFlash, at, at + code.size() - 1);
  } else {
    (void)app.console.ShowMessageBox(MessageKind::Information, kOutOfChipText, MessageButtons::Ok);
    return DynamicCodeOutcome::OutOfChip;
  }
  // Program runs its own checks and may refuse; the image already holds the code either way.
  if (!commands.Program().any()) {
    app.console.AppendMemoLine("> The code is in the image but no unit started programming it; it stays in the field.");
    return DynamicCodeOutcome::NotStarted;
  }
  form.EditPSnCod.clear();
  return DynamicCodeOutcome::Programming;
}

}  // namespace ravel
