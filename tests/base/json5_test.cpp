/*
 * Exercises parseJson5, the lenient reader that takes single quotes, unquoted keys and trailing
 * commas, and dumpJson, which writes such values back as strict JSON. A realistic build profile is
 * parsed and sent through dumpJson and Json::parse to show the round trip keeps the value. Other
 * cases pin how strings, numbers and repeated keys decode, how every kind of malformed input is
 * refused with a line and column, and how numbers, HTML-sensitive characters and indentation are
 * written.
 */
#include "base/json5.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace velto::base {
namespace {

// A DevEco build-profile.json5 as the IDE writes it: trailing commas, an unquoted key, single quotes.
constexpr const char* kDevEcoProfile = R"json5({
  "app": {
    "signingConfigs": [],
    products: [
      {
        "name": 'default',
        "compatibleSdkVersion": "5.0.0(12)",
        "buildOption": {},
      },
    ],
  },
  'modules': [{ "name": "entry", "srcPath": "./entry" }],
}
)json5";

TEST(Json5, ReadsWhatDevEcoWrites) {
  auto value = parseJson5(kDevEcoProfile);
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ((*value)["app"]["products"][0]["name"], "default");
  EXPECT_EQ((*value)["app"]["products"][0]["buildOption"], Json::object());
  EXPECT_EQ((*value)["modules"][0]["srcPath"], "./entry");
  // Written back as JSON, keys sorted, which the reader (and any JSON reader) reads again.
  std::string written = dumpJson(*value, "", "    ", HtmlEscape::On);
  EXPECT_EQ(Json::parse(written), *value);
}

TEST(Json5, ValuesAndEscapes) {
  struct Case {
    const char* text;
    Json expected;
  };
  // A surrogate pair joins into one code point, while a lone high surrogate becomes the
  // replacement character instead of failing. Numbers keep their kind: 1e2 becomes the double
  // 100.0, and the 20-digit integer is kept as an unsigned 64-bit value.
  const Case cases[] = {
      {R"('it\'s "q"')", "it's \"q\""},
      {R"("tab\there \u00e9 \ud83d\ude00 \/")", "tab\there \xc3\xa9 \xf0\x9f\x98\x80 /"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},  // a lone surrogate reads as U+FFFD
      {"[1, -2, 3.5, 1e2, 18446744073709551615, true, false, null,]",
       Json::array({1, -2, 3.5, 100.0, 18446744073709551615ULL, true, false, nullptr})},
      {"{a: 1, a: 2, $b_9: {}}", Json{{"a", 2}, {"$b_9", Json::object()}}},  // the last of a repeated key wins
      {" \n\t{}\r\n", Json::object()},
  };
  for (const auto& c : cases) {
    auto value = parseJson5(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message();
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(Json5, RefusesWithThePosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"{\n  // the app\n  \"a\": 1\n}",
       "comments are not supported (line 2, column 3): the file would lose them when it is written back; remove them "
       "and run again"},
      {"{\"a\": 1 /* x */}",
       "comments are not supported (line 1, column 9): the file would lose them when it is "
       "written back; remove them and run again"},
      {"{\"a\": [1,,2]}", "invalid character ',' looking for a value at line 1, column 10"},
      {"{,}", "invalid character ',' looking for an object key at line 1, column 2"},
      {"{\"a\" 1}", "invalid character '1' after object key at line 1, column 6"},
      {"[1 2]", "invalid character '2' after array element at line 1, column 4"},
      {"{\"a\": 01}", "invalid character '1' after leading zero in number at line 1, column 8"},
      {"{\"a\": .5}", "invalid character '.' looking for a value at line 1, column 7"},
      {"{\"a\": Infinity}", "invalid character 'I' looking for a value at line 1, column 7"},
      {"{\"a\": tru}", "invalid character 't' looking for a value at line 1, column 7"},
      {"{\"a\": \"x\\q\"}", "invalid escape 'q' in string at line 1, column 10"},
      {"{\"a\": \"x\ny\"}", "invalid character byte 0x0a in string at line 1, column 9"},
      {"{\"a\": 1e999}", "number 1e999 out of range at line 1, column 7"},
      {"{\"a\": 1", "unexpected end of input in object at line 1, column 8"},
      {"", "unexpected end of input looking for a value at line 1, column 1"},
      {"{} {}", "invalid character '{' after top-level value at line 1, column 4"},
      {std::string(600, '[') + std::string(600, ']'), "nesting too deep at line 1, column 514"},
  };
  // For 600 nested brackets the error falls at column 514, so the 514th opening bracket is the
  // first one refused.
  for (const auto& c : cases) {
    auto value = parseJson5(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message(), c.error) << c.text;
  }
}

// Keys are written sorted. Whole doubles lose their fraction (1.0 prints as 1), and exponent form
// appears only below 1e-6 or from 1e21 up: 1e-7 prints as 1e-7, 0.000001 stays plain, and 1e21
// becomes 1e+21.
TEST(JsonWriter, WritesNumbersAndEscapesAsGoDoes) {
  Json value = {{"int", 18},
                {"big", 12345678901234567890ULL},
                {"whole", 1.0},
                {"half", 0.5},
                {"tiny", 1e-7},
                {"small", 0.000001},
                {"huge", 1e21},
                {"neg", -2.5e-8},
                {"html", "<a&b>"},
                {"empty", Json::object()},
                {"list", Json::array()}};
  EXPECT_EQ(dumpJson(value, "", "", HtmlEscape::On),
            R"({"big":12345678901234567890,"empty":{},"half":0.5,"html":"\u003ca\u0026b\u003e","huge":1e+21,)"
            R"("int":18,"list":[],"neg":-2.5e-8,"small":0.000001,"tiny":1e-7,"whole":1})");
  // With an empty prefix and a two-space indent, each nesting level adds two spaces;
  // HtmlEscape::Off leaves '<' as it is.
  EXPECT_EQ(dumpJson(Json{{"a", Json::array({1, Json{{"b", "<"}}})}}, "", "  ", HtmlEscape::Off),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"<\"\n    }\n  ]\n}");
  // OrderedJson keeps insertion order, z before a. The prefix starts every line after the first,
  // the closing brace's line included.
  EXPECT_EQ(dumpJson(OrderedJson{{"z", 1}, {"a", 2}}, "> ", "\t"), "{\n> \t\"z\": 1,\n> \t\"a\": 2\n> }");
}

}  // namespace
}  // namespace velto::base
