/*
 * Tests the dex reader on files made by testing::dexFile and on the dex files of a multi-dex
 * fixture APK. It covers class listing, type and string lookup, modified UTF-8 decoding, refusal
 * of headers whose tables fall outside the file, and packagePath's mapping of descriptors to
 * package directories.
 */
#include "base/apk/dex.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "apk_builders.hpp"

namespace velto::base::apk {
namespace {

using testing::Bytes;

TEST(Dex, ListsTheClassesItDefines) {
  const std::vector<std::string> classes = {"Lcom/example/Main;", "Lcom/example/Main$1;", "Lcn/uc/gamesdk/Sdk;",
                                            "LTopLevel;", "Lcom/example/Ünïcode;"};
  // Two referenced types follow the five classes, so types 5 and 6 are not classes, and 7 is past
  // the end of both the type and string tables.
  const Bytes bytes = testing::dexFile(classes, {"Ljava/lang/Object;", "I"});
  auto dex = DexFile::parse(bytes);
  ASSERT_TRUE(dex) << dex.error().message();
  EXPECT_EQ(dex->header().version, "035");
  EXPECT_EQ(dex->header().classDefsSize, classes.size());
  auto found = dex->classDescriptors();
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, classes) << "referenced types are not classes of the file";
  EXPECT_EQ(*dex->typeDescriptor(5), "Ljava/lang/Object;");
  EXPECT_FALSE(dex->typeDescriptor(7));
  EXPECT_FALSE(dex->string(7));
}

TEST(Dex, DecodesModifiedUtf8) {
  // NUL as C0 80 and a character outside the BMP as two encoded surrogates.
  std::string encoded =
      "La/b\xc0\x80"
      "c\xed\xa0\xbd\xed\xb8\x80;";
  auto dex = DexFile::parse(testing::dexFile({encoded}));
  ASSERT_TRUE(dex);
  EXPECT_EQ(*dex->string(0), std::string("La/b\0c\xf0\x9f\x98\x80;", 11));
}

TEST(Dex, RefusesFilesWhoseTablesDoNotFit) {
  const Bytes good = testing::dexFile({"Lcom/a/B;"});
  struct Case {
    std::string name;
    std::size_t at;  // a 32-bit field to overwrite; SIZE_MAX: cut the file to 0x40 bytes
    std::uint32_t value;
    std::string messagePart;
  };
  // The magic case flips one bit of "dex\n"; 0x40000000 type ids of 4 bytes each would span 2^32
  // bytes; class defs starting 8 bytes before the end cannot hold a 32-byte def.
  const Case cases[] = {
      {"short", SIZE_MAX, 0, "too short"},
      {"magic", 0, 0x0a786564 ^ 1, "bad magic"},
      {"byte order", 40, 0x78563412, "byte order"},
      {"file size", 32, 0x100000, "file size"},
      {"string ids outside", 60, 0xfffffff0, "string ids"},
      {"type ids count", 64, 0x40000000, "type ids"},
      {"class defs outside", 100, static_cast<std::uint32_t>(good.size() - 8), "class defs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    if (c.at == SIZE_MAX) {
      bytes.resize(0x40);
    } else {
      testing::set32(bytes, c.at, c.value);
    }
    auto dex = DexFile::parse(bytes);
    ASSERT_FALSE(dex);
    EXPECT_NE(dex.error().message().find(c.messagePart), std::string::npos) << dex.error().message();
  }
  // A string offset past the end is found when the string is read.
  Bytes badString = good;
  // The first string id, at 0x70, points 10 bytes past the end; parse succeeds, and the failure
  // shows only when the classes are listed.
  testing::set32(badString, 0x70, static_cast<std::uint32_t>(good.size() + 10));
  auto dex = DexFile::parse(badString);
  ASSERT_TRUE(dex);
  EXPECT_FALSE(dex->classDescriptors());
}

TEST(Dex, PackagePathOfDescriptors) {
  struct Case {
    std::string descriptor, path;
  };
  // Only a plain L...; descriptor with a package gives a path, and an inner class's $ part is
  // dropped with the class name. Arrays, primitives, the empty descriptor, empty, "." or ".."
  // segments and a leading slash all give an empty path.
  const Case cases[] = {
      {"Lcom/unity3d/ads/UnityAds;", "com/unity3d/ads"},
      {"Lcom/example/Main$Inner;", "com/example"},
      {"LNoPackage;", ""},
      {"[Lcom/example/Main;", ""},
      {"I", ""},
      {"Lcom/../../etc/passwd;", ""},
      {"L/abs/Path;", ""},
      {"Lcom//double/Slash;", ""},
      {"Lcom/./x/Y;", ""},
      {"L;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor);
    EXPECT_EQ(packagePath(c.descriptor), c.path);
  }
}

TEST(Dex, ReadsTheFixtureDexFiles) {
  const std::string apk = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/ads-google-classes3.apk";
  zip_t* za = zip_open(apk.c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(za, nullptr);
  // Each dex of the multi-dex APK must define at least one class in its expected package.
  const auto read = [&](const char* name) {
    Bytes out;
    zip_file_t* f = zip_fopen(za, name, 0);
    if (f == nullptr) return out;
    char buf[4096];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    zip_fclose(f);
    return out;
  };
  struct Case {
    const char* entry;
    std::string package;
  };
  const Case cases[] = {{"classes.dex", "com/ostrel/sdk"},
                        {"classes2.dex", "com/ostrel/sdk/ads"},
                        {"classes3.dex", "com/google/android/gms/ads"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const Bytes bytes = read(c.entry);
    auto dex = DexFile::parse(bytes);
    ASSERT_TRUE(dex) << dex.error().message();
    auto classes = dex->classDescriptors();
    ASSERT_TRUE(classes);
    bool found = false;
    for (const auto& d : *classes) found = found || packagePath(d) == c.package;
    EXPECT_TRUE(found);
  }
  zip_discard(za);
}

}  // namespace
}  // namespace velto::base::apk
