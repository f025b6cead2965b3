/*
 * Tests the property list decoder on its XML, binary and text forms. Three encodings of one
 * Info.plist must decode to equal values, and libplist's own XML and binary output must round-trip
 * every value kind. The text form is checked value by value and error by error. Malformed XML is
 * refused, and so are binary plists that nest too deep, form a cycle, hold a NUL in a UTF-16
 * string or are cut short; nestedBinaryPlist builds several of these byte by byte. decodePlist
 * picks the form from the bytes, decodeTextPlist reads text only, and decodePlistDictionary also
 * requires a dictionary root.
 */
#include "base/apple/plist.hpp"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace velto::base::apple {
namespace {

using Dict = PlistValue::Dictionary;
using Array = PlistValue::Array;

TEST(Plist, TheThreeFormsOfOneInfoPlistDecodeAlike) {
  auto xml = decodePlistDictionary(testing::iosFixture("plists/Info.xml.plist"));
  auto binary = decodePlistDictionary(testing::iosFixture("plists/Info.binary.plist"));
  auto text = decodePlistDictionary(testing::iosFixture("plists/Info.text.plist"));
  ASSERT_TRUE(xml) << xml.error().message();
  ASSERT_TRUE(binary) << binary.error().message();
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(detectPlistFormat(testing::iosFixture("plists/Info.binary.plist")), PlistFormat::Binary);
  EXPECT_EQ(detectPlistFormat(testing::iosFixture("plists/Info.text.plist")), PlistFormat::Text);
  // Equal values show that the binary and text forms lose nothing against the XML form: non-ASCII
  // strings, integer arrays and booleans included.
  EXPECT_TRUE(*xml == *binary);
  EXPECT_TRUE(*xml == *text);
  ASSERT_NE(xml->find("CFBundleIdentifier"), nullptr);
  EXPECT_EQ(*xml->find("CFBundleIdentifier")->string(), "com.ostrel.demogame.full");
  EXPECT_EQ(*xml->find("NSCameraUsageDescription")->string(), "此应用需要访问您的相机用于拍摄照片或视频。");
  EXPECT_TRUE(*xml->find("UIDeviceFamily") == PlistValue(Array{std::int64_t{1}, std::int64_t{2}}));
  EXPECT_TRUE(*xml->find("UIStatusBarHidden") == PlistValue(true));
  EXPECT_EQ(xml->find("NSAppTransportSecurity")->kind(), PlistKind::Dictionary);
}

// A value libplist writes as XML and as binary decodes to the same value.
TEST(Plist, LibplistRoundTripsOfEveryKind) {
  // Built with libplist's C API. Each item set into the dictionary or the array belongs to it, and
  // plist_free(root) frees them all.
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "s", plist_new_string("ü &<>"));
  plist_dict_set_item(root, "i", plist_new_uint(42));
  plist_dict_set_item(root, "r", plist_new_real(1.5));
  plist_dict_set_item(root, "b", plist_new_bool(0));
  plist_dict_set_item(root, "d", plist_new_data("\x00\x01\xff", 3));
  // A date of 3600 seconds, matched below by PlistDate{3600}.
  plist_dict_set_item(root, "t", plist_new_date(3600, 0));
  plist_t array = plist_new_array();
  plist_array_append_item(array, plist_new_string("x"));
  plist_dict_set_item(root, "a", array);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  // Each writer hands back a buffer allocated for the caller, which releases it with free().
  plist_to_xml(root, &bytes, &length);
  const std::string xml(bytes, length);
  std::free(bytes);
  bytes = nullptr;  // libplist writes only into an empty pointer
  plist_to_bin(root, &bytes, &length);
  const std::string binary(bytes, length);
  std::free(bytes);
  plist_free(root);

  // The unsigned 42 decodes as a signed int64. The data keeps its zero byte because both the
  // libplist call and the std::string are given an explicit length of 3.
  const PlistValue expected(Dict{{"s", "ü &<>"},
                                 {"i", std::int64_t{42}},
                                 {"r", 1.5},
                                 {"b", false},
                                 {"d", PlistData{std::string("\x00\x01\xff", 3)}},
                                 {"t", PlistDate{3600}},
                                 {"a", Array{"x"}}});
  for (const std::string& document : {xml, binary}) {
    auto decoded = decodePlist(document);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_TRUE(*decoded == expected);
  }
}

// One text-form input and the value that both decoders must give for it.
struct TextCase {
  const char* name;
  std::string text;
  PlistValue expected;
};

