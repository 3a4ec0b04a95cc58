/*
 * Parses and builds the one-level JSON objects that the line's messages use. ParseFlatJson refuses
 * oversized text, then a Reader walks it once by position. Object reads the members, and Value
 * picks a kind by the first byte. String, Number, Escape and Utf8 advance the shared position and
 * leave a failure message that Object turns into the result error, together with the byte offset.
 * FlatJsonWriter works the other way: it appends quoted names and values, and Text closes the
 * object.
 */
#include "line/flat_json.h"

#include <algorithm>

#include "base/format.h"

namespace ravel {
namespace {

// One pass over the text; every read checks the end first.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  FlatJsonParse Object() {
    FlatJsonParse out;
    SkipBlanks();
    if (!Take('{')) return Fail(out, "a JSON object must start with {");
    SkipBlanks();
    // An empty object {} skips the member loop.
    if (!Take('}')) {
      for (;;) {
        SkipBlanks();
        JsonMember m;
        if (Peek() != '"') return Fail(out, "a member name in quotes is expected");
        if (!String(m.name)) return Fail(out, error_);
        if (std::any_of(out.members.begin(), out.members.end(), [&](const JsonMember& o) { return o.name == m.name; }))
          return Fail(out, "the member \"" + m.name + "\" is given twice");
        SkipBlanks();
        if (!Take(':')) return Fail(out, "a : is expected after a member name");
        SkipBlanks();
        if (!Value(m)) return Fail(out, error_);
        out.members.push_back(std::move(m));
        SkipBlanks();
        if (Take(',')) continue;
        if (Take('}')) break;
        return Fail(out, "a , or } is expected after a value");
      }
    }
    SkipBlanks();
    // Anything but blanks after the closing brace, even a second object, refuses the whole text.
    if (at_ != text_.size()) return Fail(out, "nothing may follow the object");
    return out;
  }

 private:
  FlatJsonParse Fail(FlatJsonParse& out, const std::string& why) {
    // A refused text yields no members, only the error and the position where reading stopped.
    out.members.clear();
    out.error = Format("%s (at byte %d)", why, static_cast<int>(at_));
    return out;
  }

