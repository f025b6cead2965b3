/*
 * Checks the compiled-XML reader against inputs from the test builders and against manifests
 * inside fixture APKs. String pools are round-tripped in both encodings; documents are built event
 * by event with XmlBuilder, parsed with parseBinaryXml, inspected through the element and
 * attribute lookups, and rendered back with toTextXml. Broken inputs are matched on a fragment of
 * the error message, so each case shows which check refused it. Fixture archives are opened
 * read-only with libzip and discarded without changes.
 */
#include "base/apk/binary_xml.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "apk_builders.hpp"
#include "base/apk/resource_table.hpp"

namespace velto::base::apk {
namespace {

using testing::Attr;
using testing::Bytes;
using testing::XmlBuilder;

// A std::string copy, so the namespace can be passed where the builder takes std::string.
const std::string kAndroid(kAndroidNamespace);

// The bytes of one entry of a zip file; empty when it is missing.
Bytes zipEntry(const std::string& zipPath, const char* name) {
  // Reads the whole entry in 4 KiB pieces until zip_fread returns 0 or an error; a missing archive
  // or entry yields no bytes, which the fixture test treats as a failure.
  Bytes out;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, nullptr);
  if (za == nullptr) return out;
  if (zip_file_t* f = zip_fopen(za, name, 0)) {
    char buf[4096];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    zip_fclose(f);
  }
  zip_discard(za);
  return out;
}

// plainValue formats with no resource context; noName answers for any attribute known only by its
// resource ID, and the first document test expects no such name in its output.
std::string plainValue(const XmlAttribute& a) { return formatValue(a.value, a.rawValue, a.resourceId, {}); }
std::string noName(const XmlAttribute&) { return "unnamed"; }

TEST(StringPool, DecodesUtf8AndUtf16Alike) {
  // Covers the empty string, non-ASCII text, characters outside the BMP and a 200-byte string
  // whose lengths need the two-byte UTF-8 form.
  const std::vector<std::string> strings = {"", "plain", "Grüße", "游戏", "emoji 🎮", std::string(200, 'x')};
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
    const Bytes chunk = testing::stringPool(strings, utf8);
    auto pool = StringPool::parse(ByteView(chunk));
    ASSERT_TRUE(pool) << pool.error().message();
    EXPECT_EQ(pool->isUtf8(), utf8);
    ASSERT_EQ(pool->size(), strings.size());
    for (std::uint32_t i = 0; i < strings.size(); ++i) {
      auto s = pool->at(i);
      ASSERT_TRUE(s) << s.error().message();
      EXPECT_EQ(*s, strings[i]);
    }
    // One past the last index is an error, while get maps the no-string index 0xffffffff to an
    // empty string.
    EXPECT_FALSE(pool->at(static_cast<std::uint32_t>(strings.size())));
    EXPECT_EQ(pool->get(0xffffffffu), "");
  }
}

