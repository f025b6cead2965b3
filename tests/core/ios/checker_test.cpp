/*
 * Tests the iOS package checks, each built from one piece of an app bundle. The JSON checker reads
 * VeltoSDK.json and UOPSDKConfig.json from a folder, and the plist checker reads Info.plist. The
 * provision checker takes the first developer certificate from a .mobileprovision, and the Mach-O
 * checker reads the entitlements of a thin or fat executable. Each check returns a result with an
 * error Id, a Passed flag and a developer message that puts every mismatch on its own line. The
 * IPA checker first refuses archives whose entries leave the extraction folder or are symbolic
 * links, then unpacks what the checks read into a temporary folder that is removed when the
 * checker is reset.
 */
#include "core/ios/checker/checker.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/apple/plist.hpp"
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace velto::ios::checker {
namespace {

using base::apple::decodeTextPlist;

// Builds the distro that the checks compare against; only the domains and parameters vary between
// tests, while the name, bundle id and platform stay fixed.
provider::Distro distro(std::vector<std::string> domains, std::map<std::string, std::string> parameters) {
  provider::Distro d;
  d.Name = "app_store";
  d.BundleId = "com.ostrel.demogame";
  d.Platform = "ios";
  d.Domains = std::move(domains);
  d.Parameters = std::move(parameters);
  return d;
}

// E1 over a bundle folder holding `veltoJson` (nothing when empty).
check_reportor::CheckResult checkVeltoJson(const std::string& veltoJson, const provider::Distro& d) {
  // A fresh scratch folder per call keeps one case's file out of the next. A missing VeltoSDK.json
  // does not stop construction; it shows up later as a failed E1 result with "File not found".
  testing::ScratchDir app;
  if (!veltoJson.empty()) app.write("VeltoSDK.json", veltoJson);
  auto checker = NewJsonChecker(app.path());
  // On a construction failure an empty result is returned, so the caller's per-case assertions
  // still run and name the file.
  EXPECT_TRUE(checker) << checker.error().message();
  return checker ? checker->CheckVeltoSDKJson(d) : check_reportor::CheckResult{};
}

TEST(IOSJsonChecker, VeltoSDKJsonAgainstTheDistro) {
  // Domains are compared as sets: the first case lists them in the other order and still passes.
  const auto d = distro({"applog", "ostrel_account"}, {{"applog_app_id", "520041"}, {"sdk_ios_version", "4.6.2"}});
  struct Case {
    std::string file;
    bool passed;
    std::string message;
  };
  // A null domains value counts as not found, while an empty list counts as present. The last case
  // shows the message order when several checks fail: redundant then missing domains, redundant
  // then missing parameters, then each differing value, one per line; a wrong distro name such as
  // "x" adds no line.
  const std::vector<Case> cases = {
      {R"({"distro":"app_store","domains":["ostrel_account","applog"],"parameters":{"applog_app_id":"520041","sdk_ios_version":"4.6.2"}})",
       true, "Check passed"},
      {"", false, "File not found: VeltoSDK.json"},
      {R"({"domains":[],"parameters":{}})", false, "Property not found in VeltoSDK.json: distro"},
      {R"({"distro":"app_store","domains":null,"parameters":{}})", false,
       "Property not found in VeltoSDK.json: domains"},
      {R"({"distro":"app_store","domains":["applog"]})", false, "Property not found in VeltoSDK.json: parameters"},
      // An empty list is there, and compared as an empty set.
      {R"({"distro":"app_store","domains":[],"parameters":{"applog_app_id":"520041","sdk_ios_version":"4.6.2"}})",
       false, "Missing Domains: [applog ostrel_account]"},
      {R"({"distro":"x","domains":["applog","weibo"],"parameters":{"applog_app_id":"52004","foo":"1"}})", false,
       "Redundant domains exist: [weibo]\nMissing Domains: [ostrel_account]\nRedundant parameters exist: [foo]\n"
       "Missing parameters: [sdk_ios_version]\nExpecting applog_app_id \"520041\", got \"52004\""},
  };
  // Every case reports Id E1 and the same check name, whether it passed or not.
  for (const auto& c : cases) {
    const auto result = checkVeltoJson(c.file, d);
    EXPECT_EQ(result.Passed, c.passed) << c.file;
    EXPECT_EQ(result.Id, "E1");
    EXPECT_EQ(result.Name, "VeltoSDK.json 文件错误");
    EXPECT_EQ(result.DeveloperMessage, c.message) << c.file;
  }
}

// A file that exists but cannot be decoded or read makes NewJsonChecker fail outright, unlike a
// missing file. The error names the path and the stage, either the JSON decode or the file read.
TEST(IOSJsonChecker, UnreadableFilesEndTheRun) {
  testing::ScratchDir app;
  // A number where the distro name should be a string fails the decode itself, not a later check.
  app.write("VeltoSDK.json", R"({"distro": 5})");
  auto checker = NewJsonChecker(app.path());
  ASSERT_FALSE(checker);
  EXPECT_TRUE(checker.error().message().starts_with("failed to unmarshal JSON from " + app.path() + "/VeltoSDK.json: "))
      << checker.error().message();

  app.write("VeltoSDK.json", R"({"distro":"a","domains":[],"parameters":{}})");
  app.write("UOPSDKConfig.json", "{");
  checker = NewJsonChecker(app.path());
  ASSERT_FALSE(checker);
  EXPECT_TRUE(
      checker.error().message().starts_with("failed to unmarshal JSON from " + app.path() + "/UOPSDKConfig.json: "));

  std::filesystem::remove(app / "UOPSDKConfig.json");
  // A directory standing where the file should be makes the read fail, which gives the "failed to
  // read file" prefix instead of the decode prefix.
  std::filesystem::create_directory(app / "UOPSDKConfig.json");
  checker = NewJsonChecker(app.path());
  ASSERT_FALSE(checker);
  EXPECT_TRUE(checker.error().message().starts_with("failed to read file " + app.path() + "/UOPSDKConfig.json: "));
}

// E17 compares each UOPSDKConfig.json key with the distro parameter of the same name carrying the
// "douyin_" prefix, such as app_id against douyin_app_id.
TEST(IOSJsonChecker, UOPSDKConfigAgainstTheDouyinParameters) {
  struct Case {
    std::string file;  // empty: no UOPSDKConfig.json
    std::map<std::string, std::string> parameters;
    std::string message;  // empty: passed
  };
  // debug_mode in the file is a JSON boolean, while the parameter is text passed through
  // parameterAsBool. "True" matches true, an absent parameter expects false, and "yes" is not a
  // truth value, so it also expects false.
  const std::map<std::string, std::string> douyin = {
      {"douyin_app_id", "dy1"}, {"douyin_osdk_type", "lite"}, {"douyin_debug_mode", "True"}};
  // An empty object passes against an empty parameter map, and differing values are reported in
  // the order app_id, osdk_type, debug_mode.
  const std::vector<Case> cases = {
      {R"({"app_id":"dy1","osdk_type":"lite","debug_mode":true})", douyin, ""},
      {R"({"app_id":"dy1","osdk_type":"lite","debug_mode":false})",
       {{"douyin_app_id", "dy1"}, {"douyin_osdk_type", "lite"}},
       ""},
      {R"({"app_id":"dy1","osdk_type":"lite","debug_mode":true})",
       {{"douyin_app_id", "dy1"}, {"douyin_osdk_type", "lite"}, {"douyin_debug_mode", "yes"}},
       "Expecting debug_mode \"false\", got \"true\""},
      {R"({"app_id":"dy2","osdk_type":"full","debug_mode":false})", douyin,
       "Expecting app_id \"dy1\", got \"dy2\"\nExpecting osdk_type \"lite\", got \"full\"\n"
       "Expecting debug_mode \"true\", got \"false\""},
      {R"({})", {}, ""},
      {"", douyin, "File not found: UOPSDKConfig.json"},
  };
  for (const auto& c : cases) {
    testing::ScratchDir app;
    // VeltoSDK.json must decode for the checker to be built at all, so each case writes a minimal
    // valid one.
    app.write("VeltoSDK.json", R"({"distro":"a","domains":["douyin"],"parameters":{}})");
    if (!c.file.empty()) app.write("UOPSDKConfig.json", c.file);
    auto checker = NewJsonChecker(app.path());
    ASSERT_TRUE(checker) << checker.error().message();
    const auto result = checker->CheckUOPSDKConfigJson(distro({"douyin"}, c.parameters));
    EXPECT_EQ(result.Id, "E17");
    EXPECT_EQ(result.Passed, c.message.empty()) << c.file;
    EXPECT_EQ(result.DeveloperMessage, c.message.empty() ? "Check passed" : c.message) << c.file;
  }
  // Only the spellings listed first are tested as true; mixed case like "tRUE", a leading space
  // and "yes" all read as false.
  for (const char* truth : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(parameterAsBool(truth)) << truth;
  for (const char* other : {"", "0", "yes", "tRUE", " true"}) EXPECT_FALSE(parameterAsBool(other)) << other;
}

TEST(IOSChecker, UniversalLinksBecomeAssociatedDomains) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"https://demo.ostrel.example/app/", "applinks:demo.ostrel.example"},
      {"demo.ostrel.example", "applinks:demo.ostrel.example"},
      {"links.ostrel.example:8443", "applinks:links.ostrel.example:8443"},
      {"https://user@links.ostrel.example:8443/x?y#z", "applinks:links.ostrel.example:8443"},
      {"HTTPS://Demo.Example", "applinks:Demo.Example"},
  };
  for (const auto& [url, entry] : good) {
    auto converted = convertToAppLinks(url);
    ASSERT_TRUE(converted) << url << ": " << converted.error().message();
    EXPECT_EQ(*converted, entry);
  }
  // "http//" has no scheme separator, so no host is found. Parse failures name the stage, either
  // before or after the scheme was added, and quote the text that was parsed.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"http//demo.example", "URL doesn't contain a valid host"},
      {"https:", "URL doesn't contain a valid host"},
      {"", "URL doesn't contain a valid host"},
      {"demo.example/%zz", "invalid URL: parse \"demo.example/%zz\": invalid URL escape \"%zz\""},
      {"demo.example:x",
       "invalid URL after adding schema: parse \"https://demo.example:x\": invalid port \":x\" after host"},
      {"a\nb", "invalid URL: parse \"a\\nb\": net/url: invalid control character in URL"},
  };
  for (const auto& [url, message] : bad) {
    auto converted = convertToAppLinks(url);
    ASSERT_FALSE(converted) << url;
    EXPECT_EQ(converted.error().message(), message);
  }
}

