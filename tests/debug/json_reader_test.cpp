/*
 * Checks what parse_json accepts, what it rejects and how the typed lookups read the result.
 * Rejected texts are compared by their whole message, byte offset included, so moving the point at
 * which the parser gives up breaks a case. Accepted texts are parsed into a JsonValue tree and
 * read back through the json_member helpers, whose fallback value shows when a member is missing
 * or unsuitable.
 */
#include "debug/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessarine::JsonType;
using tessarine::JsonValue;
using tessarine::parse_json;

// EXPECT_FALSE does not stop the test, so a text that parses by mistake is still compared with its
// expected message and fails there too.
std::string parse_error(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_FALSE(parse_json(text.data(), text.size(), v, &error)) << text;
  return error;
}

TEST(JsonReader, Errors) {
  // The 65 brackets open without complaint; the 1 inside them, at offset 65, is the value that
  // goes too deep.
  const std::string deep_number = std::string(65, '[') + "1" + std::string(65, ']');
  struct Case {
    std::string text;
    const char* error;
  };
  // Offsets count bytes from 0 and may lie just past the culprit: in "\q" the q is byte 2 and the
  // error says 3. The text 1-2 is taken whole as one number before it is refused, hence offset 3,
  // while 0x10 stops being a number at the x.
  const Case cases[] = {
      {"", "unexpected end at offset 0"},
      {"{} x", "trailing characters after JSON value"},
      {"[1,2", "expected , or ] at offset 4"},
      {deep_number, "nesting too deep at offset 65"},
      {"\"\\u12\"", "short unicode escape at offset 3"},
      {"\"\\u12zz\"", "bad unicode escape at offset 6"},
      {"tru", "bad literal at offset 0"},
      {"-", "bad number at offset 1"},
      {"1-2", "bad number at offset 3"},
      {"[0x10]", "expected , or ] at offset 2"},
      {"[1,]", "expected value at offset 3"},
      {"{\"a\":1,}", "expected key at offset 7"},
      {"{\"a\" 1}", "expected : at offset 5"},
      {"{\"a\":1 2}", "expected , or } at offset 7"},
      {"\"abc", "unterminated string at offset 4"},
      {"\"\\q\"", "bad escape at offset 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, Values) {
  JsonValue v;
  // As deep as the rejected text in Errors, but with no value in the innermost array, so it
  // parses.
  const std::string deep_empty = std::string(65, '[') + std::string(65, ']');
  EXPECT_TRUE(parse_json(deep_empty.data(), deep_empty.size(), v));
  const std::string text =
      " {\"a\":1,\"a\":2,\"s\":\"\\ud83d\\ude00\\u00e9\\n\",\"n\":[1e5,-0.5,+3,007],\"t\":true,\"z\":null} ";
  ASSERT_TRUE(parse_json(text.data(), text.size(), v));
  ASSERT_EQ(v.type, JsonType::object);
  // With a duplicate key the lookup gives the later value.
  EXPECT_EQ(tessarine::json_member_number(v, "a"), 2.0);
  // The pair d83d, de00 joins into one code point, U+1F600, written as four bytes; 00e9 takes two.
  EXPECT_EQ(tessarine::json_member_string(v, "s", ""), "\xF0\x9F\x98\x80\xC3\xA9\n");
  const JsonValue* n = tessarine::json_member(v, "n");
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->elements.size(), 4u);
  EXPECT_EQ(n->elements[0].number, 1e5);
  EXPECT_EQ(n->elements[1].number, -0.5);
  // A leading plus and leading zeros are accepted, and 007 is decimal.
  EXPECT_EQ(n->elements[2].number, 3.0);
  EXPECT_EQ(n->elements[3].number, 7.0);
  EXPECT_TRUE(tessarine::json_member(v, "t")->boolean);
  // A member holding null is still found; a missing one gives a null pointer.
  EXPECT_EQ(tessarine::json_member(v, "z")->type, JsonType::null);
  EXPECT_EQ(tessarine::json_member(v, "missing"), nullptr);
  // Reading stops at the given length: no terminator is needed.
  const char partial[] = {'[', '1', ']', 'x'};
  EXPECT_TRUE(parse_json(partial, 3, v));
}

// Each unicode escape is written in as many UTF-8 bytes as its code point needs, at every length boundary.
TEST(JsonReader, UnicodeEscapesAtTheUtf8LengthBoundaries) {
  struct Case {
    const char* escape;
    const char* bytes;
  };
  const Case cases[] = {
      {"\\u007f", "\x7F"},
      {"\\u0080", "\xC2\x80"},
      {"\\u07ff", "\xDF\xBF"},
      {"\\u0800", "\xE0\xA0\x80"},
      {"\\uffff", "\xEF\xBF\xBF"},
      {"\\ud800\\udc00", "\xF0\x90\x80\x80"},  // U+10000, the first pair
      {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last
      {"\\ud83d", "\xED\xA0\xBD"},             // a lone half: three bytes
  };
  for (const Case& c : cases) {
    const std::string text = std::string("\"") + c.escape + "\"";
    JsonValue v;
    ASSERT_TRUE(parse_json(text.data(), text.size(), v)) << c.escape;
    ASSERT_EQ(v.type, JsonType::string) << c.escape;
    EXPECT_EQ(v.string, c.bytes) << c.escape;
  }
}

TEST(JsonReader, IntegerLookup) {
  const std::string text =
      "{\"f\":12.9,\"neg\":-12.9,\"hex\":\"0x1F\",\"oct\":\"017\",\"abc\":\"abc\",\"big\":1e300,\"inf\":"
      "1e999,"
      "\"edge\":9223372036854775808,\"b\":true,\"huge\":\"99999999999999999999\"}";
  JsonValue v;
  ASSERT_TRUE(parse_json(text.data(), text.size(), v));
  struct Case {
    const char* key;
    int64_t value;
  };
  // The fallback -7 marks values that do not convert. Fractions are cut toward zero, so -12.9
  // gives -12, not -13. Strings follow their prefix: 0x1F is 31 and 017 is octal 15. The number
  // 9223372036854775808 is one above INT64_MAX and falls back, whereas the oversized digit string
  // is clamped to INT64_MAX.
  const Case cases[] = {
      {"f", 12},   {"neg", -12}, {"hex", 31}, {"oct", 15},     {"abc", -7},         {"big", -7},
      {"inf", -7}, {"edge", -7}, {"b", -7},   {"missing", -7}, {"huge", INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(tessarine::json_member_int(v, c.key, -7), c.value) << c.key;
}

}  // namespace
