#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_core.h"

namespace ravel {

enum class ImageArea : std::uint8_t { Main, DataFlash, ExtFlash, Option };
enum class SaveFormat : std::uint8_t { Bin, Hex, Mot };

// The BIN offset dialog: shown with the text of EditOfsAddr, returns the text confirmed with OK,
// or nothing when the operator cancelled it.
using BinOffsetPrompt = std::function<std::optional<std::string>(const std::string& editOfsAddr)>;

// The command line's dialog: confirms what the window would show unchanged.
inline std::optional<std::string> KeepShownOffset(const std::string& shown) { return shown; }

enum class LoadOutcome : std::uint8_t {
  Loaded,
  Aborted,       // the operator stopped at a line error; what was read stays
  NoChip,        // first load without a selected chip
  Refused,       // unsupported extension or unreadable file: the job is as it was
  Cancelled,     // no file chosen
  OffsetCancelled,  // the BIN offset dialog was cancelled: the job is as it was
};

// First load (the toolbar's first-load button): clears the three image buffers and block lists
// and loads `chosen` as the main object file; no file leaves the buffers blank.
LoadOutcome FirstLoad(AppCore& app, const std::optional<std::filesystem::path>& chosen,
                      const BinOffsetPrompt& prompt = KeepShownOffset);
// Load more: adds a file to what is loaded.
LoadOutcome LoadMore(AppCore& app, const std::filesystem::path& file, const BinOffsetPrompt& prompt = KeepShownOffset);
// Reads a main object file by its extension, with the window's memo lines and file CRC-32.
LoadOutcome LoadMainObjectFile(AppCore& app, const std::filesystem::path& file,
                               const BinOffsetPrompt& prompt = KeepShownOffset);
// Data flash, ext. flash or option file.
LoadOutcome LoadAreaFile(AppCore& app, ImageArea area, const std::filesystem::path& file);

// Checksums and the non-visual effects of the three hex views.
void RefreshViews(AppCore& app);
void ShowMainChecksums(AppCore& app, std::uint32_t start, std::uint32_t end);
void RefreshMainAfterRead(AppCore& app);
void ShowDataFlashChecksums(AppCore& app);
void ShowExtFlashChecksums(AppCore& app);
// The three 32-bit sums always match "Use CRC Sum": those computed with the other kind are
// computed again and shown again. Run whenever the box may have changed (a click on it, a
// project load, a control set by name) and before every command.
void FollowCrcChoice(AppCore& app);
// CollectSettings of the page, with the sums brought in line with the CRC choice first.
void CollectSettings(AppCore& app);
void FillMainView(AppCore& app, std::uint32_t start, std::uint32_t end);
void FillDataFlashView(AppCore& app);
void FillExtView(AppCore& app);
void FillOptionView(AppCore& app);
// The option pair (OptionCrc16, OptionSum16): the library's two sums over all 1024 bytes.
void ComputeOptionChecksums(Job& job);

enum class SaveOutcome : std::uint8_t { Saved, NotLoaded, NoArea, Failed };

// Saves an area with the chosen writer (the option area is always saved as BIN). Without a
// loaded file nothing happens; a failed write leaves any old file as it was.
SaveOutcome SaveArea(AppCore& app, ImageArea area, const std::filesystem::path& file, SaveFormat format);

// The writer a file name asks for (.bin, .hex, .mot/.s19/.srec), if any.
[[nodiscard]] std::optional<SaveFormat> SaveFormatFromExtension(const std::filesystem::path& file);

}  // namespace ravel
