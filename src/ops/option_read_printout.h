#pragma once
#include "base/clock.h"
#include "base/operator_console.h"
#include "base/unit_index.h"
#include "job/checksums.h"
#include "job/job.h"

namespace ravel {

// The printout of an option/configuration read reply (the decoded packet; its payload starts
// at byte 8), chosen by ChipFamily: RH850, RA group 1 (0x80..0x87), RA group 2 (0x88..0x9F)
// or the RA6M4 class (0xA0 and above). Headings go through LogUnitLine, the rest straight into
// the memo. Bytes past the end of the reply print as 0.
void PrintOptionReadResult(const Job& job, ByteView reply, UnitIndex unit, OperatorConsole& console,
                           const Clock& clock);

}  // namespace ravel
