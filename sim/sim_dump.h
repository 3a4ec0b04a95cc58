#pragma once
#include <filesystem>

#include "sim/sim_unit.h"

namespace ravel {

// Writes what a unit received in its last download into `folder` (created if missing):
//   job.txt     "valid=1" or "valid=0", then the header fields as name=value lines
//   header.bin  the 3072-byte job header, unmasked
//   main.bin, ext.bin, data.bin  the stored images, as long as the header's area sizes
// Each file is written to a temporary name and renamed. Throws std::runtime_error on failure.
void WriteJobDump(const SimUnit& unit, const std::filesystem::path& folder);

}  // namespace ravel