TEST(IOSPlistChecker, ItemChecks) {
  // Uses the old-style text plist syntax; the "<*I3>" item puts a non-string value among the
  // schemes.
  auto plist = decodeTextPlist(
      "{ CFBundleIdentifier = com.ostrel.demogame; NSCameraUsageDescription = \"\";"
      "  LSApplicationQueriesSchemes = ( weixin, weixinULAPI, <*I3>, mqq ); }");
  ASSERT_TRUE(plist);
  const PlistChecker checker{*plist};
  EXPECT_TRUE(checker.CheckBundleID("com.ostrel.demogame").Passed);
  EXPECT_EQ(checker.CheckBundleID("com.ostrel.other").DeveloperMessage,
            "Expecting bundle_id \"com.ostrel.other\", got \"com.ostrel.demogame\"");

  // CheckPermission returns a CheckResult with a CheckPassed flag and a list of errors; on success
  // the list holds one entry reading "Check passed".
  const CheckResult camera = checker.CheckPermission("NSCameraUsageDescription", ErrCameraPermission);
  EXPECT_TRUE(camera.CheckPassed);  // any value, the empty one included
  ASSERT_EQ(camera.Errors.size(), 1u);
  EXPECT_EQ(camera.Errors[0].DeveloperMessage, "Check passed");
  // A missing usage-description key fails with the error passed in, here E5, and names the key.
  const CheckResult microphone = checker.CheckPermission("NSMicrophoneUsageDescription", ErrMicrophonePermission);
  EXPECT_FALSE(microphone.CheckPassed);
  EXPECT_EQ(microphone.Errors[0].Id, "E5");
  EXPECT_EQ(microphone.Errors[0].DeveloperMessage, "Unable to find \"NSMicrophoneUsageDescription\" in Info.plist");

  // CheckScheme takes a list of schemes and reports one that is absent from
  // LSApplicationQueriesSchemes; the non-string item in the array does not stop the check.
  EXPECT_TRUE(checker.CheckScheme(SchemesWeixin, ErrSchemeWeixin).Passed);
  // Of two missing schemes the first in list order is named.
  EXPECT_EQ(checker.CheckScheme(SchemesQQ, ErrSchemeQQ).DeveloperMessage,
            "Missing scheme \"mqqapi\" in LSApplicationQueriesSchemes");
  EXPECT_EQ(checker.CheckScheme(SchemesWeixinSDK, ErrSchemeWeixinSdk).DeveloperMessage,
            "Missing scheme \"weixinURLParamsAPI\" in LSApplicationQueriesSchemes");

  // A bundle id that is not a string is reported as not found. A scheme value that is a single
  // string instead of an array gets its own message.
  auto other = decodeTextPlist("{ CFBundleIdentifier = <*I42>; LSApplicationQueriesSchemes = weixin; }");
  ASSERT_TRUE(other);
  const PlistChecker odd{*other};
  EXPECT_EQ(odd.CheckBundleID("com.ostrel.demogame").DeveloperMessage,
            "Unable to find \"CFBundleIdentifier\" in Info.plist");
  EXPECT_EQ(odd.CheckScheme(SchemesWeixin, ErrSchemeWeixin).DeveloperMessage,
            "\"LSApplicationQueriesSchemes\" is not a valid array");
  // An empty dictionary gives the not-found message for the schemes key.
  const PlistChecker empty{base::apple::PlistValue(base::apple::PlistValue::Dictionary())};
  EXPECT_EQ(empty.CheckScheme(SchemesWeixin, ErrSchemeWeixin).DeveloperMessage,
            "Unable to find \"LSApplicationQueriesSchemes\" in Info.plist");
}

