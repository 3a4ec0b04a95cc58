#pragma once
#include "base/operator_console.h"
#include "job/job.h"

namespace ravel {

// The configuration data as they stand in the option buffer, laid out by chip family and
// ChipCtrl: RH850, RA variant A or B, or the RA6M4-class register image.
void PrintChipSetting(const Job& job, OperatorConsole& console);

}  // namespace ravel
