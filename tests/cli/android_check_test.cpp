// `velto android check` on the fixture APKs, through the real binary, the embedded Java tools and the local build
// server. Each fixture is its own test: decoding one APK with the Java decoder takes seconds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "base/apk/zip_directory.hpp"
#include "base/process.hpp"
#include "core/android/checker/embedded_jar.hpp"
#include "support/devserver.hpp"
#include "support/java.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

bool javaToolsReady() {
  if (!android::checker::HasEmbeddedJar(android::checker::kApktoolJar) ||
      !android::checker::HasEmbeddedJar(android::checker::kApksignerJar))
    return false;
  return testing::javaRuns();
}

struct Expectation {
  std::string apk;
  int status;
  std::vector<std::string> ran;     // codes in the report, in run order
  std::vector<std::string> failed;  // codes that failed
  std::string messagePart;          // in the first failed check's message
};

std::ostream& operator<<(std::ostream& os, const Expectation& e) { return os << e.apk; }

class CheckRun : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServerOptions options;
    options.dataFile =
        writeExampleGameWithDistros(box.dir() / "devserver.json", "android",
                                    std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/distros.json");
    auto started = DevServer::start(options);
    ASSERT_TRUE(started) << started.error().message();
    server.emplace(std::move(*started));
    box.writeProfile("demo", kExampleGameId, kExampleBuildKey, server->url());
  }
  static std::string fixture(const std::string& name) {
    return std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/" + name;
  }

  CliSandbox box;
  std::optional<DevServer> server;
};

// Each fixture is checked with both engines: the native one (the default) and the embedded Java tools.
class AndroidCheck : public CheckRun, public ::testing::WithParamInterface<std::tuple<Expectation, std::string>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()) == "java" && !javaToolsReady())
      GTEST_SKIP() << "velto was built without its Java tools, or java is missing";
    CheckRun::SetUp();
  }
};