TEST(IOSPlistChecker, InfoPlistThatCannotBeRead) {
  testing::ScratchDir dir;
  // NewPlistChecker reports a file it cannot open, a root that is not a dictionary, and also has
  // to accept a binary plist.
  EXPECT_TRUE(NewPlistChecker(dir / "Info.plist").error().message().starts_with("failed to open Info.plist: open "));
  dir.write("Info.plist", "(a, b)");
  EXPECT_EQ(NewPlistChecker(dir / "Info.plist").error().message(),
            "failed to decode Info.plist: plist: the root is an array, not a dictionary");
  ASSERT_TRUE(NewPlistChecker(testing::iosFixturePath("plists/Info.binary.plist")));
}

// The example game's iOS signing key, as the build server hands it out.
core::IOSSigningKey demoKey() {
  // Both values are upper-case hexadecimal, the form CheckSigning compares against.
  core::IOSSigningKey key;
  key.CertSerialNumber = "6522AF199B1D23C2EC191DD004484BE0BA0D5272";
  key.CertSha1 = "081B9D9FA2EDCC519467D186947BA118D4D4FE9E";
  return key;
}

TEST(IOSProvisionChecker, FirstDeveloperCertificateAgainstTheSigningKey) {
  // The fixtures hold the same certificate stored as DER and as PEM. Both must pass and give the
  // same fingerprint, which certFingerprintSHA1 returns in lower case.
  for (const char* profile : {"profiles/der-certificate.mobileprovision", "profiles/pem-certificate.mobileprovision"}) {
    auto checker = NewProvisionChecker(testing::iosFixturePath(profile));
    ASSERT_TRUE(checker) << profile << ": " << checker.error().message();
    EXPECT_TRUE(checker->CheckSigning(demoKey()).Passed) << profile;
    EXPECT_EQ(certFingerprintSHA1(checker->Cert.Der), "081b9d9fa2edcc519467d186947ba118d4d4fe9e");
  }
  auto checker = NewProvisionChecker(testing::iosFixturePath("profiles/der-certificate.mobileprovision"));
  ASSERT_TRUE(checker);
  // Letter case counts: the server's values must be upper case.
  auto lower = demoKey();
  lower.CertSha1 = base::asciiLower(lower.CertSha1);
  auto otherSerial = demoKey();
  // A serial differing only in its last digit fails too, so both the serial and the SHA-1 must
  // match.
  otherSerial.CertSerialNumber = "6522AF199B1D23C2EC191DD004484BE0BA0D5273";
  for (const auto& key : {lower, otherSerial}) {
    // Every mismatch gives the same E3 message, without saying which of the two values differed.
    const auto result = checker->CheckSigning(key);
    EXPECT_FALSE(result.Passed);
    EXPECT_EQ(result.Id, "E3");
    EXPECT_EQ(result.DeveloperMessage, "Certificate signing key not match");
  }
}

