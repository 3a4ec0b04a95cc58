#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_core.h"
#include "app/commands.h"
#include "app/main_data.h"
#include "link/unit_link.h"

namespace ravel {

// The dynamic-code form's controls; the address is kept between openings.
struct DynamicCodeForm {
  std::string EditPSnAdrS = "0x000000";
  bool CheckBox1 = false;  // "更改地址": the address may be edited
  std::string EditPSnCod;
};

inline constexpr std::string_view kEmptyCodeText = "Please Input Valid Data Code!";
inline constexpr std::string_view kOutOfChipText = "Address if Out of Chip, Please Check!";

enum class DynamicCodeOutcome : std::uint8_t {
  Programming,  // written into the image and the program command started units
  NotStarted,   // written, but no unit started: the code stays in the field
  EmptyCode,
  OutOfChip,
  ImageInUse,
};

// The main window's entry to the form: collects the settings (ConversionError from an edit
// that holds no integer) and tells whether the form may open; without a loaded file or a
// chosen chip the operator is told why not.
[[nodiscard]] bool DynatiCodePrgClick(AppCore& app);

// The form's start button (and Enter or Space in it): writes the typed or scanned code into
// the main or data flash image at the address and runs the program command. The code field is
// cleared only when a unit actually started programming it. Raises ConversionError for an
// address that is no integer. `rowsChanged` is told which buffer bytes the code took.
using BytesChanged = std::function<void(ImageArea area, std::size_t first, std::size_t last)>;
DynamicCodeOutcome BitBtnStrClick(AppCore& app, Commands& commands, const UnitLink& link, DynamicCodeForm& form,
                                  const BytesChanged& rowsChanged = {});

}  // namespace ravel
