// `init` of iOS, HarmonyOS, WebGL and Windows through the real binary against the local build server.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/example_game.hpp"

namespace velto::testing {
namespace {

// Lists only regular files, relative to `dir` and sorted, so the result can be compared directly
// with a hand-written vector. Folders are left out, so an empty subfolder never shows up here.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
  }
  // recursive_directory_iterator gives no set order, so without sorting the comparison would
  // depend on the file system.
  std::sort(out.begin(), out.end());
  return out;
}

// Every file below a folder with its content and mode.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by relative path. Two snapshots are equal only when the same entries exist with the same
  // content and mode, so an added, removed, rewritten or re-permissioned entry all make them
  // differ.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    // Folders are recorded as "<dir>", so a folder created or removed by a failed run also changes
    // the snapshot.
    files[rel] = e.is_regular_file() ? *base::readFile(e.path().string()) : "<dir>";
    // Appending the mode catches runs that rewrite a file with the same bytes but different
    // permissions.
    files[rel] += " mode " + std::to_string(fileMode(e.path().string()));
  }
  return files;
}

using PlatformData = ExampleGameTest;

TEST_F(PlatformData, AFailedInitKeepsTheLastGoodData) {
  // Each platform is paired with one of its distros. An empty distro means the platform is run
  // only without `--distros`, which is the case for iOS.
  const std::vector<std::pair<std::string, std::string>> platforms = {{"android", "xiaomi"},
                                                                      {"ios", ""},
                                                                      {"harmonyos", "official_harmony"},
                                                                      {"webgl", "minigame_douyin"},
                                                                      {"windows", "steam"}};
  // Every platform must first init successfully under the default profile, so that `good` holds
  // the complete data of all five.
  for (const auto& [platform, _] : platforms) {
    auto r = box.run({platform, "init", "--data-dir", data()});
    ASSERT_EQ(r.status, 0) << platform << ": " << r.err;
  }
  // Taken once, after all successful runs; every failing run below is compared against this same
  // state.
  const auto good = snapshot(data());
  struct Failure {
    std::string what;
    std::string endpoint;
    std::string buildKey;
  };
  // Two ways to fail: the real server with a build key it rejects, and a local endpoint on port 1
  // with the correct key.
  const std::vector<Failure> failures = {
      {"wrong key", server->url(), "wrong-key"},
      {"server down", "http://127.0.0.1:1", kExampleBuildKey},
  };
  for (const auto& f : failures) {
    // Rewriting the profile before the platform loop makes every run of this failure use this key
    // and endpoint.
    box.writeProfile("demo", kExampleGameId, f.buildKey, f.endpoint);
    for (const auto& [platform, distro] : platforms) {
      // Each platform runs once without `--distros` and, when it has a distro, once more with it.
      // That is 9 runs per failure, 18 in all, and none may change the data.
      std::vector<std::vector<std::string>> runs = {{platform, "init", "--data-dir", data()}};
      if (!distro.empty()) runs.push_back({platform, "init", "--data-dir", data(), "--distros", distro});
      for (const auto& args : runs) {
        auto r = box.run(args);
        EXPECT_EQ(r.status, 1) << f.what << ": " << platform;
        EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
        // `args.size()` is 4 or 6, which tells the plain run from the `--distros` run in a failure
        // message.
        EXPECT_EQ(snapshot(data()), good) << f.what << ": " << platform << " " << args.size();
      }
    }
  }
}

// The expected lists must be written in sorted order, because filesBelow sorts its result.
TEST_F(PlatformData, EachPlatformWritesItsOwnFiles) {
  struct Case {
    std::string platform;
    std::vector<std::string> files;
  };
  std::vector<Case> cases = {
      {"ios", {"app_store/distro.json", "app_store/game_icon.png"}},
      {"harmonyos",
       {"310027_debug.p7b", "310027_internal_testing.p7b", "310027_release.p7b", "com.ostrel.demogame.hm.cert.pem",
        "huawei_appgallery/distro.json", "huawei_appgallery/game_icon.png", "official_harmony/distro.json",
        "ostrel_debug.cer", "ostrel_release.cer", "signing_key_debug.json", "signing_key_internal_testing.json",
        "signing_key_release.json"}},
      {"webgl", {"minigame_douyin/distro.json", "minigame_weixin/distro.json"}},
      {"windows", {"official_pc/distro.json", "steam/distro.json"}},
  };
  for (const auto& c : cases) {
    auto r = box.run({c.platform, "init", "--data-dir", data()});
    ASSERT_EQ(r.status, 0) << c.platform << ": " << r.err;
    // The success line must name the platform's own folder below the data dir.
    EXPECT_TRUE(r.out.ends_with("finished to init build data, filepath=" + data() + "/" + c.platform + "\n"));
    EXPECT_EQ(filesBelow(data() + "/" + c.platform), c.files) << c.platform;
  }

  // The internal-testing key shares the release certificate file, and wins it.
  EXPECT_EQ(box.dir().read("data/harmonyos/signing_key_internal_testing.json"),
            "{\n  \"key_alias\": \"demo_internal_testing\",\n  \"profile\": \"310027_internal_testing.p7b\",\n"
            "  \"certificate\": \"ostrel_release.cer\"\n}");
  // The release certificate file ends up holding the internal-testing certificate's bytes.
  EXPECT_EQ(box.dir().read("data/harmonyos/ostrel_release.cer"),
            *base::readFile((exampleGameDir() / "keys/harmonyos/internal_testing.cer").string()));
  // Profiles are written readable and writable by the owner only.
  EXPECT_EQ(fileMode(data() + "/harmonyos/310027_release.p7b"), 0600);

  // iOS: bundle ID left empty, icon named when downloaded, parameters whole after the provider filter.
  std::string ios = box.dir().read("data/ios/app_store/distro.json");
  // A prefix check pins both the member order and the empty bundle_id, without fixing the domain
  // and parameter lists in between.
  EXPECT_TRUE(
      ios.starts_with("{\n  \"distro\": \"app_store\",\n  \"bundle_id\": \"\",\n  \"file_version\": \"1.0\",\n"
                      "  \"cli_version\": \"2.29.0\",\n  \"platform\": \"ios\",\n  \"domains\": [\n"))
      << ios;
  EXPECT_TRUE(ios.ends_with("  },\n  \"icon\": \"game_icon.png\"\n}")) << ios;
  // An Android-only SDK version parameter survives in the iOS file.
  EXPECT_NE(ios.find("\"sdk_android_version_xiaomi\""), std::string::npos) << "no version filter outside Android";

  // WebGL: exactly six members, no icon.
  auto webgl = nlohmann::ordered_json::parse(box.dir().read("data/webgl/minigame_weixin/distro.json"));
  // ordered_json keeps the members in file order, so `keys` compares both the set of names and
  // their order. The six names leave no room for an icon member.
  std::vector<std::string> keys;
  for (const auto& [k, v] : webgl.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"distro", "file_version", "cli_version", "platform", "domains", "parameters"}));
}