TEST(Plist, TextFormValues) {
  // Octal \303 is taken as code point 195 and written as two UTF-8 bytes. A surrogate pair given
  // by two \U escapes joins into one character, while each lone half turns into the same three
  // bytes instead of failing. Dates count seconds from 2001-01-01 00:00:00 UTC: 01:00 at +0000
  // gives 3600, and 08:00 at +0800 gives 0.
  const std::vector<TextCase> cases = {
      {"unquoted and quoted", "{ a = b; \"c d\" = 'e f'; }", Dict{{"a", "b"}, {"c d", "e f"}}},
      {"unquoted characters", "x_$+/:.-9", "x_$+/:.-9"},
      {"escapes", R"("\a\b\f\n\r\t\v\"\\\'\q")", "\a\b\f\n\r\t\v\"\\'q"},
      {"octal and UTF-16", R"("\101\303\U4e2d\Ud83d\Ude00")", "A\xc3\x83中😀"},
      {"lone surrogates", R"("\Ud83dx\Ude00")", "\xef\xbf\xbdx\xef\xbf\xbd"},
      {"nesting, trailing comma, comments",
       "// head\n{ list = ( a, /* two */ \"b\", { k = v; }, ); empty = (); none = {}; }",
       Dict{{"list", Array{"a", "b", Dict{{"k", "v"}}}}, {"empty", Array{}}, {"none", Dict{}}}},
      {"data", "<0fbd77 1c2735ae>", PlistData{std::string("\x0f\xbd\x77\x1c\x27\x35\xae", 7)}},
      {"GNUstep values", "( <*I-12>, <*R2.5>, <*BY>, <*BN>, <*D2001-01-01 01:00:00 +0000> )",
       Array{std::int64_t{-12}, 2.5, true, false, PlistDate{3600}}},
      {"a date with a zone", "<*D2001-01-01 08:00:00 +0800>", PlistDate{0}},
      {"a repeated key keeps its last value", "{ a = 1; b = 2; a = 3; }", Dict{{"a", "3"}, {"b", "2"}}},
      {"strings-file layout", "a = b;\n\"c\" = (d);\n", Dict{{"a", "b"}, {"c", Array{"d"}}}},
      {"byte order mark", "\xEF\xBB\xBF{ a = b; }", Dict{{"a", "b"}}},
  };
  // Unquoted numbers stay strings in the text form, as the repeated-key case shows with "3".
  // Top-level pairs without braces make a dictionary.
  for (const auto& c : cases) {
    auto decoded = decodeTextPlist(c.text);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    EXPECT_TRUE(*decoded == c.expected) << c.name;
    // The text form is what decodePlist reads when a document is neither binary nor XML.
    auto detected = decodePlist(c.text);
    ASSERT_TRUE(detected) << c.name;
    EXPECT_TRUE(*detected == c.expected) << c.name;
  }
}

TEST(Plist, TextFormErrorsNameTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "plist: line 1: empty document"},
      {"  // only a comment\n", "plist: line 2: empty document"},
      {"{ a = b }", "plist: line 1: expected \";\" after the value of \"a\""},
      {"{ a b; }", "plist: line 1: expected \"=\" after the key \"a\""},
      {"{\n a = b;\n", "plist: line 1: unterminated dictionary"},
      {"( a b )", "plist: line 1: expected \",\" or \")\" in an array"},
      {"( a,\n", "plist: line 1: unterminated array"},
      {"\"abc", "plist: line 1: unterminated string"},
      {"<0fb>", "plist: line 1: data with an odd number of hexadecimal digits"},
      {"<0fzz>", "plist: line 1: invalid character \"z\" in data"},
      {"<*I12", "plist: line 1: unterminated typed value"},
      {"<*Iabc>", "plist: line 1: invalid typed value <*Iabc>"},
      {"<*X1>", "plist: line 1: unknown typed value <*X>"},
      {"<*D2001-13-01 00:00:00 +0000>", "plist: line 1: invalid typed value"},
      {"a\n\n;", "plist: line 3: unexpected text after the end of the document"},
      {"{ a = b; } }", "plist: line 1: unexpected text after the end of the document"},
      {"/* open", "plist: line 1: unterminated comment"},
      {"{ a = @; }", "plist: line 1: unexpected character \"@\""},
      {"\"\\U\"", "plist: line 1: \\U without hexadecimal digits"},
      {std::string(100000, '('), "nesting too deep"},
  };
  // Messages need only contain the expected text; the 100000 open parentheses must end in the
  // nesting error.
  for (const auto& [text, message] : cases) {
    auto decoded = decodeTextPlist(text);
    ASSERT_FALSE(decoded) << text.substr(0, 40);
    EXPECT_NE(decoded.error().message().find(message), std::string::npos)
        << text.substr(0, 40) << " -> " << decoded.error().message();
  }
}

