/*
 * Builds a memo line from "> ", the clock's date and time, and the text, reading the date and time
 * in two separate calls.
 */
#include "base/message_line.h"

#include <string>

namespace ravel {

void ShowMessageLine(OperatorConsole& console, const Clock& clock, std::string_view text) {
  std::string line = "> ";
  line += clock.ShortDate();
  line += ' ';
  line += clock.LongTime();
  line += ' ';
  line += text;
  console.AppendMemoLine(line);
}

}  // namespace ravel
