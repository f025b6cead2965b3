// `gen-variant` and `get-variant` through the real binary on fixture APKs; the results must still verify.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "core/android/checker/apksigner/native_verifier.hpp"
#include "core/vasdolly/vasdolly.hpp"
#include "support/velto_cli.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/" + name;
}

// apksigner's verdict, or nullopt when the tool is not installed.
std::optional<bool> apksignerVerifies(const std::string& apk) {
  base::ProcessSpec launch;
  launch.argv = {"apksigner", "verify", apk};
  launch.out = launch.err = base::StreamMode::Capture;
  auto r = base::runProcess(launch);
  if (!r) return std::nullopt;
  return r->ok();
}

TEST(Variants, StampedCopiesCarryTheChannelAndStillVerify) {
  CliSandbox box;
  for (const char* apk : {"good-xiaomi.apk", "signed-v2-v3.apk", "signed-v1-only.apk", "signed-verity.apk"}) {
    SCOPED_TRACE(apk);
    auto gen =
        box.run({"android", "gen-variant", "--variant", "huawei", "--subvariant", "spring", "--apk", fixture(apk)});
    ASSERT_EQ(gen.status, 0) << gen.err;
    std::string made = box.workDir() + "/huawei-spring_" + apk;
    EXPECT_EQ(gen.out, "finished to gen new apk, filepath=" + made + "\n");
    auto get = box.run({"android", "get-variant", "--apk", made});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "variant=huawei\nsubvariant=spring\n");
    if (auto verified = apksignerVerifies(made)) {
      EXPECT_TRUE(*verified);
    }
    // The native verifier agrees, and the signer is the source's.
    auto signer = android::checker::apksigner::readNativeApkCertificate(made);
    ASSERT_TRUE(signer) << signer.error().message();
    EXPECT_EQ(signer->SHA256, android::checker::apksigner::readNativeApkCertificate(fixture(apk))->SHA256);

    // Stamping again replaces the channel.
    auto again = box.run({"android", "gen-variant", "--variant", "oppo", "--apk", made, "--output", box.dir().path()});
    ASSERT_EQ(again.status, 0) << again.err;
    std::string twice = box.dir() / ("oppo_huawei-spring_" + std::string(apk));
    EXPECT_EQ(vasdolly::readChannel(twice).value_or("?"), "variant=oppo");
    if (auto verified = apksignerVerifies(twice)) {
      EXPECT_TRUE(*verified);
    }
    EXPECT_TRUE(android::checker::apksigner::verifyApkSignatures(twice)) << "the re-stamped copy verifies natively";
  }
  // Nothing but the finished files in the folders.
  for (const auto& e : fs::directory_iterator(box.workDir()))
    EXPECT_FALSE(e.path().filename().string().find(".tmp") != std::string::npos) << e.path();
}

TEST(Variants, WhereTheChannelGoes) {
  testing::ScratchDir dir;
  // v2/v3: a pair of the signing block, which stays a multiple of 4096 bytes when it was one.
  ASSERT_TRUE(vasdolly::writeChannel(fixture("signed-v2-v3.apk"), dir / "v2.apk", "variant=a"));
  auto source = base::apk::FileSource::open(dir / "v2.apk");
  ASSERT_TRUE(source);
  auto zip = base::apk::readZipDirectory(**source);
  ASSERT_TRUE(zip);
  auto block = base::apk::readSigningBlock(**source, *zip);
  ASSERT_TRUE(block && *block);
  ASSERT_NE((*block)->find(vasdolly::kChannelBlockId), nullptr);
  EXPECT_EQ(base::apk::readPairValue(**source, *(*block)->find(vasdolly::kChannelBlockId)).value_or(""), "variant=a");
  EXPECT_EQ((*block)->End, zip->Eocd.CentralDirectoryOffset);
  if ((*block)->find(base::apk::kVerityPaddingBlockId)) {
    EXPECT_EQ(((*block)->End - (*block)->Start) % 4096, 0u);
    EXPECT_EQ((*block)->Pairs.back().Id, base::apk::kVerityPaddingBlockId) << "the padding stays last";
  }
  // v1 only: the end of the zip comment, as the channel bytes, their length and the magic.
  ASSERT_TRUE(vasdolly::writeChannel(fixture("signed-v1-only.apk"), dir / "v1.apk", "variant=b"));
  auto v1 = base::apk::FileSource::open(dir / "v1.apk");
  auto v1zip = base::apk::readZipDirectory(**v1);
  ASSERT_TRUE(v1zip);
  EXPECT_EQ(v1zip->Eocd.Comment, std::string("variant=b") + std::string("\x09\x00", 2) + "ltlovezh");
  EXPECT_EQ(vasdolly::readChannel(fixture("good-xiaomi.apk")).value_or("?"), "");
}

