// project.pbxproj read and written back: byte for byte when unchanged (in every form real projects come in), only the
// touched objects otherwise, in Xcode's layout and order; hostile files refused.
#include "base/apple/pbxproj.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/text.hpp"

namespace velto::base::apple {
namespace {

namespace fs = std::filesystem;
using testing::contains;

// Root of the source tree, set by the build; the fixture paths below are relative to it.
const fs::path kSource = VELTO_SOURCE_DIR;

// A missing file records a failure and yields an empty string. The test then goes on and fails on
// that text instead of stopping here.
std::string readText(const fs::path& path) {
  auto text = readFile(path.string());
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

// The search resumes after the inserted text rather than at the match. A replacement that contains
// the pattern, such as newline to CR LF, is therefore never matched again, so the loop cannot run
// forever.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The fixture projects and the forms real files come in, each made from them.
std::vector<std::pair<std::string, std::string>> projectForms() {
  // Five variants per fixture, fifteen in all, and each must come back unchanged from parse and
  // serialize.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, path] : std::vector<std::pair<std::string, fs::path>>{
           {"unity 54", kSource / "examples/ios-project/Unity-iPhone.xcodeproj/project.pbxproj"},
           {"app only 46", kSource / "tests/fixtures/ios/xcode/objv46-app-only/Game.xcodeproj/project.pbxproj"},
           {"synchronized 77",
            kSource / "tests/fixtures/ios/xcode/objv77-synchronized/App.xcodeproj/project.pbxproj"}}) {
    const std::string text = readText(path);
    out.emplace_back(name, text);
    out.emplace_back(name + ", CRLF", replaceAll(text, "\n", "\r\n"));
    // Drops the last byte, which in these fixtures is the final newline.
    out.emplace_back(name + ", no final newline", text.substr(0, text.size() - 1));
    out.emplace_back(name + ", comment before the root",
                     replaceAll(text, "// !$*UTF8*$!\n{", "// !$*UTF8*$!\n/* exported */ {"));
    out.emplace_back(name + ", byte order mark", "\xEF\xBB\xBF" + text);
  }
  return out;
}

// serialize() must give back the input exactly: line ends, a missing final newline, a comment
// outside any object and the byte order mark included.
TEST(Pbxproj, EveryFormIsWrittenBackByteForByte) {
  for (const auto& [name, text] : projectForms()) {
    SCOPED_TRACE(name);
    auto project = PbxProject::parse(text);
    ASSERT_TRUE(project) << project.error().message();
    EXPECT_EQ(project->serialize(), text);
    EXPECT_FALSE(project->rootObject().empty());
  }
}

TEST(Pbxproj, ReadsStringsAsWrittenAndIdsAsText) {
  auto project =
      PbxProject::parse(readText(kSource / "tests/fixtures/ios/xcode/objv46-app-only/Game.xcodeproj/project.pbxproj"));
  ASSERT_TRUE(project) << project.error().message();
  // The object version is kept as the text that was written, not as a number.
  EXPECT_EQ(project->objectVersion(), "46");
  // All-digit IDs stay text: references resolve through them.
  EXPECT_EQ(project->rootObject(), "100000000000000000000001");
  const PbxValue* root = project->object("100000000000000000000001");
  ASSERT_TRUE(root);
  // Quoted strings come back unescaped; this one holds an embedded quote and a tab.
  EXPECT_EQ(root->find("attributes")->stringAt("ORGANIZATIONNAME"), "Ostrel \"Games\" Ltd.\tBeijing");
  EXPECT_EQ(root->find("attributes")->stringAt("LastUpgradeCheck"), "0940") << "numbers stay as written";
  EXPECT_EQ(project->object("100000000000000000000028")->stringAt("path"), "README — lisez-moi.txt");
  EXPECT_EQ(project->isa("100000000000000000000013"), "PBXBuildFile");
  // A reference keeps the comment written after it.
  EXPECT_EQ(project->object("100000000000000000000013")->find("fileRef")->comment(), "Vendor.framework");
  const PbxValue* settings = project->object("100000000000000000000071")->find("buildSettings");
  EXPECT_EQ(settings->stringAt("CODE_SIGN_IDENTITY[sdk=iphoneos*]"), "iPhone Developer");

  // Escapes in one string: backslash-quote, a doubled backslash, n and t, \U00e9 giving é, and
  // octal \101 giving A. A single-quoted string and a data item are read as well.
  auto escapes = PbxProject::parse(
      "{ objects = { R = { isa = PBXProject; a = \"q\\\"b\\\\s\\nn\\tt\\U00e9\\101\"; b = 'single'; c = <0aFF 00>; }; "
      "};"
      " rootObject = R; }");
  ASSERT_TRUE(escapes) << escapes.error().message();
  EXPECT_EQ(escapes->object("R")->stringAt("a"), "q\"b\\s\nn\ttéA");
  EXPECT_EQ(escapes->object("R")->stringAt("b"), "single");
  // A data item keeps its source text, with its letter case and spaces.
  EXPECT_EQ(escapes->object("R")->find("c")->text(), "<0aFF 00>");
}

// Bare words may hold slashes and dots. Quotes are added for the empty string, angle brackets,
// dollar signs, hyphens, spaces, a double slash and non-ASCII text. Quote, backslash, newline and
// tab are escaped, and other control characters are written as \U with four hex digits.
TEST(Pbxproj, QuotesOnlyWhatXcodeQuotes) {
  for (const auto& [text, written] : std::vector<std::pair<std::string, std::string>>{
           {"Frameworks", "Frameworks"},
           {"VeltoSDK/VeltoSDK.xcframework", "VeltoSDK/VeltoSDK.xcframework"},
           {"/usr/lib/swift", "/usr/lib/swift"},
           {"", "\"\""},
           {"<group>", "\"<group>\""},
           {"$(inherited)", "\"$(inherited)\""},
           {"Unity-iPhone", "\"Unity-iPhone\""},
           {"a b", "\"a b\""},
           {"a//b", "\"a//b\""},
           {"say \"hi\"\\\n\t", "\"say \\\"hi\\\"\\\\\\n\\t\""},
           {"中文", "\"中文\""},
           {std::string("\x01", 1), "\"\\U0001\""},
       })
    EXPECT_EQ(quotePbxString(text), written) << text;
}

// A small project in Xcode's layout, sections for two types.
constexpr const char* kSmall =
    "// !$*UTF8*$!\n"
    "{\n"
    "\tarchiveVersion = 1;\n"
    "\tobjects = {\n"
    "\n"
    "/* Begin PBXBuildFile section */\n"
    "\t\tB1 /* a.framework in Frameworks */ = {isa = PBXBuildFile; fileRef = F1 /* a.framework */; };\n"
    "\t\tB3 /* c.framework in Frameworks */ = {isa = PBXBuildFile; fileRef = F3 /* c.framework */; };\n"
    "/* End PBXBuildFile section */\n"
    "\n"
    "/* Begin PBXProject section */\n"
    "\t\tP1 /* Project object */ = {\n"
    "\t\t\tisa = PBXProject;\n"
    "\t\t\ttargets = (\n"
    "\t\t\t);\n"
    "\t\t};\n"
    "/* End PBXProject section */\n"
    "\t};\n"
    "\trootObject = P1 /* Project object */;\n"
    "}\n";

TEST(Pbxproj, EditsTouchOnlyTheirObjectsInXcodesLayout) {
  auto project = PbxProject::parse(kSmall);
  ASSERT_TRUE(project) << project.error().message();
  // A new object of an existing section goes in its place by ID; one of a new type gets a section in its place by
  // type name; a changed object is rewritten where it stands.
  project->addObject("B2", PbxValue::dictionary({{"isa", "PBXBuildFile"}, {"fileRef", PbxValue("F2", "b.framework")}}),
                     "b.framework in Frameworks");
  // The keys are set out of sorted order. The expected output lists isa first and the rest sorted
  // by name, so the writer does the sorting.
  PbxValue reference = PbxValue::dictionary({{"isa", "PBXFileReference"}});
  reference.set("sourceTree", PbxValue("<group>"));
  reference.set("path", PbxValue("VeltoSDK/b.framework"));
  reference.set("lastKnownFileType", PbxValue("wrapper.framework"));
  project->addObject("F2", reference, "b.framework");
  // PBXFileReference objects come out on one line like PBXBuildFile, while PBXGroup and PBXProject
  // objects spread over several lines.
  PbxValue group =
      PbxValue::dictionary({{"isa", "PBXGroup"}, {"children", PbxValue::array({PbxValue("F2", "b.framework")})}});
  group.set("name", PbxValue("Frameworks"));
  project->addObject("G1", group, "Frameworks");
  // object() gives access to the stored object, so this push changes the project itself, and the
  // target is written with its comment.
  project->object("P1")->find("targets")->items().push_back(PbxValue("T1", "Game"));
  project->object("P1")->set("attributes", PbxValue::dictionary({{"LastUpgradeCheck", "1500"}}));

  // The new PBXFileReference section lands between PBXBuildFile and PBXGroup, so sections follow
  // type-name order, each one preceded by a blank line.
  EXPECT_EQ(project->serialize(),
            "// !$*UTF8*$!\n"
            "{\n"
            "\tarchiveVersion = 1;\n"
            "\tobjects = {\n"
            "\n"
            "/* Begin PBXBuildFile section */\n"
            "\t\tB1 /* a.framework in Frameworks */ = {isa = PBXBuildFile; fileRef = F1 /* a.framework */; };\n"
            "\t\tB2 /* b.framework in Frameworks */ = {isa = PBXBuildFile; fileRef = F2 /* b.framework */; };\n"
            "\t\tB3 /* c.framework in Frameworks */ = {isa = PBXBuildFile; fileRef = F3 /* c.framework */; };\n"
            "/* End PBXBuildFile section */\n"
            "\n"
            "/* Begin PBXFileReference section */\n"
            "\t\tF2 /* b.framework */ = {isa = PBXFileReference; lastKnownFileType = wrapper.framework; path = "
            "VeltoSDK/b.framework; sourceTree = \"<group>\"; };\n"
            "/* End PBXFileReference section */\n"
            "\n"
            "/* Begin PBXGroup section */\n"
            "\t\tG1 /* Frameworks */ = {\n"
            "\t\t\tisa = PBXGroup;\n"
            "\t\t\tchildren = (\n"
            "\t\t\t\tF2 /* b.framework */,\n"
            "\t\t\t);\n"
            "\t\t\tname = Frameworks;\n"
            "\t\t};\n"
            "/* End PBXGroup section */\n"
            "\n"
            "/* Begin PBXProject section */\n"
            "\t\tP1 /* Project object */ = {\n"
            "\t\t\tisa = PBXProject;\n"
            "\t\t\tattributes = {\n"
            "\t\t\t\tLastUpgradeCheck = 1500;\n"
            "\t\t\t};\n"
            "\t\t\ttargets = (\n"
            "\t\t\t\tT1 /* Game */,\n"
            "\t\t\t);\n"
            "\t\t};\n"
            "/* End PBXProject section */\n"
            "\t};\n"
            "\trootObject = P1 /* Project object */;\n"
            "}\n");

  // Re-read, the edits read back the same; removing what was added gives the file it started from.
  auto again = PbxProject::parse(project->serialize());
  ASSERT_TRUE(again) << again.error().message();
  // A second round trip of the edited text changes nothing.
  EXPECT_EQ(again->serialize(), project->serialize());
  // Removing the three added objects and undoing both edits to P1 must give back kSmall byte for
  // byte.
  again->removeObject("B2");
  again->removeObject("F2");
  again->removeObject("G1");
  again->object("P1")->find("targets")->items().clear();
  again->object("P1")->erase("attributes");
  EXPECT_EQ(again->serialize(), kSmall) << "emptied sections go with their blank line";
}

TEST(Pbxproj, AnObjectRemovedAndAddedAgainUnchangedKeepsItsBytes) {
  const std::string crlf = replaceAll(kSmall, "\n", "\r\n");
  auto project = PbxProject::parse(crlf);
  ASSERT_TRUE(project) << project.error().message();
  // A copy, so the value still exists after its object is removed.
  PbxValue copy = *project->object("B1");
  project->removeObject("B1");
  // Re-added unchanged under a different comment, B1 is still written with its old bytes and
  // comment, so the CRLF text comes back whole.
  project->addObject("B1", copy, "other comment");
  EXPECT_EQ(project->serialize(), crlf);
  // A change keeps the file's line ends.
  project->object("P1")->find("targets")->items().push_back(PbxValue("T1"));
  // The rewritten array ends each of its lines with CR LF, matching the rest of the file.
  EXPECT_TRUE(contains(project->serialize(), "\t\t\ttargets = (\r\n\t\t\t\tT1,\r\n\t\t\t);\r\n"))
      << project->serialize();
  // Once every CR LF is removed no newline is left, so no line was written with a bare LF.
  EXPECT_FALSE(contains(replaceAll(project->serialize(), "\r\n", ""), "\n"));
}

TEST(Pbxproj, DerivedIdsAreStableAndFree) {
  auto project = PbxProject::parse(kSmall);
  ASSERT_TRUE(project);
  // The same key gives the same ID: 24 characters of uppercase hex. A different key gives a
  // different ID.
  const std::string id = project->derivedId("PBXFileReference:<group>:VeltoSDK/VeltoSDK.xcframework");
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_EQ(project->derivedId("PBXFileReference:<group>:VeltoSDK/VeltoSDK.xcframework"), id);
  EXPECT_NE(project->derivedId("PBXFileReference:<group>:VeltoSDK/VeltoSDKQQ.xcframework"), id);
  // An ID that an object has already is passed over.
  project->addObject(id, PbxValue::dictionary({{"isa", "PBXGroup"}}), "");
  const std::string next = project->derivedId("PBXFileReference:<group>:VeltoSDK/VeltoSDK.xcframework");
  EXPECT_NE(next, id);
  EXPECT_EQ(next.size(), 24u);
}

TEST(Pbxproj, HostileFilesAreRefused) {
  // 200 nested arrays, which this test requires the parser to refuse as too deep.
  const std::string deep = "{ objects = { R = { isa = PBXProject; a = " + std::string(200, '(') +
                           std::string(200, ')') + "; }; }; rootObject = R; }";
  // The string alone holds kMaxBytes characters, so the whole file passes the limit that the
  // message gives as 67108864 bytes.
  const std::string huge = "{ objects = {}; rootObject = R; a = \"" + std::string(PbxProject::kMaxBytes, 'x') + "\"; }";
  struct Case {
    std::string name, text, error;
  };
  // Messages are compared exactly, including the line number where one is given. A missing
  // rootObject is reported as the empty ID.
  for (const auto& c : std::vector<Case>{
           {"empty", "", "pbxproj: line 1: the project must start with \"{\""},
           {"nested too deep", deep, "pbxproj: the project is nested too deep"},
           {"too large", huge, "pbxproj: the file is larger than 67108864 bytes"},
           {"comment not closed", "{ /* objects", "pbxproj: line 1: a comment is not closed"},
           {"string not closed", "{\n a = \"b;\n}", "pbxproj: line 2: a quoted string is not closed"},
           {"no objects", "{ rootObject = R; }", "pbxproj: the project has no objects table"},
           {"no root object", "{ objects = { R = {isa = PBXProject;}; }; }",
            "pbxproj: the root object \"\" is not in the objects table"},
           {"root object missing", "{ objects = {}; rootObject = R; }",
            "pbxproj: the root object \"R\" is not in the objects table"},
           {"object twice", "{ objects = { R = {isa = PBXProject;}; R = {isa = PBXGroup;}; }; rootObject = R; }",
            "pbxproj: the object \"R\" is defined twice"},
           {"object without isa", "{ objects = { R = {isa = PBXProject;}; X = {name = a;}; }; rootObject = R; }",
            "pbxproj: the object \"X\" is no dictionary with an isa"},
           {"object no dictionary", "{ objects = { R = (a); }; rootObject = R; }",
            "pbxproj: the object \"R\" is no dictionary with an isa"},
           {"text after the end", "{ objects = { R = {isa = PBXProject;}; }; rootObject = R; } }",
            "pbxproj: line 1: unexpected text after the end of the project"},
           {"missing semicolon", "{ objects = { R = {isa = PBXProject} }; rootObject = R; }",
            "pbxproj: line 1: expected \";\" after a dictionary value"},
           {"array without comma", "{ a = (b c); }", "pbxproj: line 1: expected \",\" or \")\" in an array"},
           {"bad data", "{ a = <0g>; }", "pbxproj: line 1: a data item holds a character that is no hex digit"},
       }) {
    SCOPED_TRACE(c.name);
    auto project = PbxProject::parse(c.text);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error().message(), c.error);
  }
}

}  // namespace
}  // namespace velto::base::apple
