#pragma once
#include <cstdint>
#include <filesystem>

#include "app/app_core.h"
#include "job/project_file.h"

namespace ravel {

enum class ProjectOutcome : std::uint8_t { Loaded, Saved, NotFound, Refused, NoChip, NotLoaded, Failed };

// Opens a project as the window does: restores the job, runs the chip change and the family
// set-up, sets the page from the job, prints the chip settings and, for RH850, the block table.
// A missing file does nothing; a refused file leaves the job as it was.
ProjectOutcome LoadProject(AppCore& app, const std::filesystem::path& file, bool batchMode = false);

// "Save as Project File" after the dialog: needs a chip and a loaded file; prints the chip
// settings, collects the page (a bad edit raises ConversionError) and writes the file.
ProjectOutcome SaveProject(AppCore& app, const std::filesystem::path& file, std::uint8_t foundCount = 0);

}  // namespace ravel