TEST(IOSProvisionChecker, ProfilesThatCannotBeRead) {
  const std::string pem = testing::iosFixture("../../../examples/game/keys/ios/demo-game-distribution.pem");
  // Wraps a DeveloperCertificates value in a plist with non-XML bytes before and after it. The
  // checker has to find the plist between "<?xml" and "</plist>" and ignore the bytes around it.
  auto profileWith = [](const std::string& certificates) {
    return "\x30\x82junk<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DeveloperCertificates</key>" +
           certificates + "</dict></plist>\x01\x02trailing";
  };
  // A closing tag that comes before the XML declaration counts as no plist. An empty array, a
  // string instead of an array and an array of strings all count as no certificates. Data that
  // does not parse as a certificate fails with the parser's reason appended.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no plist at all", "failed to extract plist from mobileprovision"},
      {"</plist> before <?xml", "failed to extract plist from mobileprovision"},
      {"<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>", "failed to parse plist: plist: invalid XML"},
      {profileWith("<array/>"), "no developerCertificates found"},
      {profileWith("<string>x</string>"), "no developerCertificates found"},
      {profileWith("<array><string>x</string></array>"), "no developerCertificates found"},
      {profileWith("<array><data>AAEC</data></array>"), "failed to parse certificate: "},
  };
  for (const auto& [profile, message] : cases) {
    auto checker = provisionCheckerFromBytes(profile);
    ASSERT_FALSE(checker) << profile;
    EXPECT_TRUE(checker.error().message().starts_with(message)) << checker.error().message();
  }
  // The first certificate counts, whatever follows.
  const std::string good = profileWith("<array><data>" + base::encodeBase64(pem) + "</data><data>AAEC</data></array>");
  auto checker = provisionCheckerFromBytes(good);
  ASSERT_TRUE(checker) << checker.error().message();
  EXPECT_TRUE(checker->CheckSigning(demoKey()).Passed);
}

