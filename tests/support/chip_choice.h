#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/app_core.h"
#include "job/chip_selection.h"
#include "recording_console.h"

namespace ravel::testing {

// The window's device button after the chip dialog closed with OK on a listed part; the memo
// lines of the chip change are dropped.
inline void ChooseChip(AppCore& app, RecordingConsole& console, const std::string& part) {
  const auto choice = FindChipChoice(part);
  ASSERT_TRUE(choice) << part;
  BitBtnOKClick(app.job, *choice);
  ApplyChipSelection(app.job, app.Controls());
  console.memo.clear();
}

}  // namespace ravel::testing
