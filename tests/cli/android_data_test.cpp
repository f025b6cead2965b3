// `velto android init` and `list-distros` through the real binary against the local build server.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/example_game.hpp"
#include "support/text.hpp"

namespace velto::testing {
namespace {

// Runs the CLI's android list-distros and android init commands through box against the test build
// server, then checks the printed output, the requests the server recorded and the files left
// under the data directory. AndroidData adds to ExampleGameTest a helper for paths below
// data()/android, and readExample loads the example game's files so they can be compared byte for
// byte with what the CLI wrote. Several tests first write files with box.dir() and then run the
// binary, so the order of those steps sets the state a run must keep or replace. The cases cover
// listing, full and partial init, rejected directories and names, server refusals and malformed
// server answers injected as faults.
std::string readExample(const std::string& relative) {
  auto bytes = base::readFile((exampleGameDir() / relative).string());
  // A failed read is a non-fatal failure that names the path, and the empty fallback makes the
  // caller's comparison fail instead of crashing.
  EXPECT_TRUE(bytes) << relative;
  return bytes.value_or("");
}

// Fixture for tests that work on the android folder of the data directory that ExampleGameTest
// provides.
class AndroidData : public ExampleGameTest {
 protected:
  // With no argument the result has no trailing slash, for example data() + "/android";
  // android("oppo/game_icon.png") gives data() + "/android/oppo/game_icon.png".
  std::string android(const std::string& relative = "") const {
    return data() + "/android" + (relative.empty() ? "" : "/" + relative);
  }
};

// The listing is one distro per line in name order, with the description in parentheses only where
// the server sends one, so vivo stands alone.
TEST_F(AndroidData, ListDistrosSortedWithDescriptions) {
  auto r = box.run({"android", "list-distros"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "load config from default VELTO_HOME, filepath = " + box.home() +
                       "/velto.yaml\n"
                       "honor (荣耀游戏中心)\n"
                       "huawei (华为应用市场)\n"
                       "official (Official website package)\n"
                       "oppo (OPPO 软件商店)\n"
                       "taptap (TapTap)\n"
                       "vivo\n"
                       "xiaomi (小米游戏中心)\n");
  // requests() may come back empty-handed, so the assertion guards the dereferences that follow.
  auto requests = server->requests();
  ASSERT_TRUE(requests);
  // A single request shows that listing needs no second call to the server.
  ASSERT_EQ(requests->size(), 1u);
  const auto& q = requests->front();
  EXPECT_EQ(q.path, "/v1/build/distros");
  EXPECT_EQ(q.query, "platform=android");
  // The user agent carries the CLI version, the game id and the compiler before the OS and
  // architecture parts checked next.
  EXPECT_TRUE(q.userAgent.starts_with(std::string("velto/2.29.0 game/") + kExampleGameId + " gcc/")) << q.userAgent;
  EXPECT_TRUE(contains(q.userAgent, " os/linux arch/"));
  EXPECT_TRUE(q.authorization.starts_with("Basic "));
}

// Runs a full init into a data directory that already holds a distro the server no longer returns.
TEST_F(AndroidData, FullInitWritesKeysCertificatesIconsAndFilteredDistros) {
  // The retired folder stands for an earlier init's leftover that a full init has to remove.
  box.dir().write("data/android/retired/distro.json", "{}");
  auto r = box.run({"android", "init", "--data-dir", data()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Velto CLI is using the following directory for data: " + data() + "\n"));
  EXPECT_TRUE(contains(r.out, "download MSA Cert, distro = huawei, bundle_id = com.ostrel.demogame.huawei\n"));
  EXPECT_TRUE(r.out.ends_with("finished to init build data, filepath=" + android() + "\n")) << r.out;

  // The keystore as received, and the key record naming it; both are secrets.
  EXPECT_EQ(box.dir().read("data/android/310027.jks"), readExample("keys/android-demo-game.p12"));
  // fileMode is compared as an octal permission value, so 0600 means readable and writable by the
  // owner only.
  EXPECT_EQ(fileMode(android("310027.jks")), 0600);
  EXPECT_EQ(box.dir().read("data/android/signing_key.json"),
            "{\n  \"key_alias\": \"demo\",\n  \"keystore\": \"310027.jks\",\n  \"password\": \"demogame2024\"\n}");
  EXPECT_EQ(fileMode(android("signing_key.json")), 0600);

  // A distro the server no longer lists is gone.
  EXPECT_FALSE(base::pathExists(android("retired")));
  // Each of the seven listed distros gets its own folder holding a distro.json.
  for (const char* d : {"honor", "huawei", "official", "oppo", "taptap", "vivo", "xiaomi"})
    EXPECT_TRUE(base::pathExists(android(std::string(d) + "/distro.json"))) << d;

  // The whole file is compared exactly, so key order, indentation and the lack of a final newline
  // are part of the expected format.
  EXPECT_EQ(box.dir().read("data/android/official/distro.json"),
            R"({
  "distro": "official",
  "file_version": "1.0",
  "cli_version": "2.29.0",
  "bundle_id": "com.ostrel.demogame",
  "platform": "android",
  "variant_mode": "vasdolly",
  "description": "Official website package",
  "domains": [
    "applog",
    "game",
    "ostrel_account",
    "ostrel_store",
    "sdk",
    "sentry",
    "thinking_data",
    "upush"
  ],
  "icon": "game_icon.png",
  "parameters": {
    "applog_app_id": "520041",
    "ostrel_account_nvs_app_id": "Sy8fK2pQ",
    "ostrel_account_nvs_provider": "shanyan",
    "sdk_android_version": "4.6.2",
    "sdk_android_version_applog": "6.16.3",
    "sdk_android_version_ostrel_account": "4.6.2",
    "sdk_android_version_ostrel_store": "4.6.1",
    "sdk_android_version_sentry": "4.6.0",
    "sdk_android_version_upush": "9.6.8",
    "sdk_unity_version": "2021.3.33f1",
    "sentry_dsn": "https://4f1c2d3e5a6b7c8d@sentry.ostrel.example/42",
    "thinking_data_app_id": "d4c6a1e08f2b4c7d9e3a5b6c7d8e9f01",
    "upush_android_app_key": "657dd6f28e980c562532b612",
    "upush_android_honor_app_id": "104412345",
    "upush_android_huawei_app_id": "109876543",
    "upush_android_message_secret": "9aa197e7fb9394502d1c3965c9f11b61",
    "upush_android_vivo_app_id": "105678901",
    "upush_android_vivo_app_key": "a12231e98423790fa70c83313aaf2de8"
  }
})");

  // Icons as served; a distro without icon URL has none but still names it.
  EXPECT_EQ(box.dir().read("data/android/xiaomi/game_icon.png"), readExample("static/icons/xiaomi.png"));
  // oppo has no icon URL, so no icon file is written, yet its distro.json still names
  // game_icon.png.
  EXPECT_FALSE(base::pathExists(android("oppo/game_icon.png")));
  EXPECT_TRUE(contains(box.dir().read("data/android/oppo/distro.json"), "\"icon\": \"game_icon.png\""));

  // MSA certificates of the applog and kwaimonitor distros.
  for (const char* bundle : {"com.ostrel.demogame", "com.ostrel.demogame.mi", "com.ostrel.demogame.huawei"}) {
    // Each certificate file is named after a bundle id and has to match the example game's copy
    // byte for byte.
    EXPECT_EQ(box.dir().read(std::string("data/android/") + bundle + ".cert.pem"),
              readExample(std::string("keys/msa/") + bundle + ".cert.pem"))
        << bundle;
  }
}

// A partial init touches only the distros given in --distros, and an unknown name in the list
// fails the whole run.
TEST_F(AndroidData, PartialInitReplacesOnlyNamedDistrosAndStopsAtUnknownOnes) {
  // This first init writes oppo alone; the writes after it plant a stale file, a distro the server
  // does not know and an unrelated one.
  ASSERT_EQ(box.run({"android", "init", "--data-dir", data(), "--distros", "oppo"}).status, 0);
  box.dir().write("data/android/oppo/stale.txt", "x");
  box.dir().write("data/android/zz/distro.json", "{}");
  box.dir().write("data/android/other/distro.json", "{\"distro\": \"other\"}");

  // A failed init changes nothing, not even the distros it got before the failure.
  auto r = box.run({"android", "init", "--data-dir", data(), "--distros", "oppo,zz"});
  // The error lists the game's distros in name order so the user can see which names are valid.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: unknown distro zz; the game's distros: honor, huawei, official, oppo, taptap, vivo, xiaomi\n");
  // oppo comes before zz in the list, yet its stale file is still there, so nothing was replaced
  // before the failure.
  EXPECT_TRUE(base::pathExists(android("oppo/stale.txt")));
  EXPECT_TRUE(base::pathExists(android("zz/distro.json")));

  // A successful one replaces the named distros and the key files, and leaves the rest and no staging folder.
  box.dir().write("data/android/signing_key.json", "{}");
  auto ok = box.run({"android", "init", "--data-dir", data(), "--distros", "oppo,vivo"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(base::pathExists(android("oppo/distro.json")));
  EXPECT_TRUE(base::pathExists(android("vivo/distro.json")));
  // The named distro's folder is replaced as a whole, so files inside it that init does not write
  // disappear.
  EXPECT_FALSE(base::pathExists(android("oppo/stale.txt")));
  EXPECT_TRUE(contains(box.dir().read("data/android/signing_key.json"), "\"key_alias\": \"demo\""));
  EXPECT_EQ(fileMode(android("signing_key.json")), 0600);
  EXPECT_TRUE(base::pathExists(android("zz/distro.json"))) << "unnamed distros stay";
  EXPECT_TRUE(base::pathExists(android("other/distro.json")));
  // Only android may remain at the top of the data directory, so any staging folder has to be
  // removed on success.
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(data())) top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"android"});
}

// Each bad argument has to fail with status 1 and an error prefix, and must not delete the data
// already present.
TEST_F(AndroidData, BadDataDirectoriesAndNames) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  box.dir().write("plain-file", "");
  // Errors are matched as prefixes, so any text after the expected message, such as usage output,
  // does not matter.
  std::vector<Case> cases = {
      {{"android", "init", "--data-dir", ""}, "Error: the data-dir should not be empty string\n"},
      {{"android", "init", "--data-dir", box.dir() / "missing"},
       "Error: stat " + box.dir() / "missing" + ": no such file or directory\n"},
      {{"android", "init", "--data-dir", box.dir() / "plain-file"},
       "Error: the data-dir " + box.dir() / "plain-file" + " is not a directory\n"},
      {{"android", "init", "--data-dir", data(), "--distros", "../escape"},
       "Error: invalid distro name \"../escape\": it must be a single plain name, not a path\n"},
      {{"android", "init"}, "Error: required flag(s) \"data-dir\" not set\n"},
  };
  // This folder has to survive every failing case, which is checked once after the loop.
  box.dir().write("data/android/keep/distro.json", "{}");
  for (const auto& c : cases) {
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_TRUE(base::pathExists(android("keep/distro.json")));
}

// A refused request has to end the run with the server's error code and the trace id the server
// logged for it.
TEST_F(AndroidData, ServerRefusalsEndWithTheServersErrorAndTraceId) {
  // A profile with a wrong key makes the server refuse the request, which the recorded status of
  // 401 confirms.
  box.writeProfile("demo", kExampleGameId, "wrong-key", server->url());
  auto r = box.run({"android", "list-distros"});
  EXPECT_EQ(r.status, 1);
  auto requests = server->requests();
  ASSERT_TRUE(requests);
  ASSERT_FALSE(requests->empty());
  EXPECT_EQ(requests->back().status, 401);
  ASSERT_FALSE(requests->back().traceId.empty());
  EXPECT_TRUE(r.err.starts_with("Error: ErrorCode: ")) << r.err;
  // The trace id at the end of the message is the one on the last request, so users can quote it
  // back to the server.
  EXPECT_TRUE(r.err.ends_with(", TraceId: " + requests->back().traceId + "\n")) << r.err;

  // Another game's key opens only that game's data.
  box.writeProfile("other", kOtherGameId, kOtherBuildKey, server->url());
  auto other = box.run({"android", "list-distros"});
  EXPECT_EQ(other.status, 0);
  EXPECT_TRUE(contains(other.out, "bilibili")) << other.out;
  EXPECT_FALSE(contains(other.out, "xiaomi"));
}

}  // namespace
}  // namespace velto::testing

namespace velto::testing {
namespace {

// Each bad server answer has to produce one exact error message and must never create files
// outside the data directory.
TEST_F(AndroidData, MalformedServerAnswersAreClearErrorsAndWriteNothingOutside) {
  struct Case {
    // A fault names an endpoint path and the JSON body the server answers with for it.
    nlohmann::json fault;
    std::string err;
  };
  std::vector<Case> cases = {
      {{{"path", "/v1/build/signing-key"},
        {"json",
         {{"platform", "android"}, {"signing_key", {{"keystore", "@@@"}, {"password", "p"}, {"key_alias", "a"}}}}}},
       "Error: illegal base64 data in signing_key.keystore at input byte 0\n"},
      {{{"path", "/v1/build/signing-key"},
        {"json", {{"platform", "android"}, {"signing_key", {{"password", "p"}, {"key_alias", "a"}}}}}},
       "Error: signing key is not ready: missing Keystore\n"},
      {{{"path", "/v1/build/signing-key"}, {"json", {{"platform", "android"}, {"signing_key", "text"}}}},
       "Error: json: cannot unmarshal string into signing_key of type object\n"},
      {{{"path", "/v1/build/distros"}, {"json", {{"distros", {{{"distro", "a"}, {"domains", {1, 2}}}}}}}},
       "Error: json: cannot unmarshal number into distros[0].domains[0] of type string\n"},
      {{{"path", "/v1/build/distros"}, {"json", {{"distros", {{{"distro", "../up"}}}}}}},
       "Error: invalid distro name \"../up\": it must be a single plain name, not a path\n"},
      {{{"path", "/v1/build/distros"}, {"json", {{"distros", {{{"description", "nameless"}}}}}}},
       "Error: invalid distro name \"\": it must be a single plain name, not a path\n"},
  };
  for (const auto& c : cases) {
    // Faults are cleared before each case so that only this case's fault is active.
    ASSERT_TRUE(server->clearFaults());
    ASSERT_TRUE(server->addFault(c.fault));
    auto r = box.run({"android", "init", "--data-dir", data()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // The ../up name would resolve to data()/up if it were used as a path, so that folder must
    // never appear.
    EXPECT_FALSE(base::pathExists(data() + "/up"));
  }
}

}  // namespace
}  // namespace velto::testing
