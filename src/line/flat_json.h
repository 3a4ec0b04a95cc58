#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravel {

// What the line's messages carry: one JSON object whose members are strings, numbers, true,
// false or null. Nested objects and arrays are refused, which keeps both the parser and a
// broker's payloads small enough to read at a glance.
enum class JsonKind : std::uint8_t { String, Number, Bool, Null };

struct JsonMember {
  std::string name;
  JsonKind kind = JsonKind::Null;
  std::string text;  // a string's decoded UTF-8, a number as written, "true"/"false", "null"

  bool operator==(const JsonMember&) const = default;
};

struct FlatJsonParse {
  std::vector<JsonMember> members;  // in the order written
  std::string error;                // why the text was refused; empty when it was read

  [[nodiscard]] bool ok() const { return error.empty(); }
  [[nodiscard]] const JsonMember* Find(std::string_view name) const;
};

// Longest text taken; a larger payload is refused before it is read.
inline constexpr std::size_t kMaxFlatJsonBytes = 16 * 1024;

// Reads `text` as RFC 8259 has it, strictly: one object with blanks around it and nothing
// else, member names unique, strings of valid UTF-8 without raw control characters, escapes
// (a \u pair for characters beyond the basic plane) decoded to UTF-8, numbers in JSON's own
// form. Any other input gets an error naming what is wrong and where; nothing is read
// outside `text`.
[[nodiscard]] FlatJsonParse ParseFlatJson(std::string_view text);

// `s` as a JSON string with its quotes: quote and backslash escaped, control characters as
// \u00XX; other bytes as they are.
[[nodiscard]] std::string JsonQuote(std::string_view s);

// Builds one flat object member by member.
class FlatJsonWriter {
 public:
  FlatJsonWriter& Add(std::string_view name, std::string_view value);
  FlatJsonWriter& Add(std::string_view name, const char* value) { return Add(name, std::string_view(value)); }
  // A string, or null when there is none.
  FlatJsonWriter& AddOrNull(std::string_view name, const std::optional<std::string>& value);
  FlatJsonWriter& Number(std::string_view name, std::int64_t value);
  FlatJsonWriter& Bool(std::string_view name, bool value);

  [[nodiscard]] std::string Text() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string text_ = "{";
};

}  // namespace ravel