TEST(IOSMachChecker, EntitlementsOfThinAndFatExecutables) {
  // The thin and the fat fixtures carry the same entitlements, so the signature is found in either
  // layout.
  for (const char* file : {"macho/signed-entitlements", "macho/fat"}) {
    auto checker = NewMachChecker(testing::iosFixturePath(file));
    ASSERT_TRUE(checker) << file << ": " << checker.error().message();
    // Associated domains are matched as whole entries, port included.
    EXPECT_TRUE(checker->CheckAssociatedDomains("applinks:links.ostrel.example:8443").Passed);
    EXPECT_EQ(checker->CheckAssociatedDomains("applinks:demo.ostrel.example").DeveloperMessage,
              "Expected associated domain 'applinks:demo.ostrel.example' not found in entitlements");
    // CheckAPSEnvironment takes no argument; the cases below show it expects the value
    // "production".
    EXPECT_TRUE(checker->CheckAPSEnvironment().Passed);
    EXPECT_NE(checker->Entitlements.find("com.apple.developer.applesignin"), nullptr);
  }
  // Failures are prefixed by the stage that stopped: opening the file, parsing Mach-O, finding a
  // code signature, or reading entitlements from it.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"macho/signed-no-entitlements", "failed to parse entitlements: the code signature carries no entitlements"},
      {"macho/unsigned", "code signature not found"},
      {"plists/Info.xml.plist", "failed to parse Mach-O file: not a Mach-O file (magic 0x3c3f786d)"},
      {"no-such-file", "failed to open file: open "},
  };
  for (const auto& [file, message] : failures) {
    auto checker = NewMachChecker(testing::iosFixturePath(file));
    ASSERT_FALSE(checker) << file;
    EXPECT_TRUE(checker.error().message().starts_with(message)) << checker.error().message();
  }
}

