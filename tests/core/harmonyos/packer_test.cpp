// The HarmonyOS packer in a scratch project: where VeltoSDK.json goes, and the signing files it copies.
#include "core/harmonyos/packer/packer.hpp"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/temp_dir.hpp"

namespace velto::harmonyos::packer {
namespace {

namespace fs = std::filesystem;

// A scratch folder, made the working directory for one test, holding a project (`project/`) and the platform data
// directory (`data/`) with one signing profile and certificate.
class HarmonyOSPacker : public ::testing::Test {
 protected:
  // The working directory is saved before makeProject switches into the scratch project, and
  // TearDown restores it.
  void SetUp() override {
    saved_ = fs::current_path();
    makeProject();
  }
  void TearDown() override { fs::current_path(saved_); }

  // A fresh project and data directory, and a request over them.
  void makeProject() {
    // The step returns to the scratch root before removing project/, since the working directory
    // may be that project. The project is then rebuilt, and the packer works relative to the
    // folder entered last.
    fs::current_path(dir.path());
    fs::remove_all(dir.path() + "/project");
    dir.write("data/game_release.p7b", "profile");
    dir.write("data/game_release.cer", "certificate");
    fs::create_directories(dir.path() + "/project/AppScope/resources");
    fs::current_path(dir.path() + "/project");
    // The request is reset whole, so a case that changed fields of a copy leaves nothing behind.
    request = PackRequest{};
    request.DataDir = dir.path() + "/data";
    request.DistroName = "d";
    // The config written below keeps only huawei and weixin and only weixin_app_id. The game and
    // sdk domains and the access token are left out.
    request.Domains = {"game", "huawei", "sdk", "weixin"};
    request.Parameters = {{"weixin_app_id", "wx1"}, {"sdk_ohpm_repo_access_token", "tok-1"}};
    request.Profile = "game_release.p7b";
    request.Certificate = "game_release.cer";
  }

  std::string project() const { return dir.path() + "/project"; }

  testing::ScratchDir dir;
  PackRequest request;

 private:
  fs::path saved_;
};

TEST_F(HarmonyOSPacker, WritesTheConfigAndCopiesTheSigningFiles) {
  ::testing::internal::CaptureStdout();
  // Pack creates rawfile under AppScope/resources and writes VeltoSDK.json there with 2-space
  // indent and no final newline. It then copies the profile and certificate from DataDir into
  // project/signing-keys.
  auto s = Pack(request);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s) << s.error().message();
  std::string config = fs::current_path().string() + "/AppScope/resources/rawfile/VeltoSDK.json";
  EXPECT_EQ(out, "finished setup VeltoSDK.json for d, filepath=" + config + "\n");
  EXPECT_EQ(*base::readFile(config),
            "{\n  \"distro\": \"d\",\n  \"domains\": [\n    \"huawei\",\n    \"weixin\"\n  ],\n"
            "  \"parameters\": {\n    \"weixin_app_id\": \"wx1\"\n  }\n}");
  EXPECT_EQ(dir.read("project/signing-keys/game_release.p7b"), "profile");
  EXPECT_EQ(dir.read("project/signing-keys/game_release.cer"), "certificate");
}

TEST_F(HarmonyOSPacker, ASigningKeyWithoutFilesCopiesNothing) {
  // Pointers to members clear each signing field in turn. Either one missing skips all signing
  // copies, and the log's last line says so.
  for (auto clear : {&PackRequest::Profile, &PackRequest::Certificate}) {
    PackRequest without = request;
    without.*clear = "";
    ::testing::internal::CaptureStdout();
    auto s = Pack(without);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_TRUE(out.ends_with("\nskip generate harmonyos signing key\n")) << out;
    EXPECT_FALSE(base::pathExists(project() + "/signing-keys"));
  }
}

TEST_F(HarmonyOSPacker, Refusals) {
  // The packer names the folder by the working directory as the system reports it.
  const std::string resources = fs::current_path().string() + "/AppScope/resources";
  struct Case {
    std::string name;
    std::function<void(PackRequest&)> prepare;
    std::string error;
  };
  const Case cases[] = {
      {"outside a project", [&](PackRequest&) { fs::remove_all(project() + "/AppScope"); },
       "directory " + resources + " does not exist"},
      {"resources is a file",
       [&](PackRequest&) {
         fs::remove_all(resources);
         dir.write("project/AppScope/resources", "");
       },
       resources + " exists but is not a directory"},
      {"rawfile is a file", [&](PackRequest&) { dir.write("project/AppScope/resources/rawfile", ""); },
       resources + "/rawfile exists but is not a directory"},
      {"a signing file the data directory lacks",
       [&](PackRequest&) { fs::remove(dir.path() + "/data/game_release.cer"); },
       "error reading source file: open " + dir.path() + "/data/game_release.cer: no such file or directory"},
      {"a signing file name that leads elsewhere", [](PackRequest& r) { r.Certificate = "../game_release.cer"; },
       "invalid signing certificate \"../game_release.cer\": it must be a single plain name, not a path"},
  };
  // makeProject runs per case because each prepare step damages the project or data folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeProject();
    PackRequest failing = request;
    c.prepare(failing);
    ::testing::internal::CaptureStdout();
    auto s = Pack(failing);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
    // A failed pack never leaves a copied certificate behind, including the case where a traversal
    // name is refused.
    EXPECT_FALSE(base::pathExists(project() + "/signing-keys/game_release.cer"));
  }
}

}  // namespace
}  // namespace velto::harmonyos::packer
