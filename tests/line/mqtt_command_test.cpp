/*
 * Table-driven tests cover several parts of the line's MQTT side: the flat JSON reader and writer,
 * the command parser built on that reader, the reply builder, and the broker keys of the line
 * settings file. Each row gives an input and then either the expected result or a fragment that
 * must appear in the refusal message. A reworded message therefore breaks a row only when the
 * fragment disappears. The writer test feeds FlatJsonWriter output straight back through
 * ParseFlatJson. The config test writes every case into one temporary program folder and reloads
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/flat_json.h"
#include "line/line_config.h"
#include "line/mqtt_command.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

// The first rows are accepted objects: an empty one, each scalar kind, escapes (a surrogate pair
// becomes one four-byte UTF-8 character), and raw UTF-8. Each row after that breaks one rule:
// framing, punctuation, duplicate names, nesting, number syntax, string escapes, bad UTF-8
// sequences, or the size cap. Number and literal values keep their source text, so "-1.5e+3" stays
// as written.
TEST(FlatJson, ReadsOneFlatObjectAndRefusesEverythingElseWithAReason) {
  struct Case {
    std::string text;
    std::vector<JsonMember> members;  // expected when `error` is empty
    std::string error;                // a part of the refusal
  };
  // The last row wraps kMaxFlatJsonBytes characters in braces, quotes and a name, so the text is
  // just over the cap and must be refused with "longer than".
  const Case cases[] = {
      {" { } ", {}, ""},
      {R"({"a":"x","b":-1.5e+3,"c":true,"d":null,"e":0})",
       {{"a", JsonKind::String, "x"}, {"b", JsonKind::Number, "-1.5e+3"}, {"c", JsonKind::Bool, "true"},
        {"d", JsonKind::Null, "null"}, {"e", JsonKind::Number, "0"}},
       ""},
      {R"({"s":"q\"b\\s\/\n\t\u00e9\ud83d\ude00"})", {{"s", JsonKind::String, "q\"b\\s/\n\t\xC3\xA9\xF0\x9F\x98\x80"}}, ""},
      {"{\"u\":\"\xE6\xB5\x8B\"}", {{"u", JsonKind::String, "\xE6\xB5\x8B"}}, ""},
      {"", {}, "must start with {"},
      {"[1]", {}, "must start with {"},
      {R"({"a":1} x)", {}, "nothing may follow"},
      {R"({"a":1,})", {}, "member name"},
      {R"({"a" 1})", {}, "a : is expected"},
      {R"({"a":1 "b":2})", {}, "a , or }"},
      {R"({"a":1,"a":2})", {}, "given twice"},
      {R"({"a":{"b":1}})", {}, "nested"},
      {R"({"a":[1]})", {}, "nested"},
      {R"({"a":01})", {}, "may not start with 0"},
      {R"({"a":1.})", {}, "after the point"},
      {R"({"a":1e})", {}, "exponent"},
      {R"({"a":-})", {}, "a digit is expected"},
      {R"({"a":tru})", {}, "a string, a number"},
      {R"({"a":"x)", {}, "not closed"},
      {"{\"a\":\"x\ny\"}", {}, "control character"},
      {R"({"a":"\x"})", {}, "unknown escape"},
      {R"({"a":"\u12"})", {}, "four hex digits"},
      {R"({"a":"\udc00"})", {}, "low surrogate"},
      {R"({"a":"\ud800x"})", {}, "high surrogate"},
      {"{\"a\":\"\xC0\xAF\"}", {}, "UTF-8"},          // overlong
      {"{\"a\":\"\xED\xA0\x80\"}", {}, "UTF-8"},      // a surrogate
      {"{\"a\":\"\xF4\x90\x80\x80\"}", {}, "UTF-8"},  // above U+10FFFF
      {"{\"a\":\"\xE6\xB5\"}", {}, "UTF-8"},          // cut short
      {std::string("{\"a\":\"") + std::string(kMaxFlatJsonBytes, 'x') + "\"}", {}, "longer than"},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters are traced, so the oversized row does not flood the failure
    // output.
    SCOPED_TRACE(c.text.substr(0, 60));
    const FlatJsonParse p = ParseFlatJson(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(p.ok()) << p.error;
      EXPECT_EQ(p.members, c.members);
    } else {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
      // A refusal must leave members empty, so a caller never sees a partly read object next to an
      // error.
      EXPECT_TRUE(p.members.empty());
    }
  }
}

TEST(FlatJson, WhatTheWriterWritesIsReadBack) {
  // The value mixes a quote, a backslash, a byte below 0x20, CR, LF and a three-byte UTF-8
  // character, which the writer must escape or pass through so the same bytes are read back.
  const std::string odd = std::string("a\"b\\c\x01\r\n") + "\xE6\xB5\x8B";
  // Number -42 comes back as the text "-42", and AddOrNull with nullopt comes back as kind Null
  // with text "null". Members are expected in the order they were added.
  const std::string text = FlatJsonWriter().Add("text", odd).Number("n", -42).Bool("b", false).AddOrNull("none", std::nullopt).Text();
  const FlatJsonParse p = ParseFlatJson(text);
  ASSERT_TRUE(p.ok()) << p.error << "\n" << text;
  const std::vector<JsonMember> expected = {{"text", JsonKind::String, odd},
                                            {"n", JsonKind::Number, "-42"},
                                            {"b", JsonKind::Bool, "false"},
                                            {"none", JsonKind::Null, "null"}};
  EXPECT_EQ(p.members, expected);
}

// The id survives a refusal whenever it is a non-empty string or a number; the number 7 comes back
// as the string "7". A missing, empty or boolean id gives nullopt. Argument values come back as
// text, so length 256 becomes "256".
TEST(MqttCommand, ACommandIsReadWithItsArgumentsOrRefusedWithAReasonAndItsIdKept) {
  struct Case {
    std::string payload;
    std::optional<std::string> id;
    std::string name;
    std::vector<std::string> args;
    std::string refusal;  // a part of it; empty when taken
  };
  const Case cases[] = {
      {R"({"id":"42","command":"auto"})", "42", "auto", {}, ""},
      {R"({"command":"read-address","id":7,"start":"0x100","length":256})", "7", "read-address", {"0x100", "256"}, ""},
      {R"({"id":"d","command":"dynamic-code","address":"0x3FC","code":"12345678"})", "d", "dynamic-code",
       {"0x3FC", "12345678"}, ""},
      {R"({"id":"r","command":"read-main"})", "r", "read-main", {}, ""},
      {R"({"id":"s","command":"stop"})", "s", "stop", {}, ""},
      {"not json", std::nullopt, "", {}, "malformed JSON"},
      {R"({"command":"auto"})", std::nullopt, "auto", {}, "\"id\""},
      {R"({"id":"","command":"auto"})", std::nullopt, "", {}, "\"id\""},
      {R"({"id":true,"command":"auto"})", std::nullopt, "", {}, "\"id\""},
      {R"({"id":"1"})", "1", "", {}, "\"command\""},
      {R"({"id":"1","command":3})", "1", "", {}, "\"command\""},
      {R"({"id":"1","command":"format-disk"})", "1", "format-disk", {}, "unknown command"},
      {R"({"id":"1","command":"monitor","seconds":5})", "1", "monitor", {}, "monitor is for run"},
      {R"({"id":"1","command":"auto","units":"1"})", "1", "auto", {}, "auto takes no \"units\""},
      {R"({"id":"1","command":"read-main","file":"/etc/passwd.bin"})", "1", "read-main", {}, "writes no file"},
      {R"({"id":"1","command":"read-address","start":"0x100"})", "1", "read-address", {}, "needs \"length\""},
      {R"({"id":"1","command":"read-address","start":"0x100","length":8})", "1", "read-address", {}, "16..4096"},
      {R"({"id":"1","command":"read-memory","start":"0x200","end":"0x100"})", "1", "read-memory", {}, "END not below"},
      {R"({"id":"1","command":"dynamic-code","address":"zz","code":"1"})", "1", "dynamic-code", {}, "non-empty code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const MqttCommand m = ParseMqttCommand(c.payload);
    // The id is compared in every row, refusals included, so a reply can still be matched to its
    // request.
    EXPECT_EQ(m.id, c.id);
    if (c.refusal.empty()) {
      EXPECT_TRUE(m.ok()) << m.refusal;
      EXPECT_EQ(m.name, c.name);
      EXPECT_EQ(m.args, c.args);
    } else {
      // For refused rows only the message fragment is checked; name and args are not.
      EXPECT_NE(m.refusal.find(c.refusal), std::string::npos) << m.refusal;
    }
  }
  // A taken command's reply carries "units", a refused one carries "reason", and a missing id is
  // written as null.
  EXPECT_EQ(MqttReply("42", true, "1,2"), R"({"id":"42","ok":true,"units":"1,2"})");
  EXPECT_EQ(MqttReply(std::nullopt, false, "x"), R"({"id":null,"ok":false,"reason":"x"})");
}

// The port defaults to 1883, and a bracketed IPv6 host loses its brackets. "commands" is read
// without regard to case. Relative file names resolve against the program folder, while absolute
// ones stay as given. A port of 0, over 65535 or with non-digits, or an empty host, leaves the
// whole MQTT config at its default and adds a note. An empty broker= leaves MQTT off without a
// note.
TEST(LineConfig, BrokerKeysTurnMqttOnWithFilesFromTheProgramFolder) {
  TempFolder dir;
  const std::filesystem::path home = dir.path();
  struct Case {
    const char* text;
    MqttConfig mqtt;
    bool note;
  };
  const Case cases[] = {
      {"station=A\n", {}, false},
      {"broker=\n", {}, false},
      {"broker=line-broker\ncommands=ON\n", {BrokerAddress{"line-broker", 1883}, "", {}, {}, {}, {}, true}, false},
      {"broker=10.0.0.5:8883\nuser=st\npassword_file=secret\ntls_ca=/etc/ca.pem\ntls_cert=c.pem\ntls_key=k.pem\n"
       "commands=off\n",
       {BrokerAddress{"10.0.0.5", 8883}, "st", home / "secret", "/etc/ca.pem", home / "c.pem", home / "k.pem", false},
       false},
      {"broker=[::1]:1884\n", {BrokerAddress{"::1", 1884}}, false},
      {"broker=host:0\n", {}, true},
      {"broker=host:99999\n", {}, true},
      {"broker=host:12ab\n", {}, true},
      {"broker=:1883\n", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case overwrites the same file, so each load sees only that case's text.
    WriteFile(dir / std::string(kLineConfigFileName), c.text);
    const LineConfigLoad load = LoadLineConfig(home, "h");
    EXPECT_EQ(load.config.mqtt, c.mqtt);
    EXPECT_EQ(load.note.has_value(), c.note);
  }
  LineConfig config;
  config.station = "S1";
  // Without a broker the summary is only "MQTT: off"; with one it names host and port, the station
  // and the commands choice.
  EXPECT_EQ(MqttChoiceText(config), "MQTT: off");
  config.mqtt.broker = BrokerAddress{"b", 1883};
  EXPECT_EQ(MqttChoiceText(config), "MQTT: b:1883, station S1, commands off");
}

}  // namespace
}  // namespace ravel::testing