// MachChecker can also be built from a name and a decoded entitlements dictionary, so each
// entitlement shape is tested without a binary.
TEST(IOSMachChecker, EntitlementItemChecks) {
  struct Case {
    const char* entitlements;
    std::string domains;  // E14's message for "applinks:a.example"
    std::string aps;      // E16's message
  };
  // Associated domains must be an array, but a non-string item among them does not stop the match.
  // aps-environment must be a string equal to "production".
  const std::vector<Case> cases = {
      {"{}", "Missing 'com.apple.developer.associated-domains' entitlement", "Missing 'aps-environment' entitlements"},
      {"{ \"com.apple.developer.associated-domains\" = \"applinks:a.example\"; aps-environment = ( production ); }",
       "'com.apple.developer.associated-domains' has an unexpected format, expected an array of strings",
       "'aps-environment' has an unexpected format, expected a string value like or 'production'"},
      {"{ \"com.apple.developer.associated-domains\" = ( <*I1>, \"applinks:a.example\" ); aps-environment = "
       "development; }",
       "Check passed", "Unexpected 'aps-environment' value: 'development', expected 'production'"},
  };
  for (const auto& c : cases) {
    auto entitlements = decodeTextPlist(c.entitlements);
    ASSERT_TRUE(entitlements) << c.entitlements;
    const MachChecker checker{"Game", *entitlements};
    EXPECT_EQ(checker.CheckAssociatedDomains("applinks:a.example").DeveloperMessage, c.domains);
    EXPECT_EQ(checker.CheckAPSEnvironment().DeveloperMessage, c.aps);
    EXPECT_EQ(checker.CheckAPSEnvironment().Id, "E16");
  }
}

// A zip of the given entries: names ending in "/" are folders.
std::string writeZip(const testing::ScratchDir& dir, const std::vector<std::string>& names) {
  // Each file entry holds the single byte "x", since only the names matter to the bundle search.
  // Folder entries let a bundle exist with no files in it.
  const std::string path = dir / "test.ipa";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& name : names) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, "x", 1, 0);
      zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
  }
  // libzip writes the archive to disk only in zip_close, so the path is usable only after it
  // returns 0.
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

