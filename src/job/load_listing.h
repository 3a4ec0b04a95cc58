#pragma once
#include "base/operator_console.h"
#include "job/job.h"

namespace ravel {

// The listing of the loaded blocks per area, printed after an RH850 main load.
void ListLoadedBlocks(const Job& job, OperatorConsole& console);

}  // namespace ravel