// The first two cases are not well formed, one with an unclosed plist and one with a second root
// element. The third is well formed but has the wrong root.
TEST(Plist, XmlThatIsNotWellFormedOrNotAPlistIsRefused) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict>",
       "plist: invalid XML property list: "},
      {head + "<plist><string>a</string></plist><extra/>", "plist: invalid XML property list: "},
      {head + "<dict><key>a</key><string>b</string></dict>",
       "plist: invalid XML property list: the root element is <dict>, not <plist>"},
      {head + "<plist>" + std::string(3000, ' ') + "</plist>", "plist: invalid XML property list"},
  };
  for (const auto& [xml, message] : cases) {
    auto decoded = decodePlist(xml);
    ASSERT_FALSE(decoded) << xml;
    EXPECT_TRUE(decoded.error().message().starts_with(message)) << decoded.error().message();
  }
  // 600 nested arrays must fail with the decoder's own nesting message, compared exactly.
  std::string deep = head + "<plist>";
  for (int i = 0; i < 600; ++i) deep += "<array>";
  for (int i = 0; i < 600; ++i) deep += "</array>";
  auto decoded = decodePlist(deep + "</plist>");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), "plist: nesting too deep");

  // A byte order mark before the XML declaration is accepted.
  auto withBom = decodePlist("\xEF\xBB\xBF" + head + "<plist><string>a</string></plist>");
  ASSERT_TRUE(withBom) << withBom.error().message();
  EXPECT_TRUE(*withBom == PlistValue("a"));
}

// A binary plist of `depth` nested one-element arrays.
std::string nestedBinaryPlist(std::size_t depth) {
  // Objects follow the 8-byte header in order, object i at offsets[i]. Each object but the last is
  // an array marker plus a 4-byte big-endian reference to object i + 1, and the last is an empty
  // array, so depth 3 takes 5 + 5 + 1 bytes.
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < depth; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    if (i + 1 == depth) {
      out += '\xA0';
    } else {
      out += '\xA1';
      const auto next = static_cast<std::uint32_t>(i + 1);
      for (int b = 3; b >= 0; --b) out += static_cast<char>((next >> (8 * b)) & 0xFF);
    }
  }
  // The offset table follows the objects, with one 4-byte big-endian offset per object.
  const auto table = static_cast<std::uint64_t>(out.size());
  for (std::uint32_t offset : offsets)
    for (int b = 3; b >= 0; --b) out += static_cast<char>((offset >> (8 * b)) & 0xFF);
  // Trailer: six zero bytes, offset and reference widths of 4, then the object count, top object 0
  // and the table's offset, each written as 8 big-endian bytes.
  out += std::string(6, '\0');
  out += '\x04';
  out += '\x04';
  for (std::uint64_t v : {static_cast<std::uint64_t>(depth), std::uint64_t{0}, table})
    for (int b = 7; b >= 0; --b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
  return out;
}

// decodePlist must refuse a million levels quickly with its own nesting error.
TEST(Plist, BinaryPlistsNestedTooDeepOrBrokenAreRefusedQuickly) {
  auto shallow = decodePlist(nestedBinaryPlist(100));
  ASSERT_TRUE(shallow) << shallow.error().message();
  // libplist alone takes minutes over a million levels.
  auto deep = decodePlist(nestedBinaryPlist(1000000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "plist: nesting too deep");

  std::string cyclic = nestedBinaryPlist(3);
  // Byte 17, at 8 + 5 + 1 + 3, is the low byte of the second array's reference; setting it to 0
  // turns 2 into 0.
  cyclic[8 + 5 + 1 + 3] = '\0';  // the second array points back at the first
  auto cycle = decodePlist(cyclic);
  ASSERT_FALSE(cycle);
  EXPECT_TRUE(cycle.error().message().starts_with("plist: invalid binary property list")) << cycle.error().message();

  // A UTF-16 string holding U+0000, which stops libplist with an assertion.
  std::string nul("bplist00\x62\x4e\x2d\x00\x00\x08", 14);
  // The object sits at offset 8, and the one-byte offset table at 13 holds that 8. The trailer
  // gives widths of 1, one object, top object 0 and table offset 13.
  nul += std::string(6, '\0') + "\x01\x01";
  for (std::uint64_t v : {std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{13}})
    for (int b = 7; b >= 0; --b) nul += static_cast<char>((v >> (8 * b)) & 0xFF);
  auto withNul = decodePlist(nul);
  ASSERT_FALSE(withNul);
  EXPECT_EQ(withNul.error().message(), "plist: invalid binary property list (a string holds a NUL character)");

  // The first is a bare header with no trailer. The second is the 3-level plist cut at 30 of its
  // 63 bytes, inside the offset table, so its trailer is gone.
  for (std::string broken : {std::string("bplist00"), nestedBinaryPlist(3).substr(0, 30)}) {
    auto decoded = decodePlist(broken);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), "plist: invalid binary property list");
  }
}

// Any decodable form is accepted, but the root must be a dictionary, and the error names the kind
// that was found instead. Looking up a missing key gives nullptr.
TEST(Plist, DictionaryRootRequired) {
  auto array = decodePlistDictionary("(a, b)");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().message(), "plist: the root is an array, not a dictionary");
  auto dict = decodePlistDictionary("{ a = b; }");
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->find("b"), nullptr);
  EXPECT_EQ(*dict->find("a")->string(), "b");
}

}  // namespace
}  // namespace velto::base::apple
