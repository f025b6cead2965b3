/*
 * Tests how Java tools built into the binary are handed out. OpenEmbeddedJar returns a named byte
 * span. MaterializeJar writes those bytes to a uniquely named, executable temporary file under
 * $TMPDIR, or /tmp when that is unset or empty. The returned TempJar owns the file, removes it on
 * Remove() or destruction, and builds "java -jar" command lines with JavaCommand. Error tests fix
 * the message wording of each failing step. The later tests skip when a jar is not built in or
 * java does not run; they open the jars as zip archives to check their manifests, then run the
 * built-in Apktool and apksigner against fixture APKs.
 */
#include "core/android/checker/embedded_jar.hpp"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/process.hpp"
#include "support/scoped.hpp"
#include "support/temp_dir.hpp"

namespace velto::android::checker {
namespace {

using testing::FileSizeLimit;
using testing::ScopedEnv;

namespace fs = std::filesystem;

const std::string kSourceDir = VELTO_SOURCE_DIR;
// The fixture APKs live in the source tree, found through the build-time VELTO_SOURCE_DIR.
const std::string kApks = kSourceDir + "/tests/fixtures/android/apks/";

// Lists the names in a folder. The tests use it to prove that no temporary file was left behind.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Builds an EmbeddedJar over the string's own bytes. Only a pointer and size are passed, so the
// string must outlive every use of the result.
EmbeddedJar jarOf(std::string_view name, const std::string& bytes) {
  return {name, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}};
}

// A read failure is recorded as a test failure and yields an empty string, so a caller's
// comparison fails instead of the test aborting.
std::string contentOf(const std::string& path) {
  auto text = base::readFile(path);
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

TEST(MaterializeJar, EachRunWritesAFileOfItsOwnAndRemovesIt) {
  testing::ScratchDir tmp;
  ScopedEnv env("TMPDIR", tmp.path());
  const std::string bytes = "PK\x03\x04" + std::string(300000, 'j');  // larger than one write usually takes
  // The tool's name, a dash, six random characters in place of the XXXXXX of the file template,
  // then ".jar".
  const std::regex name(R"(Apktool-[A-Za-z0-9]{6}\.jar)");
  {
    auto first = MaterializeJar(jarOf(kApktoolJar, bytes));
    auto second = MaterializeJar(jarOf(kApktoolJar, bytes));
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    // Two calls with the same bytes must give two different files, so concurrent runs do not share
    // or delete each other's jar.
    EXPECT_NE(first->path(), second->path());
    for (const TempJar* jar : {&*first, &*second}) {
      SCOPED_TRACE(jar->path());
      EXPECT_EQ(base::parentDir(jar->path()), tmp.path());
      EXPECT_TRUE(std::regex_match(fs::path(jar->path()).filename().string(), name));
      // The file must be executable (0755), not just readable, and must hold every byte given.
      EXPECT_EQ(testing::fileMode(jar->path()), 0755);
      EXPECT_EQ(contentOf(jar->path()), bytes);
    }
    EXPECT_EQ(first->JavaCommand({"d", "app.apk"}),
              (std::vector<std::string>{"java", "-jar", first->path(), "d", "app.apk"}));

    // A move hands the file over: the moved-from object no longer owns (or removes) it.
    const std::string path = first->path();
    TempJar moved = std::move(*first);
    EXPECT_TRUE(first->path().empty());
    // Remove() on a moved-from jar is a successful no-op, since it owns nothing.
    ASSERT_TRUE(first->Remove());
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(base::pathExists(path));

    // Remove() takes the file away at once, and a second call is no error.
    const std::string secondPath = second->path();
    ASSERT_TRUE(second->Remove());
    EXPECT_FALSE(base::pathExists(secondPath));
    EXPECT_TRUE(second->Remove());
    // Of the three files made, only the one owned by the moved-to object remains.
    EXPECT_EQ(filesIn(tmp.path()).size(), 1u);
  }
  // Leaving the block destroys the moved-to jar, and destruction removes its file, so the folder
  // ends empty.
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST(MaterializeJar, WithoutTmpdirTheJarGoesToSlashTmp) {
  // An unset TMPDIR and an empty one are both treated as absent.
  for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    SCOPED_TRACE(value ? "TMPDIR empty" : "TMPDIR unset");
    ScopedEnv env("TMPDIR", value);
    std::string path;
    {
      auto jar = MaterializeJar(jarOf(kApksignerJar, "PK"));
      ASSERT_TRUE(jar) << jar.error().message();
      path = jar->path();
      EXPECT_EQ(base::parentDir(path), "/tmp");
      EXPECT_TRUE(fs::path(path).filename().string().starts_with("Apksigner-"));
      EXPECT_TRUE(base::pathExists(path));
    }
    // The jar's destructor at the end of the block must have removed the file.
    EXPECT_FALSE(base::pathExists(path));
  }
}

TEST(MaterializeJar, FailuresNameTheStepAndLeaveNoFile) {
  testing::ScratchDir tmp;

  {
    // A TMPDIR that does not exist makes the create step fail. The message still shows the XXXXXX
    // template, because no name was ever filled in.
    ScopedEnv env("TMPDIR", tmp / "missing");
    auto jar = MaterializeJar(jarOf(kApktoolJar, "PK"));
    ASSERT_FALSE(jar);
    EXPECT_EQ(jar.error().message(),
              "failed to create temp jar file: open " + tmp / "missing/Apktool-XXXXXX.jar: no such file or directory");
  }

  {
    // A file-size limit below the jar's size makes the write fail part of the way.
    ScopedEnv env("TMPDIR", tmp.path());
    // The limit lives only inside the lambda, so it is lifted before the assertions below run. A
    // 20000-byte jar against a 4096-byte limit fails part of the way through the write.
    auto jar = [] {
      FileSizeLimit limit(4096);
      return MaterializeJar(jarOf(kApktoolJar, std::string(20000, 'x')));
    }();
    ASSERT_FALSE(jar);
    EXPECT_TRUE(std::regex_match(
        jar.error().message(),
        std::regex("failed to write temp jar file: write " + tmp.path() + R"(/Apktool-\w{6}\.jar: file too large)")))
        << jar.error().message();
    // The partly written file must be removed as well, not left behind.
    EXPECT_TRUE(filesIn(tmp.path()).empty());
  }
}

TEST(MaterializeJar, AJarThatIsNotBuiltInSaysSo) {
  testing::ScratchDir tmp;
  ScopedEnv env("TMPDIR", tmp.path());
  struct Case {
    std::string_view name;
    std::string cause;
  };
  // VasDolly.jar is never built in, so it is always a case. Other jars join only when this build
  // lacks them.
  std::vector<Case> cases = {
      // Never built in: no Debian package carries it.
      {"VasDolly.jar", "velto was built without its Java tools (VasDolly.jar is not built in)"},
  };
  // A jar that is built in would open, so it is skipped here and left to the tests below.
  for (auto [name, package] : {std::pair{kApktoolJar, "apktool"}, std::pair{kApksignerJar, "apksigner"}}) {
    if (HasEmbeddedJar(name)) continue;
    cases.push_back({name, base::sprintf("velto was built without its Java tools (%s is not built in; build velto "
                                         "where the Debian package %s and python3 are installed)",
                                         name, package)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(HasEmbeddedJar(c.name));
    auto open = OpenEmbeddedJar(c.name);
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().message(), c.cause);
    // The NotExist kind lets callers tell "not built in" apart from other failures without reading
    // the text.
    EXPECT_TRUE(open.error().is(base::ErrorKind::NotExist));
    auto jar = MaterializeJar(c.name);
    ASSERT_FALSE(jar);
    // MaterializeJar passes the open failure on, prefixed with the step that failed.
    EXPECT_EQ(jar.error().message(), "failed to open embedded " + std::string(c.name) + ": " + c.cause);
  }
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

// --- the jars this build carries -------------------------------------------------------------------------------

// The main attributes of a jar's manifest and whether it carries signature files.
struct JarInfo {
  // The raw text of META-INF/MANIFEST.MF, left empty when the archive has none.
  std::string manifest;
  bool hasSignatureFiles = false;
  // Whether the archive holds an entry with exactly this path.
  bool hasEntry(const std::string& name) const { return entries.count(name) > 0; }
  std::set<std::string> entries;
};

// Opens the bytes as a zip in memory and collects every entry name, the manifest text and whether
// any signature file is present. It returns nullopt when the bytes are not a zip.
std::optional<JarInfo> readJar(std::span<const unsigned char> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The flag 0 tells libzip not to free the buffer, which stays owned by the caller's span.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return std::nullopt;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // The source is freed here only because opening failed; once an archive is open it owns the
    // source and zip_close frees it.
    zip_source_free(source);
    return std::nullopt;
  }
  JarInfo info;
  // Signature files are META-INF/<name>.SF, .RSA or .DSA in any letter case, directly inside
  // META-INF.
  const std::regex signature(R"(META-INF/[^/]+\.(SF|RSA|DSA))", std::regex::icase);
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    std::string name = zip_get_name(archive, i, 0);
    info.entries.insert(name);
    if (std::regex_match(name, signature)) info.hasSignatureFiles = true;
    if (name == "META-INF/MANIFEST.MF") {
      zip_stat_t st;
      zip_stat_index(archive, i, 0, &st);
      // The stat size is the uncompressed size, so the string is sized to hold the whole manifest
      // before it is read.
      info.manifest.resize(st.size);
      zip_file_t* f = zip_fopen_index(archive, i, 0);
      zip_fread(f, info.manifest.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(archive);
  return info;
}

TEST(EmbeddedJars, AreRunnableJarsWithoutSignatures) {
  struct Case {
    std::string_view name;
    std::string mainClass;
  };
  const Case cases[] = {
      {kApktoolJar, "brut.apktool.Main"},
      {kApksignerJar, "com.android.apksigner.ApkSignerTool"},
  };
  // Counts the jars this build actually carries. When it carries none the test is skipped rather
  // than passed.
  int checked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto jar = OpenEmbeddedJar(c.name);
    if (!jar) continue;
    ++checked;
    EXPECT_EQ(jar->Name, c.name);
    auto info = readJar(jar->Bytes);
    ASSERT_TRUE(info) << "not a zip archive";
    // Jar manifest lines end in CRLF, so the whole Main-Class line is matched including its line
    // end.
    EXPECT_NE(info->manifest.find("Main-Class: " + c.mainClass + "\r\n"), std::string::npos) << info->manifest;
    EXPECT_FALSE(info->hasSignatureFiles);
    std::string mainEntry = c.mainClass;
    // Turns the class name into its entry path, for example "brut.apktool.Main" into
    // "brut/apktool/Main.class".
    std::replace(mainEntry.begin(), mainEntry.end(), '.', '/');
    EXPECT_TRUE(info->hasEntry(mainEntry + ".class"));
  }
  if (checked == 0) GTEST_SKIP() << "this build carries no Java tools";
}

// Runs a command with its standard output and standard error captured.
base::Result<base::ProcessResult> capture(std::vector<std::string> argv) {
  base::ProcessSpec process;
  process.argv = std::move(argv);
  process.out = base::StreamMode::Capture;
  process.err = base::StreamMode::Capture;
  return base::runProcess(process);
}

// Java counts as working only if "java -version" can be started and exits successfully.
bool javaWorks() {
  auto r = capture({"java", "-version"});
  return r && r->ok();
}

// Materialises a built-in jar into `tmp` for one test, or says why the test cannot run.
std::optional<TempJar> toolFor(std::string_view name, const testing::ScratchDir& tmp, std::string* why) {
  if (!HasEmbeddedJar(name)) {
    *why = std::string(name) + " is not built in";
    return std::nullopt;
  }
  if (!javaWorks()) {
    *why = "java is not installed";
    return std::nullopt;
  }
  ScopedEnv env("TMPDIR", tmp.path());
  auto jar = MaterializeJar(name);
  if (!jar) {
    *why = jar.error().message();
    ADD_FAILURE() << *why;
    return std::nullopt;
  }
  return std::move(*jar);
}

TEST(EmbeddedApktool, DecodesFixtures) {
  testing::ScratchDir tmp;
  std::string why;
  auto apktool = toolFor(kApktoolJar, tmp, &why);
  if (!apktool) GTEST_SKIP() << why;

  struct Case {
    std::string fixture;
    std::string file;      // in the decoded tree
    std::string contains;  // text the file holds; "-" for a file that must be absent
  };
  // Each decoding loads the whole Android framework table and takes seconds: two fixtures cover the tree.
  const Case cases[] = {
      {"good-xiaomi", "AndroidManifest.xml", R"(package="com.ostrel.demogame.mi")"},
      {"good-xiaomi", "AndroidManifest.xml", R"(android:name="miGameAppId" android:value="mi_2882303761520298765")"},
      {"good-xiaomi", "apktool.yml", "minSdkVersion: '23'\n  targetSdkVersion: '33'"},
      {"good-xiaomi", "assets/VeltoSDK.json", "{\n  \"distro\": \"xiaomi\",\n  \"variant_mode\": \"\",\n"},
      {"good-xiaomi", "smali/com/ostrel/sdk/api/VeltoSDK.smali", ".class public Lcom/ostrel/sdk/api/VeltoSDK;"},
      {"ads-google-classes3", "smali_classes3/com/google/android/gms/ads/MobileAds.smali",
       ".class public Lcom/google/android/gms/ads/MobileAds;"},
      {"ads-google-classes3", "smali_classes2/com/ostrel/sdk/ads/AdBridge.smali", ".class public"},
      {"ads-google-classes3", "smali_classes3/com/unity3d", "-"},
  };

  // The map decodes each fixture only on its first row. try_emplace reports whether the entry is
  // new, and later rows of the same fixture reuse the folder.
  std::map<std::string, std::string> decoded;  // fixture -> output folder
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture + ": " + c.file);
    auto [it, fresh] = decoded.try_emplace(c.fixture, tmp / ("decoded/" + c.fixture));
    if (fresh) {
      // "-o" names the output folder and "-f" lets apktool write into it even if it already
      // exists.
      auto r = capture(apktool->JavaCommand({"d", kApks + c.fixture + ".apk", "-o", it->second, "-f"}));
      ASSERT_TRUE(r) << r.error().message();
      ASSERT_TRUE(r->ok()) << base::describeExit(*r) << "\n" << r->err;
    }
    const std::string path = it->second + "/" + c.file;
    // A "-" row passes only if the path is absent from the decoded tree.
    if (c.contains == "-") {
      EXPECT_FALSE(base::pathExists(path));
    } else {
      EXPECT_NE(contentOf(path).find(c.contains), std::string::npos) << contentOf(path);
    }
  }

  // The run's jar is its own and goes when the run is done.
  const std::string jarPath = apktool->path();
  // Destroying the TempJar must delete the jar it wrote.
  apktool.reset();
  EXPECT_FALSE(base::pathExists(jarPath));
}

// SHA-1 and SHA-256 of the certificate in a PKCS#12 keystore, as lower-case hexadecimal.
std::pair<std::string, std::string> keystoreDigests(const std::string& path, const std::string& password) {
  std::string der = contentOf(path);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (!p12 || !PKCS12_parse(p12, password.c_str(), &key, &cert, nullptr)) {
    ADD_FAILURE() << "cannot open " << path;
    PKCS12_free(p12);
    return {};
  }
  auto hex = [&](const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, md, digest, &n);
    std::string out;
    // Two lower-case hex characters per byte: a 20-byte SHA-1 gives 40 characters and a 32-byte
    // SHA-256 gives 64.
    for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
  };
  std::pair<std::string, std::string> result{hex(EVP_sha1()), hex(EVP_sha256())};
  X509_free(cert);
  EVP_PKEY_free(key);
  PKCS12_free(p12);
  return result;
}

TEST(EmbeddedApksigner, PrintsTheCertificateDigestsOfFixtures) {
  testing::ScratchDir tmp;
  std::string why;
  auto apksigner = toolFor(kApksignerJar, tmp, &why);
  if (!apksigner) GTEST_SKIP() << why;

  const auto demo = keystoreDigests(kSourceDir + "/examples/game/keys/android-demo-game.p12", "demogame2024");
  const auto stranger = keystoreDigests(kApks + "keys/stranger.p12", "stranger2024");
  // The two keystores must differ, or a row could pass with the wrong certificate.
  ASSERT_NE(demo.first, stranger.first);

  struct Case {
    std::string fixture;
    std::optional<std::pair<std::string, std::string>> digests;  // nullopt: the tool must refuse the APK
  };
  // The signing scheme does not matter, whether v1 only or v2 and v3: each signed APK reports its
  // own certificate. The unsigned one must make the tool exit with failure.
  const Case cases[] = {
      {"good-xiaomi", demo},          {"signed-v1-only", demo},    {"signed-v2-v3", demo},
      {"signed-other-key", stranger}, {"channel-maowo", stranger}, {"unsigned", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto r = capture(apksigner->JavaCommand({"verify", "--print-certs", kApks + c.fixture + ".apk"}));
    ASSERT_TRUE(r) << r.error().message();
    if (!c.digests) {
      EXPECT_FALSE(r->ok()) << r->out;
      continue;
    }
    ASSERT_TRUE(r->ok()) << r->out << r->err;
    // The tool's output line is matched whole, including its trailing newline, so a longer digest
    // cannot match by prefix.
    EXPECT_NE(r->out.find("certificate SHA-1 digest: " + c.digests->first + "\n"), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("certificate SHA-256 digest: " + c.digests->second + "\n"), std::string::npos) << r->out;
  }
}

}  // namespace
}  // namespace velto::android::checker
