#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/gang_programmer.h"
#include "job/chip_selection.h"

namespace ravel {

// The commands a production line gives a station, in the words of `run`: their arguments, the
// check of those arguments before anything runs, and whether the window offers the command for
// the chosen chip at all.
struct LineCommandShape {
  std::string_view name;
  std::array<std::string_view, 2> argNames;  // "" past the last; "file" is a file to save to
  // The complaint about the arguments, or nothing when they are good.
  std::optional<std::string> (*check)(std::span<const std::string> args);
  // False when the window hides or greys out this command for the chosen chip.
  bool (*offered)(const ChipWindowState& window);
  // The window's command for one that takes no arguments; null for the others.
  CommandResult (Commands::*start)() = nullptr;
  // The window's menu text, for a refusal of a command it can hide; empty: the name.
  std::string_view menuText = {};

  [[nodiscard]] std::size_t args() const;
};

// Every command, `run`'s order; nothing for a name that is none.
[[nodiscard]] std::span<const LineCommandShape> LineCommands();
[[nodiscard]] const LineCommandShape* FindLineCommand(std::string_view name);

// The menu text of a command the window does not offer for the chosen chip, for a refusal.
[[nodiscard]] std::string NotOfferedText(const LineCommandShape& shape);

// Starts one of the commands that start units as the window's button or menu item does:
// download, blank, erase, program, verify, auto, the data and ext. flash steps, the option
// steps, read-checksum, the three reads (into the buffers; the caller saves them), read-address,
// read-memory, dynamic-code and upgrade. The arguments were checked. Raises ConversionError
// for an edit of the Chip Setting page the command could not convert.
[[nodiscard]] CommandResult StartLineCommand(GangProgrammer& gang, std::string_view name,
                                             std::span<const std::string> args);

}  // namespace ravel