TEST(Variants, FailuresLeaveNoFileUnderTheVariantsName) {
  CliSandbox box;
  box.dir().write("not-a-zip.apk", "hello");
  struct Case {
    std::vector<std::string> args;
    std::string errStart;
    std::string unwanted;  // must not exist afterwards
  };
  std::vector<Case> cases = {
      {{"android", "gen-variant", "--variant", "a", "--apk", fixture("unsigned.apk")},
       "Error: " + fixture("unsigned.apk") + " is not signed",
       box.workDir() + "/a_unsigned.apk"},
      {{"android", "gen-variant", "--variant", "a", "--apk", box.dir() / "not-a-zip.apk"},
       "Error: ",
       box.workDir() + "/a_not-a-zip.apk"},
      {{"android", "gen-variant", "--variant", "a", "--apk", box.dir() / "none.apk"},
       "Error: not exist apk file " + box.dir() / "none.apk" + ": ",
       box.workDir() + "/a_none.apk"},
      {{"android", "gen-variant", "--variant", "a", "--apk", fixture("good-xiaomi.apk"), "--output",
        box.dir() / "no-dir"},
       "Error: failed to create destination file " + box.dir() / "no-dir/a_good-xiaomi.apk" + ": ",
       ""},
      {{"android", "get-variant"}, "Error: required flag(s) \"apk\" not set", ""},
  };
  for (const auto& c : cases) {
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    if (!c.unwanted.empty()) {
      EXPECT_FALSE(base::pathExists(c.unwanted)) << c.unwanted;
    }
  }
  EXPECT_TRUE(fs::is_empty(box.workDir()));
}

// A write past the file-size limit (ulimit -f) is a failed write like a full disk: an error naming the file being
// written, and no temporary file left behind.
TEST(Variants, AWriteOverTheFileSizeLimitFailsCleanly) {
  CliSandbox box;
  auto r = box.run({"android", "gen-variant", "--variant", "a", "--apk", fixture("signed-v2-v3.apk")}, {},
                   {"bash", "-c", "ulimit -f 2 && exec \"$@\"", "limited"});
  EXPECT_EQ(r.status, 1);
  const std::string made = box.workDir() + "/a_signed-v2-v3.apk";
  EXPECT_TRUE(r.err.starts_with("Error: write " + made + ": file too large")) << r.err;
  EXPECT_TRUE(fs::is_empty(box.workDir()));
}

// APK inputs must be regular files: a FIFO would otherwise hold the run until something writes to it. `timeout`
// turns a hang into a failure.
TEST(Variants, ApkInputsMustBeRegularFiles) {
  CliSandbox box;
  box.writeProfile("demo", "g", "k", "http://127.0.0.1:1");
  ASSERT_EQ(::mkfifo((box.dir() / "x.apk").c_str(), 0644), 0);
  fs::create_directories(box.dir() / "folder.apk");
  for (const std::string input : {box.dir() / "x.apk", box.dir() / "folder.apk"}) {
    struct Case {
      std::vector<std::string> args;
      std::string err;
      int status;
    };
    const std::vector<Case> cases = {
        {{"android", "check", "--artifact", input}, "Error: artifact is not a regular file: " + input + "\n", 11},
        {{"android", "get-variant", "--apk", input}, "Error: open " + input + ": not a regular file\n", 1},
        {{"android", "gen-variant", "--variant", "a", "--apk", input},
         "Error: open " + input + ": not a regular file\n",
         1},
    };
    for (const auto& c : cases) {
      auto r = box.run(c.args, {}, {"timeout", "20"});
      EXPECT_EQ(r.status, c.status) << c.args[1] << " " << input;
      EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_empty(box.workDir()));
}

}  // namespace
}  // namespace velto::testing