const std::vector<std::string> kGoodRun = {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E15", "E24", "E25"};

TEST_P(AndroidCheck, ReportsWhatTheFixtureExercises) {
  const auto& [e, engine] = GetParam();
  // XDG_CACHE_HOME keeps the work folder inside the sandbox.
  auto r = box.run({"android", "check", "--artifact", fixture(e.apk), "--output", "json", "--verbose"},
                   {{"XDG_CACHE_HOME", box.dir() / "cache"}, {"VELTO_APK_ENGINE", engine}});
  EXPECT_EQ(r.status, e.status) << r.err;
  // The JSON report is alone on standard output.
  auto report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << "not JSON: " << r.out;
  std::vector<std::string> ran, failed;
  std::string firstMessage;
  for (const auto& check : report["errors"]) {
    ran.push_back(check["check_id"]);
    if (!check["check_passed"].get<bool>()) {
      if (failed.empty()) firstMessage = check["developer_message"];
      failed.push_back(check["check_id"]);
    }
  }
  EXPECT_EQ(ran, e.ran);
  EXPECT_EQ(failed, e.failed);
  EXPECT_NE(firstMessage.find(e.messagePart), std::string::npos) << firstMessage;
  EXPECT_EQ(report["errors_count"], e.failed.size());
  if (e.status == 11) {
    EXPECT_TRUE(
        r.err.ends_with("Error: artifact check failed, errors found: " + std::to_string(e.failed.size()) + "\n"))
        << r.err;
  }
  // The work folder goes away with the run; the cache keeps only the index of the framework's resources.
  if (fs::exists(box.dir() / "cache/VeltoSDK")) {
    for (const auto& entry : fs::directory_iterator(box.dir() / "cache/VeltoSDK"))
      EXPECT_TRUE(entry.path().filename().string().starts_with("framework-")) << entry.path();
  }
}

const std::vector<Expectation> kExpectations = {
    Expectation{"good-xiaomi.apk", 0, kGoodRun, {}, ""}, Expectation{"signed-v1-only.apk", 0, kGoodRun, {}, ""},
    Expectation{"signed-v2-v3.apk", 0, kGoodRun, {}, ""}, Expectation{"signed-verity.apk", 0, kGoodRun, {}, ""},
    Expectation{"signed-rotated.apk", 0, kGoodRun, {}, ""},
    Expectation{"signed-other-key.apk", 11, {"E1", "E2", "E3"}, {"E3"}, "Expecting Certificate fingerprints SHA1"},
    Expectation{"signed-two-signers.apk",
                11,
                {"E1", "E2", "E3"},
                {"E3"},
                "Expecting Certificate fingerprints SHA1 \"b8163f5e540893a658e7236866cecbe38ca1f6ee\", got "
                "\"36590ed0d43893102c12637613a383240ba54dcf\""},
    Expectation{"unsigned.apk", 11, {"E1", "E2", "E3"}, {"E3"}, ""},
    Expectation{"no-veltosdk-json.apk", 11, {"E1"}, {"E1"}, "VeltoSDK.json not found in assets directory"},
    Expectation{"veltosdk-json-mismatch.apk",
                11,
                {"E1"},
                {"E1"},
                "Redundant parameters exist: [foo]\nMissing parameters exist: [xiaomi_app_key]"},
    Expectation{"wrong-package.apk", 11, {"E1", "E2"}, {"E2"}, ""},
    Expectation{"sdk-levels-22-34.apk", 11, kGoodRun, {"E4", "E5"}, ""},
    Expectation{"dangerous-permissions.apk", 11, kGoodRun, {"E6"}, "android.permission.WRITE_SETTINGS"},
    Expectation{"ads-unity-classes2.apk", 11, kGoodRun, {"E24"}, ""},
    Expectation{"ads-google-classes3.apk", 11, kGoodRun, {"E25"}, ""},
    Expectation{"channel-xiaomi-bare-ids.apk", 11, kGoodRun, {"E15"}, ""},
    Expectation{"channel-oppo.apk", 0, {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E13", "E24", "E25"}, {}, ""},
    // The package the APK installs as is the manifest's, not the resource table's.
    Expectation{"renamed-package.apk",
                11,
                {"E1", "E2"},
                {"E2"},
                "Expecting bundle_id \"com.ostrel.demogame.mi\", got \"com.ostrel.demogame.other\""},
    Expectation{"uses-sdk-foreign-attribute.apk", 0, kGoodRun, {}, ""},
    Expectation{"channel-quicksdk.apk",
                11,
                {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E24", "E25", "E26"},
                {"E26"},
                "QuickSDK parameters not configured in VeltoSDK.json: quicksdk_android_product_key"}};

INSTANTIATE_TEST_SUITE_P(Fixtures, AndroidCheck,
                         ::testing::Combine(::testing::ValuesIn(kExpectations), ::testing::Values("native", "java")),
                         [](const ::testing::TestParamInfo<std::tuple<Expectation, std::string>>& info) {
                           const std::string& apk = std::get<0>(info.param).apk;
                           std::string name = std::get<1>(info.param) + "_" + apk.substr(0, apk.size() - 4);
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The one fixture the Java decoder cannot decode (see below).
const std::string kNoResourcePackage = "no-resource-package.apk";

// The fixtures the table above does not cover, each checked with both engines: the reports are the same but for
// their times and, when E3 cannot read the APK's certificate, the verifier's own words after that.
std::vector<std::string> otherFixtures() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks")) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".apk" || name == kNoResourcePackage) continue;
    if (std::none_of(kExpectations.begin(), kExpectations.end(), [&](const auto& x) { return x.apk == name; }))
      out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class BothEngines : public CheckRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(BothEngines, GiveTheSameReport) {
  if (!javaToolsReady()) GTEST_SKIP() << "velto was built without its Java tools, or java is missing";
  std::map<std::string, nlohmann::json> reports;
  for (const std::string engine : {"native", "java"}) {
    auto r = box.run({"android", "check", "--artifact", fixture(GetParam()), "--output", "json", "--verbose"},
                     {{"XDG_CACHE_HOME", box.dir() / "cache"}, {"VELTO_APK_ENGINE", engine}});
    auto report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << engine << ": not JSON: " << r.out << r.err;
    report.erase("start_time");
    report.erase("end_time");
    report["exit_status"] = r.status;
    for (auto& check : report["errors"]) {
      const std::string prefix = "failed to extract APK certificate: ";
      const std::string message = check.value("developer_message", "");
      if (message.starts_with(prefix)) check["developer_message"] = prefix + "...";
    }
    reports[engine] = std::move(report);
  }
  EXPECT_EQ(reports["native"].dump(2), reports["java"].dump(2));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BothEngines, ::testing::ValuesIn(otherFixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A resource table without a package: the native engine checks the APK, the Java decoder cannot read it and says why.
TEST_F(CheckRun, AResourceTableWithoutPackage) {
  const std::map<std::string, std::optional<std::string>> env = {{"XDG_CACHE_HOME", box.dir() / "cache"}};
  auto native = box.run({"android", "check", "--artifact", fixture(kNoResourcePackage), "--output", "json"}, env);
  EXPECT_EQ(native.status, 0) << native.err;
  EXPECT_EQ(nlohmann::json::parse(native.out)["total_error_checks"], kGoodRun.size());
  if (!javaToolsReady()) return;
  auto withEngine = env;
  withEngine["VELTO_APK_ENGINE"] = "java";
  auto java = box.run({"android", "check", "--artifact", fixture(kNoResourcePackage), "--output", "json"}, withEngine);
  EXPECT_EQ(java.status, 11);
  EXPECT_TRUE(
      java.err.ends_with("Error: apk decode failed: apktool decode failed: exit status 1: the APK's "
                         "resources.arsc holds no package, which the Java decoder cannot read\n"))
      << java.err;
}

TEST_F(CheckRun, TheRequestsOfACheckShareOneConnection) {
  ASSERT_TRUE(server->clearRequests());
  auto r = box.run({"android", "check", "--artifact", fixture("good-xiaomi.apk"), "--output", "json"},
                   {{"XDG_CACHE_HOME", box.dir() / "cache"}});
  EXPECT_EQ(r.status, 0) << r.err;
  auto requests = server->requests();
  ASSERT_TRUE(requests) << requests.error().message();
  ASSERT_GE(requests->size(), 3u);
  for (const auto& request : *requests)
    EXPECT_EQ(request.clientPort, requests->front().clientPort) << request.path << " came on another connection";
}

TEST_F(CheckRun, TextReportAndSkippedChecks) {
  // Codes are case-sensitive and trimmed; the mandatory E1 to E3 run whatever is asked.
  auto r = box.run(
      {"android", "check", "--artifact", fixture("sdk-levels-22-34.apk"), "--no-errors", "E1, E4", "--no-errors", "e5"},
      {{"XDG_CACHE_HOME", box.dir() / "cache"}});
  EXPECT_EQ(r.status, 11);
  EXPECT_TRUE(r.out.find("Start unpacking the apk file\n") != std::string::npos) << r.out;
  // The codes that change nothing are named first.
  const std::string warnings =
      "warning: --no-errors E1 changes nothing: E1 to E3 always run\n"
      "warning: --no-errors \"e5\" names no check that can be skipped (E4 to E26); did you mean E5?\n";
  ASSERT_TRUE(r.err.starts_with(warnings + "========== 游戏产物 ==========\n")) << r.err;
  const std::string textReport = r.err.substr(warnings.size());
  EXPECT_NE(textReport.find("E5"), std::string::npos);
  EXPECT_EQ(textReport.find("E4 "), std::string::npos) << "E4 was skipped";
  EXPECT_TRUE(r.err.ends_with("\nError: artifact check failed, errors found: 1\n")) << r.err;

  // Without --verbose the JSON report lists only failed checks, and null when none failed.
  auto json = box.run({"android", "check", "--artifact", fixture("good-xiaomi.apk"), "--output", "json"},
                      {{"XDG_CACHE_HOME", box.dir() / "cache"}});
  EXPECT_EQ(json.status, 0) << json.err;
  auto report = nlohmann::json::parse(json.out);
  EXPECT_TRUE(report["errors"].is_null());
  EXPECT_EQ(report["total_error_checks"], kGoodRun.size());
  EXPECT_EQ(report["distro"], "xiaomi");
  EXPECT_EQ(report["platform"], "android");
  EXPECT_EQ(report["sdk_version"]["android"], "4.6.2");
}

// One entry of a zip written by hand, whose data may come deflated already.
struct RawEntry {
  std::string name;
  std::uint16_t method;  // 0 stored, 8 deflated
  std::string data;      // as stored in the archive
  std::uint32_t crc;
  std::uint32_t size;  // uncompressed
};

void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A zip archive of the entries, without extra fields or comment.
std::string zipOf(const std::vector<RawEntry>& entries) {
  std::string out, directory;
  for (const auto& e : entries) {
    const auto header = [&](std::string& to, bool central) {
      putLe(to, central ? 0x02014b50 : 0x04034b50, 4);
      if (central) putLe(to, 20, 2);  // made by
      putLe(to, 20, 2);               // needed
      putLe(to, 0, 2);                // flags
      putLe(to, e.method, 2);
      putLe(to, 0, 4);  // time and date
      putLe(to, e.crc, 4);
      putLe(to, e.data.size(), 4);
      putLe(to, e.size, 4);
      putLe(to, e.name.size(), 2);
      putLe(to, 0, 2);  // extra
      if (central) {
        putLe(to, 0, 2 + 2 + 2 + 4);  // comment, disk, internal and external attributes
        putLe(to, out.size(), 4);
      }
      to += e.name;
    };
    header(directory, true);
    header(out, false);
    out += e.data;
  }
  const std::size_t directoryOffset = out.size();
  out += directory;
  putLe(out, 0x06054b50, 4);
  putLe(out, 0, 4);
  putLe(out, entries.size(), 2);
  putLe(out, entries.size(), 2);
  putLe(out, directory.size(), 4);
  putLe(out, directoryOffset, 4);
  putLe(out, 0, 2);
  return out;
}

// `mebibytes` MiB of spaces as raw deflate data of about a thousandth of that. One MiB deflated with a full flush
// refers to nothing before it, so copies of it in a row inflate to copies of the MiB; an empty final block ends it.
RawEntry deflatedSpaces(const std::string& name, std::uint32_t mebibytes) {
  const std::string mib(1 << 20, ' ');
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block(deflateBound(&z, mib.size()) + 64, '\0'), last(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
  z.avail_in = static_cast<uInt>(mib.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(last.data());
  z.avail_out = static_cast<uInt>(last.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  last.resize(last.size() - z.avail_out);
  deflateEnd(&z);

  RawEntry entry{name, 8, {}, 0, 0};
  const uLong mibCrc = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
  for (std::uint32_t i = 0; i < mebibytes; ++i) {
    entry.data += block;
    entry.crc = static_cast<std::uint32_t>(crc32_combine(entry.crc, mibCrc, static_cast<z_off_t>(mib.size())));
  }
  entry.data += last;
  entry.size = mebibytes << 20;
  return entry;
}

// A 2 MB unsigned APK whose VeltoSDK.json inflates to 2 GiB: the check reads that entry before it looks at the
// signature, and must refuse it by its recorded size, neither holding it in memory nor unpacking it to disk.
TEST_F(CheckRun, AVeltoSdkJsonBombFailsE1WithinBoundedMemoryAndDisk) {
  auto source = base::apk::ZipArchive::open(fixture("unsigned.apk"));
  ASSERT_TRUE(source) << source.error().message();
  auto index = source->Directory.find("AndroidManifest.xml");
  ASSERT_TRUE(index);
  auto manifest = source->contents().read(*index, "AndroidManifest.xml", 1 << 20);
  ASSERT_TRUE(manifest) << manifest.error().message();
  const std::uint32_t manifestCrc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(manifest->data()), manifest->size()));
  const std::string apk =
      zipOf({{"AndroidManifest.xml", 0, *manifest, manifestCrc, static_cast<std::uint32_t>(manifest->size())},
             deflatedSpaces("assets/VeltoSDK.json", 2048)});
  ASSERT_LT(apk.size(), 4u << 20);
  box.dir().write("bomb.apk", apk);

  for (const std::string engine : {"native", "java"}) {
    SCOPED_TRACE(engine);
    if (engine == "java" && !javaToolsReady()) continue;
    // No file of the run may grow past 64 MiB (ulimit -f counts KiB blocks).
    auto r = box.run({"android", "check", "--artifact", box.dir() / "bomb.apk", "--output", "json", "--verbose"},
                     {{"XDG_CACHE_HOME", box.dir() / "cache"}, {"VELTO_APK_ENGINE", engine}},
                     {"bash", "-c", "ulimit -f 65536 && exec \"$@\"", "limited"});
    EXPECT_EQ(r.status, 11) << r.err;
    auto report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << "not JSON: " << r.out << r.err;
    ASSERT_EQ(report["errors"].size(), 1u) << report.dump(2);
    EXPECT_EQ(report["errors"][0]["check_id"], "E1");
    EXPECT_EQ(report["errors"][0]["developer_message"],
              "Failed to read VeltoSDK.json: assets/VeltoSDK.json holds 2147483648 bytes, more than the 4194304 "
              "that VELTO_APK_MAX_JSON_BYTES allows");
    // The Java decoder runs in a JVM of its own size; the native engine stays far below the 2 GiB.
    if (engine == "native") EXPECT_LT(r.peakMemoryKiB, 512 * 1024);
  }
}

TEST(AndroidCheckArguments, SetupErrorsEndWithStatusEleven) {
  CliSandbox box;
  box.writeProfile("demo", kExampleGameId, kExampleBuildKey, "http://127.0.0.1:1");
  box.dir().write("app.zip", "PK");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  std::vector<Case> cases = {
      {{"android", "check", "--artifact", box.dir() / "none.apk"},
       "Error: artifact file not found: " + box.dir() / "none.apk" + "\n",
       11},
      {{"android", "check", "--artifact", box.dir() / "app.zip"},
       "Error: invalid artifact format: " + box.dir() / "app.zip" + " (must be .apk file)\n",
       11},
      {{"android", "check"}, "Error: required flag(s) \"artifact\" not set\n", 1},
  };
  for (const auto& c : cases) {
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

}  // namespace
}  // namespace velto::testing