// The cases show which bundle the search settles on. A nested .app loses to the one that contains
// it, and any entry containing __MACOSX is skipped, even inside a bundle name. The suffix must be
// exactly lower-case ".app", and "." and ".." segments are resolved before the search.
TEST(IOSChecker, TheAppBundleALexicalWalkSettlesOn) {
  struct Case {
    std::vector<std::string> entries;
    std::string app;  // below the extraction folder; empty: none found
  };
  const std::vector<Case> cases = {
      {{"Payload/Game.app/Info.plist"}, "Payload/Game.app"},
      {{"__MACOSX/Payload/Game.app/Info.plist", "Payload/Game.app/Info.plist"}, "Payload/Game.app"},
      {{"Payload/A.app/Info.plist", "Payload/B.app/"}, "Payload/B.app"},
      {{"Payload/B.app/Watch/W.app/Info.plist", "Payload/A.app/x"}, "Payload/B.app"},
      {{"Payload/Game.app/Plugins/Z.app/x"}, "Payload/Game.app"},
      {{"Z.app/", "Payload/Game.app/"}, "Z.app"},
      {{"Payload/Game.appx/x", "Payload/Game.APP/x"}, ""},
      {{"Payload/x__MACOSX.app/x"}, ""},
      {{"./Payload/./Game.app/../Real.app/x"}, "Payload/Real.app"},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    // NewIPAChecker yields a pointer, hence "(*checker)->". Resetting that pointer must delete the
    // extraction folder, which the end of each case verifies.
    auto checker = NewIPAChecker(writeZip(dir, c.entries), {}, {});
    if (c.app.empty()) {
      ASSERT_FALSE(checker) << c.entries[0];
      EXPECT_EQ(checker.error().message(), "failed to find .app bundle: no .app bundle found in IPA");
      continue;
    }
    ASSERT_TRUE(checker) << c.entries[0] << ": " << checker.error().message();
    EXPECT_EQ((*checker)->AppPath, (*checker)->TempDir + "/" + c.app);
    EXPECT_TRUE(base::isDirectory((*checker)->AppPath));
    const std::string extraction = (*checker)->TempDir;
    checker->reset();
    EXPECT_FALSE(base::pathExists(extraction)) << "the extraction folder outlives its checker";
  }
}

// Each archive is refused with a message naming the offending entry and reason, or the open or
// search failure.
TEST(IOSChecker, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"climbing-entry.ipa",
       "refusing zip entry \"Payload/../../escaped.txt\": it leads outside the extraction folder"},
      {"absolute-entry.ipa",
       "refusing zip entry \"/tmp/velto-absolute-entry.txt\": it leads outside the extraction folder"},
      {"symlink-entry.ipa", "refusing zip entry \"Payload/DemoGame.app/link\": it is a symbolic link"},
      {"not-a-zip.ipa", "failed to open IPA file: Not a zip archive"},
      {"no-app-bundle.ipa", "failed to find .app bundle: no .app bundle found in IPA"},
  };
  for (const auto& [ipa, message] : cases) {
    auto checker = NewIPAChecker(testing::iosFixturePath("ipas/" + ipa), {}, {});
    ASSERT_FALSE(checker) << ipa;
    EXPECT_EQ(checker.error().message(), message);
  }
  // The absolute entry points outside the scratch area, so its absence shows that the refusal came
  // before any file was written.
  EXPECT_FALSE(base::pathExists("/tmp/velto-absolute-entry.txt"));
  // A missing IPA reports the open error together with the path exactly as given.
  auto missing = NewIPAChecker("no-such.ipa", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "failed to open IPA file: open no-such.ipa: no such file or directory");
}

TEST(IOSChecker, OnlyTheFilesTheChecksReadAreUnpacked) {
  auto checker = NewIPAChecker(testing::iosFixturePath("ipas/all-domains.ipa"), {}, {});
  ASSERT_TRUE(checker) << checker.error().message();
  // Lists every unpacked path relative to the extraction folder, sorted so the comparison does not
  // depend on walk order.
  std::vector<std::string> unpacked;
  for (const auto& e : std::filesystem::recursive_directory_iterator((*checker)->TempDir))
    unpacked.push_back(std::filesystem::relative(e.path(), (*checker)->TempDir).string());
  std::sort(unpacked.begin(), unpacked.end());
  EXPECT_EQ(unpacked, (std::vector<std::string>{
                          "Payload", "Payload/DemoGame.app", "Payload/DemoGame.app/DemoGame",
                          "Payload/DemoGame.app/Info.plist", "Payload/DemoGame.app/UOPSDKConfig.json",
                          "Payload/DemoGame.app/VeltoSDK.json", "Payload/DemoGame.app/embedded.mobileprovision"}));
  // FindExecutable returns a full path under AppPath, which here is the only binary unpacked.
  auto executable = (*checker)->FindExecutable();
  ASSERT_TRUE(executable);
  EXPECT_EQ(*executable, (*checker)->AppPath + "/DemoGame");
}

}  // namespace
}  // namespace velto::ios::checker