  // -1 marks the end; bytes come back as 0..255, so UTF-8 lead bytes compare above 0x7F.
  [[nodiscard]] int Peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
  bool Take(char c) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++at_;
  }
  bool Error(const char* why) {
    error_ = why;
    return false;
  }

  bool Value(JsonMember& m) {
    const int c = Peek();
    if (c == '"') {
      m.kind = JsonKind::String;
      return String(m.text);
    }
    if (c == '{' || c == '[') return Error("nested objects and arrays are not taken");
    // Literals match by prefix: "trueX" takes true here and then fails at X, where a , or } is
    // expected.
    for (const char* word : {"true", "false", "null"}) {
      const std::string_view w(word);
      if (text_.substr(at_, w.size()) == w) {
        at_ += w.size();
        m.kind = w == "null" ? JsonKind::Null : JsonKind::Bool;
        m.text = w;
        return true;
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      m.kind = JsonKind::Number;
      return Number(m.text);
    }
    return Error("a string, a number, true, false or null is expected");
  }

  bool Digits() {
    const std::size_t from = at_;
    while (Peek() >= '0' && Peek() <= '9') ++at_;
    return at_ > from;
  }

  bool Number(std::string& out) {
    const std::size_t from = at_;
    (void)Take('-');
    // A leading 0 stands alone, so 0.5 and -0 pass while 012 is refused; "1." and "1e" fail for
    // want of digits.
    if (Take('0')) {
      if (Peek() >= '0' && Peek() <= '9') return Error("a number may not start with 0");
    } else if (!Digits()) {
      return Error("a digit is expected");
    }
    if (Take('.') && !Digits()) return Error("a digit is expected after the point");
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (!Take('+')) (void)Take('-');
      if (!Digits()) return Error("a digit is expected in the exponent");
    }
    // The number keeps its written form, such as -1.5e+3, and is not converted.
    out = text_.substr(from, at_ - from);
    return true;
  }

  // Four hex digits of a \u escape.
  bool Hex4(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = Peek();
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return Error("four hex digits are expected after \\u");
      v = v << 4 | static_cast<std::uint32_t>(d);
      ++at_;
    }
    return true;
  }

  static void PutUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool Escape(std::string& out) {
    const int c = Peek();
    ++at_;
    // At the end of the text Peek gives -1, which falls to the default case.
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return Error("an unknown escape");
    }
    std::uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Error("a low surrogate without its high one");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
        return Error("a high surrogate without its low one");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    PutUtf8(out, cp);
    return true;
  }

  // One UTF-8 character of two to four bytes, checked as RFC 3629 has it (no overlong forms,
  // no surrogates, nothing above U+10FFFF).
  bool Utf8(std::string& out) {
    const auto lead = static_cast<std::uint32_t>(Peek());
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // Leads C0 and C1, which could only start overlong forms, are refused here, as are
    // continuation bytes 80..BF and leads from F5 up.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      return Error("the text is not valid UTF-8");
    }
    // The lead and all its continuation bytes must lie inside the text.
    if (text_.size() - at_ <= extra) return Error("the text is not valid UTF-8");
    for (std::size_t i = 1; i <= extra; ++i) {
      const auto b = static_cast<unsigned char>(text_[at_ + i]);
      if ((b & 0xC0) != 0x80) return Error("the text is not valid UTF-8");
      cp = cp << 6 | (b & 0x3F);
    }
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC, above the 0x800 minimum; E0 80 80 builds 0 and
    // is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Error("the text is not valid UTF-8");
    // Valid bytes are copied as they stand, not re-encoded.
    out.append(text_.substr(at_, extra + 1));
    at_ += extra + 1;
    return true;
  }

  bool String(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      const int c = Peek();
      if (c < 0) return Error("a string is not closed");
      if (c == '"') {
        ++at_;
        return true;
      }
      // Bytes 00..1F must come escaped; DEL and higher bytes go to the ASCII or UTF-8 branches.
      if (c < 0x20) return Error("a control character must be escaped in a string");
      if (c == '\\') {
        ++at_;
        if (!Escape(out)) return false;
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++at_;
      } else if (!Utf8(out)) {
        return false;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonMember* FlatJsonParse::Find(std::string_view name) const {
  // Names are unique in an accepted parse, so the first match is the only one.
  const auto it = std::find_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.name == name; });
  return it == members.end() ? nullptr : &*it;
}

FlatJsonParse ParseFlatJson(std::string_view text) {
  if (text.size() > kMaxFlatJsonBytes) {
    FlatJsonParse out;
    out.error = Format("the message is longer than %d bytes", static_cast<int>(kMaxFlatJsonBytes));
    return out;
  }
  return Reader(text).Object();
}

std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so ParseFlatJson reads the result back only when s is
    // valid UTF-8.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += Format("\\u%0.4x", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void FlatJsonWriter::Name(std::string_view name) {
  // text_ holds just "{" until the first member, so every later member gets a comma. Repeats are
  // not checked; a name written twice yields text that ParseFlatJson refuses.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonQuote(name);
  text_ += ':';
}

FlatJsonWriter& FlatJsonWriter::Add(std::string_view name, std::string_view value) {
  Name(name);
  text_ += JsonQuote(value);
  return *this;
}

FlatJsonWriter& FlatJsonWriter::AddOrNull(std::string_view name, const std::optional<std::string>& value) {
  if (value) return Add(name, *value);
  Name(name);
  text_ += "null";
  return *this;
}

FlatJsonWriter& FlatJsonWriter::Number(std::string_view name, std::int64_t value) {
  Name(name);
  // Only whole numbers are written.
  text_ += std::to_string(value);
  return *this;
}

FlatJsonWriter& FlatJsonWriter::Bool(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

}  // namespace ravel
