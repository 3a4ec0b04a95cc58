#pragma once
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class QWidget;

namespace ravel::gui {

// The program's filter lists ("Description|pattern;pattern|..."), in the order their indices
// count from 1.
inline constexpr std::string_view kObjectFileFilter =
    "All Files (*.*)|*.*|All Hex Files (*.Hex)|*.Hex|All Renesas Mot Files (*.MOT)|*.MOT|"
    "All HEX/MOT Files(*.MOT,*.s19,*.HEX,*.srec)|*.HEX;*.MOT;*.S19;*.SREC|"
    "All Motorola Files(*.S19,*.srec)|*.S19;*.S2*;*.SREC|All Binary Files (*.Bin)|*.BIN|"
    "All Object Files (*.Hex,*.Bin,*.SXX)|*.Hex;*.Bin;*.S19;*.S28;*.MOT;*.SREC";
inline constexpr int kObjectFileFilterIndex = 4;
inline constexpr std::string_view kSaveFileFilter =
    "Save as Binary Files(*.BIN)|*.BIN|Save as Hexidecimal Files(*.HEX)|*.HEX|"
    "Save as Motor Record Files(*.MOT)|*.MOT";
inline constexpr std::string_view kProjectFileFilter = "Selkorxx Project Files(*.OPJ)|*.OPJ";

// A filter list in the toolkit's syntax, one entry per pair, each pattern listed as given,
// in lower case and in upper case ("All Files" matches every name).
[[nodiscard]] QStringList QtFilters(std::string_view filterList);

struct FileDialogRequest {
  QString title;
  std::string_view filters;
  int filterIndex = 1;  // counted from 1
  bool save = false;
};

struct FileChoice {
  std::filesystem::path path;
  int filterIndex = 1;  // the filter chosen, counted from 1
};

// Shows an open or save dialog; nothing when cancelled.
using FilePrompt = std::function<std::optional<FileChoice>(const FileDialogRequest&)>;
[[nodiscard]] std::optional<FileChoice> ShowFileDialog(QWidget* owner, const FileDialogRequest& request);

}  // namespace ravel::gui