// Both icon URLs answer 404 for the whole test.
TEST_F(PlatformData, IconFailuresFollowEachPlatformsRule) {
  ASSERT_TRUE(server->addFault({{"path", "/static/icons/app_store.png"}, {"status", 404}, {"body", "not found"}}));
  ASSERT_TRUE(server->addFault({{"path", "/static/icons/harmonyos.png"}, {"status", 404}, {"body", "not found"}}));

  // On iOS a missing icon is only a warning: the exit status is 0, no icon file is written, and
  // `icon` is the empty string.
  auto ios = box.run({"ios", "init", "--data-dir", data()});
  ASSERT_EQ(ios.status, 0) << ios.err;
  EXPECT_NE(ios.out.find("warning: download app icon failed, skip icon assembly: download " + server->url() +
                         "/static/icons/app_store.png failed: status 404\n"),
            std::string::npos)
      << ios.out;
  EXPECT_FALSE(base::pathExists(data() + "/ios/app_store/game_icon.png"));
  EXPECT_TRUE(box.dir().read("data/ios/app_store/distro.json").ends_with("\"icon\": \"\"\n}"));

  // HarmonyOS treats the same failure as fatal for the chosen distro. Neither its icon nor its
  // distro.json is left behind.
  auto harmony = box.run({"harmonyos", "init", "--data-dir", data(), "--distros", "huawei_appgallery"});
  EXPECT_EQ(harmony.status, 1);
  EXPECT_EQ(harmony.err, "Error: download " + server->url() + "/static/icons/harmonyos.png failed: status 404\n");
  EXPECT_FALSE(base::pathExists(data() + "/harmonyos/huawei_appgallery/game_icon.png"));
  EXPECT_FALSE(base::pathExists(data() + "/harmonyos/huawei_appgallery/distro.json"));
}

TEST_F(PlatformData, HarmonyOSNeedsEveryKeyTypeComplete) {
  // Only the internal_testing request is answered with a key holding nothing but platform and
  // type. The error therefore names the three missing fields, even though the other key types come
  // back whole.
  ASSERT_TRUE(
      server->addFault({{"path", "/v1/build/signing-key"},
                        {"query", {{"type", "internal_testing"}}},
                        {"json", {{"platform", "harmonyos"}, {"signing_key", {{"type", "internal_testing"}}}}}}));
  auto r = box.run({"harmonyos", "init", "--data-dir", data()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: signing key is not ready: missing Certificate, Profile, KeyAlias\n");
}

TEST_F(PlatformData, UnknownDistrosAndIosWithoutAppStore) {
  // The error lists the game's known distros, so the user can pick a valid one.
  auto webgl = box.run({"webgl", "init", "--data-dir", data(), "--distros", "nope"});
  EXPECT_EQ(webgl.status, 1);
  EXPECT_EQ(webgl.err, "Error: unknown distro nope; the game's distros: minigame_douyin, minigame_weixin\n");

  // With an empty distro list for iOS, the implicit app_store distro is unknown, and the list is
  // printed as "none".
  ASSERT_TRUE(server->addFault({{"path", "/v1/build/distros"},
                                {"query", {{"platform", "ios"}}},
                                {"json", {{"distros", nlohmann::json::array()}}}}));
  auto ios = box.run({"ios", "init", "--data-dir", data()});
  EXPECT_EQ(ios.status, 1);
  EXPECT_EQ(ios.err, "Error: unknown distro app_store; the game's distros: none\n");

  // ios init takes no --distros.
  EXPECT_EQ(box.run({"ios", "init", "--data-dir", data(), "--distros", "x"}).status, 1);
}

}  // namespace
}  // namespace velto::testing