TEST(StringPool, RefusesPoolsThatDoNotFit) {
  const Bytes good = testing::stringPool({"abc", "def"}, true);
  struct Case {
    std::string name;
    Bytes bytes;
  };
  Bytes shortHeader = good;
  shortHeader[2] = 16;  // header size below the pool header
  Bytes tooMany = good;
  testing::set32(tooMany, 8, 1000);         // more offsets than the chunk holds
  Bytes cut(good.begin(), good.end() - 4);  // the chunk says it is longer than the bytes
  const Case cases[] = {{"header size", shortHeader}, {"string count", tooMany}, {"truncated", cut}, {"empty", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(StringPool::parse(ByteView(c.bytes)));
  }
  // A string whose length runs past the pool is an error of that string only.
  Bytes longString = good;
  // Strings start at 36, after the 28-byte header and two offsets, and "abc" is stored as 03 03
  // abc 00. Writing 0x7f into both length bytes claims 127 bytes where only 12 of string data
  // follow, while the second string's offset is untouched.
  longString[28 + 8] = 0x7f;  // first string's UTF-16 length byte stays, UTF-8 length is next
  longString[28 + 8 + 1] = 0x7f;
  auto pool = StringPool::parse(ByteView(longString));
  ASSERT_TRUE(pool);
  EXPECT_FALSE(pool->at(0));
  EXPECT_EQ(*pool->at(1), "def");
}

TEST(BinaryXml, ParsesElementsAttributesNamespacesAndText) {
  // Both attribute names enter the pool first and are mapped to their IDs, so androidAttribute can
  // match them by name or by ID.
  XmlBuilder b({{"name", 0x01010003}, {"exported", 0x01010010}});
  // The exported attribute has no raw value and data 0xffffffff, which the parser reports as a
  // boolean and the text form prints as true.
  b.ns("android", kAndroid)
      .start("", "manifest", {{"", "package", "com.example"}})
      .start("", "application")
      .start("", "activity", {{kAndroid, "name", ".Main"}, {kAndroid, "exported", std::nullopt, 0x12, 0xffffffffu}})
      .end("", "activity")
      .start("", "note")
      .text("a < b")
      .end("", "note")
      .end("", "application")
      .end("", "manifest")
      .ns("android", kAndroid, false);
  auto doc = parseBinaryXml(b.build());
  ASSERT_TRUE(doc) << doc.error().message();
  const XmlElement& root = doc->root;
  EXPECT_EQ(root.name, "manifest");
  ASSERT_EQ(root.namespaces.size(), 1u);
  EXPECT_EQ(root.namespaces[0].prefix, "android");
  ASSERT_NE(root.attribute("", "package"), nullptr);
  EXPECT_EQ(root.attribute("", "package")->rawValue, "com.example");
  ASSERT_EQ(root.children.size(), 1u);
  const XmlElement& app = root.children[0];
  ASSERT_EQ(app.children.size(), 2u);
  const XmlElement& activity = app.children[0];
  const XmlAttribute* name = activity.androidAttribute("name", 0x01010003);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->resourceId, 0x01010003u);
  EXPECT_EQ(*name->rawValue, ".Main");
  const XmlAttribute* exported = activity.androidAttribute("exported", 0x01010010);
  ASSERT_NE(exported, nullptr);
  EXPECT_FALSE(exported->rawValue.has_value());
  EXPECT_TRUE(exported->value.is(ValueType::IntBoolean));
  EXPECT_EQ(app.children[1].text, "a < b");

  // Expected text: root attributes and namespace declarations each on their own line, child
  // attributes inline, and text escaped.
  EXPECT_EQ(toTextXml(*doc, plainValue, noName),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<manifest package=\"com.example\"\n"
            "  xmlns:android=\"http://schemas.android.com/apk/res/android\">\n"
            "    <application>\n"
            "        <activity android:name=\".Main\" android:exported=\"true\" />\n"
            "        <note>a &lt; b</note>\n"
            "    </application>\n"
            "</manifest>");
}

TEST(BinaryXml, AttributesKeptOnlyByResourceIdAreFoundAndNamed) {
  // Shrunk APKs drop attribute names from the pool; the resource map still names them.
  XmlBuilder b({{"", 0x01010003}}, /*utf8=*/false);
  b.ns("android", kAndroid)
      .start("", "manifest")
      .start("", "uses-permission", {{kAndroid, "", "android.permission.INTERNET"}});
  b.end("", "uses-permission").end("", "manifest");
  auto doc = parseBinaryXml(b.build());
  ASSERT_TRUE(doc) << doc.error().message();
  const XmlElement& permission = doc->root.children.at(0);
  const XmlAttribute* name = permission.androidAttribute("name", 0x01010003);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name->rawValue, "android.permission.INTERNET");
  // The namer gives the name from the resource ID.
  EXPECT_NE(toTextXml(*doc, plainValue, [](const XmlAttribute& a) { return a.resourceId == 0x01010003 ? "name" : "?"; })
                .find("<uses-permission android:name=\"android.permission.INTERNET\" />"),
            std::string::npos);
}

