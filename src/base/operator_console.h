#pragma once
#include <string>
#include <string_view>

#include "base/unit_index.h"

namespace ravel {

enum class GaugeColour { Blue, Red };
enum class MessageKind { Information, Warning, Error };
enum class MessageButtons { Ok, OkAbort };
enum class MessageAnswer { Ok, Abort };

// Everything the operator sees. The window implements it with widgets; tests record it.
class OperatorConsole {
 public:
  virtual ~OperatorConsole() = default;

  // One raw line of InfoMemo, exactly as given (callers add "> ", date and time).
  virtual void AppendMemoLine(std::string_view text) = 0;
  virtual void ClearMemo() = 0;

  virtual void SetGaugeMax(UnitIndex unit, int max) = 0;
  virtual void SetGaugePosition(UnitIndex unit, int position) = 0;
  virtual void SetGaugeColour(UnitIndex unit, GaugeColour colour) = 0;
  virtual void SetGaugeVisible(UnitIndex unit, bool visible) = 0;

  // The one-line caption above the memo.
  virtual void SetInfoPanel(std::string_view text) = 0;
  // Status bar panels 0..2.
  virtual void SetStatusPanel(int panel, std::string_view text) = 0;

  // A modal message box; with OkAbort the answer tells which button was pressed.
  [[nodiscard]] virtual MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text,
                                                     MessageButtons buttons) = 0;
};

}  // namespace ravel