TEST(BinaryXml, EscapesValuesAndText) {
  // Only &, < and " are replaced; >, ' and tab pass through, and a control byte becomes a numeric
  // reference.
  EXPECT_EQ(escapeXml("a&b<c>d\"e'f\tg"), "a&amp;b&lt;c>d&quot;e'f\tg");
  EXPECT_EQ(escapeXml(std::string("x\x01y", 3)), "x&#1;y");
}

TEST(BinaryXml, RefusesBrokenFiles) {
  // Rebuilt per case, so each edit starts from the same valid two-element document.
  const auto valid = [] {
    XmlBuilder b;
    b.start("", "manifest").start("", "application").end("", "application").end("", "manifest");
    return b.build();
  };
  struct Case {
    std::string name;
    Bytes bytes;
    std::string messagePart;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "truncated"});
  Bytes wrongType = valid();
  // Changes the low byte of the outer chunk type.
  wrongType[0] = 0x02;
  cases.push_back({"not an XML chunk", wrongType, "not a compiled XML"});
  Bytes cut = valid();
  // The outer header still claims the full size.
  cut.resize(cut.size() - 10);
  cases.push_back({"truncated", cut, "runs past the end"});
  {
    XmlBuilder b;
    // An end event with no open element.
    b.end("", "manifest");
    cases.push_back({"end before start", b.build(), "not started"});
  }
  {
    XmlBuilder b;
    b.start("", "a").end("", "a").start("", "b").end("", "b");
    cases.push_back({"two roots", b.build(), "second root"});
  }
  {
    XmlBuilder b;
    // A pool with one string and no nodes at all.
    b.index("only");
    cases.push_back({"no element", b.build(), "no root element"});
  }
  {
    Bytes badIndex = valid();
    // The element name of the first start element points past the pool.
    const std::size_t poolSize = badIndex[8 + 4] | (badIndex[8 + 5] << 8);
    testing::set32(badIndex, 8 + poolSize + 16 + 4, 99);
    cases.push_back({"string index out of range", badIndex, "out of range"});
  }
  {
    XmlBuilder b;
    // 600 nested start events, with no end events.
    for (int i = 0; i < 600; ++i) b.start("", "deep");
    cases.push_back({"too deep", b.build(), "too deeply"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parseBinaryXml(c.bytes);
    ASSERT_FALSE(doc);
    // Each case must fail with its own message fragment, not merely fail.
    EXPECT_NE(doc.error().message().find(c.messagePart), std::string::npos) << doc.error().message();
  }
}

TEST(BinaryXml, ReadsTheFixtureManifests) {
  // The fixture APKs come from the source tree, whose path the build supplies.
  const std::string apks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";
  struct Case {
    std::string apk;
    std::string package;
    std::size_t permissions;
  };
  const Case cases[] = {{"good-xiaomi.apk", "com.ostrel.demogame.mi", 2},
                        {"dangerous-permissions.apk", "com.ostrel.demogame.mi", 5},
                        {"query-packages.apk", "com.ostrel.demogame.social", 2},
                        {"channel-yingyongbao.apk", "com.tencent.tmgp.ostrel.demogame", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apk);
    const Bytes manifest = zipEntry(apks + c.apk, "AndroidManifest.xml");
    ASSERT_FALSE(manifest.empty());
    auto doc = parseBinaryXml(manifest);
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_NE(doc->root.attribute("", "package"), nullptr);
    EXPECT_EQ(doc->root.attribute("", "package")->rawValue, c.package);
    std::size_t permissions = 0;
    bool sdk = false;
    // Only the root's direct children are counted, and each manifest must have a uses-sdk whose
    // minimum SDK is decimal 23.
    for (const auto& child : doc->root.children) {
      permissions += child.name == "uses-permission";
      if (child.name == "uses-sdk") {
        sdk = true;
        const XmlAttribute* min = child.androidAttribute("minSdkVersion", 0x0101020c);
        ASSERT_NE(min, nullptr);
        EXPECT_TRUE(min->value.is(ValueType::IntDec));
        EXPECT_EQ(min->value.data, 23u);
      }
    }
    EXPECT_EQ(permissions, c.permissions);
    EXPECT_TRUE(sdk);
  }
}

}  // namespace
}  // namespace velto::base::apk
