/*
 * Checks the Mach-O reader against iOS fixture files and against copies damaged one field at a
 * time. Every test goes through read(), which parses the whole file with readMachFile and then
 * takes entitlements from the first image that carries a code signature, so one call covers both
 * the header walk and the signature walk. The damage cases patch fields at fixed offsets of the
 * thin and fat fixtures. layoutOf supplies where the signature command and its super blob sit.
 * Each case expects the failure message to name the structure that broke. A hand-built big-endian
 * header checks that byte order is taken from the image itself.
 */
#include "base/apple/macho.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/apple/plist.hpp"
#include "support/text.hpp"

namespace velto::base::apple {
namespace {

// These are compared with MachImage::CpuType and FileType; kCpuTypeArm64 is kCpuTypeArm with the
// 0x01000000 bit added.
constexpr std::uint32_t kCpuTypeArm = 12, kCpuTypeArm64 = 0x0100000c, kExecutable = 2;

// Result of read(): the parsed file plus entitlements, which stay nullopt when no image is signed
// or when the signed image has none.
struct Read {
  MachFile file;
  std::optional<std::string> entitlements;  // of the first image with a code signature
};

// Any error from readMachFile, or from reading the chosen image's entitlements, fails the whole
// read.
Result<Read> read(const std::string& bytes) {
  const apk::MemorySource source(bytes);
  auto file = readMachFile(source);
  if (!file) return fail(file.error());
  Read out{*file, std::nullopt};
  // Only the first signed image is read and the loop stops there. In the fat fixture the unsigned
  // 32-bit slice is passed over, so the entitlements come from image 1.
  for (const auto& image : file->Images) {
    if (!image.CodeSignature) continue;
    auto entitlements = readEntitlements(source, image);
    if (!entitlements) return fail(entitlements.error());
    out.entitlements = *entitlements;
    break;
  }
  return out;
}

// Covers four fixtures: a thin signed arm64 executable, a fat file whose first slice is 32-bit and
// unsigned, a signed file without entitlements, and an unsigned file. Both entitled fixtures must
// yield the same plist text.
TEST(MachO, ThinAndFatExecutablesOfTheFixtures) {
  const std::string expected = testing::iosFixture("macho/entitlements.plist");

  auto thin = read(testing::iosFixture("macho/signed-entitlements"));
  ASSERT_TRUE(thin) << thin.error().message();
  EXPECT_FALSE(thin->file.Fat);
  ASSERT_EQ(thin->file.Images.size(), 1u);
  const MachImage& image = thin->file.Images[0];
  EXPECT_TRUE(image.Is64);
  EXPECT_FALSE(image.BigEndian);
  EXPECT_EQ(image.CpuType, kCpuTypeArm64);
  EXPECT_EQ(image.FileType, kExecutable);
  EXPECT_GT(image.Commands.size(), 5u);
  EXPECT_EQ(thin->entitlements, expected);

  auto fat = read(testing::iosFixture("macho/fat"));
  ASSERT_TRUE(fat) << fat.error().message();
  EXPECT_TRUE(fat->file.Fat);
  ASSERT_EQ(fat->file.Images.size(), 2u);
  EXPECT_FALSE(fat->file.Images[0].Is64);
  EXPECT_EQ(fat->file.Images[0].CpuType, kCpuTypeArm);
  EXPECT_FALSE(fat->file.Images[0].CodeSignature);  // the armv7 image is not signed
  // A slice inside a fat file starts after the fat header, so its offset is above zero.
  EXPECT_GT(fat->file.Images[1].Offset, 0u);
  EXPECT_EQ(fat->entitlements, expected);

  auto plain = read(testing::iosFixture("macho/signed-no-entitlements"));
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_TRUE(plain->file.Images[0].CodeSignature);
  EXPECT_EQ(plain->entitlements, std::nullopt);

  auto unsignedFile = read(testing::iosFixture("macho/unsigned"));
  ASSERT_TRUE(unsignedFile) << unsignedFile.error().message();
  EXPECT_FALSE(unsignedFile->file.Images[0].CodeSignature);
}

TEST(MachO, TheEntitlementsAreAnXmlPropertyList) {
  auto thin = read(testing::iosFixture("macho/signed-entitlements"));
  ASSERT_TRUE(thin && thin->entitlements);
  auto decoded = decodePlistDictionary(*thin->entitlements);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const PlistValue* domains = decoded->find("com.apple.developer.associated-domains");
  ASSERT_TRUE(domains && domains->array());
  EXPECT_TRUE(domains->array()->front() == PlistValue("applinks:links.ostrel.example:8443"));
}

// Writes v at byte at, most significant byte first. s must already be long enough, because the
// helper indexes into it and never appends.
void put32be(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}
// Little-endian counterpart, used for the header and load-command fields of the thin fixture.
void put32le(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Reads a field back so that a case can patch it relative to its current value.
std::uint32_t get32le(const std::string& s, std::size_t at) { return apk::le32(s, at); }

// Where the fixture's LC_CODE_SIGNATURE and its super blob are.
struct Layout {
  std::size_t command;  // offset of LC_CODE_SIGNATURE
  std::size_t blob;     // offset of the super blob
};
// Scans image 0's commands for the first LC_CODE_SIGNATURE. command is that command's own offset
// and blob is the DataOffset it points to, both counted from the start of the given bytes. When
// there is no such command it records a failure and returns zeros.
Layout layoutOf(const std::string& bytes) {
  const apk::MemorySource source(bytes);
  auto file = readMachFile(source);
  EXPECT_TRUE(file);
  for (const auto& c : file->Images[0].Commands)
    if (c.Cmd == kLoadCommandCodeSignature)
      return {static_cast<std::size_t>(c.Offset), file->Images[0].CodeSignature->DataOffset};
  ADD_FAILURE() << "no LC_CODE_SIGNATURE";
  return {};
}

// Each case builds damaged bytes and requires read() to fail with a message that contains the
// listed text, so a case can give just the stable start of a longer message.
TEST(MachO, DamagedFilesAreRefusedWithTheReason) {
  const std::string good = testing::iosFixture("macho/signed-entitlements");
  const Layout at = layoutOf(good);
  const std::string fat = testing::iosFixture("macho/fat");
  struct Case {
    const char* name;
    std::function<std::string()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return std::string(); }, "truncated Mach-O file"},
      {"not Mach-O", [] { return std::string("#!/bin/sh\necho hi\n"); }, "not a Mach-O file (magic 0x23212f62)"},
      {"truncated header", [&] { return good.substr(0, 20); }, "truncated Mach-O header"},
      {"truncated load commands", [&] { return good.substr(0, 600); }, "load commands"},
      {"a load command smaller than its header",
       [&] {
         std::string s = good;
         // Offset 32 is the first load command, right after the 32-byte 64-bit header, and +4 is
         // its cmdsize. A size of 4 is smaller than the 8 bytes of cmd and cmdsize.
         put32le(s, 32 + 4, 4);
         return s;
       },
       "load command #1: size 4 is smaller than its header"},
      {"a load command past the others",
       [&] {
         std::string s = good;
         // A cmdsize of 0x100000, which is 1048576, overruns the space the header grants to all
         // load commands.
         put32le(s, 32 + 4, 0x100000);
         return s;
       },
       "load command #1: size 1048576 runs past the load commands"},
      {"too many load commands",
       [&] {
         std::string s = good;
         // Offset 16 is the header's command count, and 0xFFFFFFFF commands cannot fit in the
         // file.
         put32le(s, 16, 0xFFFFFFFF);
         return s;
       },
       "load commands do not fit"},
      {"signature past the end of the file",
       [&] {
         std::string s = good;
         // +8 is the signature's data offset, moved 4096 bytes past the end of the file.
         put32le(s, at.command + 8, static_cast<std::uint32_t>(s.size() + 4096));
         return s;
       },
       "LC_CODE_SIGNATURE: data (offset"},
      {"signature size past the end",
       [&] {
         std::string s = good;
         // +12 is the data size, grown by one byte, which this case expects to carry the data past
         // the end of the file.
         put32le(s, at.command + 12, get32le(s, at.command + 12) + 1);
         return s;
       },
       "LC_CODE_SIGNATURE: data (offset"},
      {"not a super blob",
       [&] {
         std::string s = good;
         // The super blob's fields are big-endian, unlike the Mach-O fields of this fixture.
         // Offset 0 is its magic.
         put32be(s, at.blob, 0xfade0c02);
         return s;
       },
       "code signature: not a super blob (magic 0xfade0c02)"},
      {"super blob longer than the signature",
       [&] {
         std::string s = good;
         // +4 is the super blob's length.
         put32be(s, at.blob + 4, 0x7fffffff);
         return s;
       },
       "code signature: the super blob's length"},
      {"index longer than the super blob",
       [&] {
         std::string s = good;
         // +8 is the number of index entries. 100000 entries of 8 bytes each reach far beyond the
         // blob.
         put32be(s, at.blob + 8, 100000);
         return s;
       },
       "code signature: an index of 100000 blobs runs past the super blob"},
      {"entitlements blob offset past the super blob",
       [&] {
         // Index entries start at +12 and are 8 bytes each, a slot then an offset, so 12 + 2*8 + 4
         // is the third entry's offset field. The expected message reports that entry as slot 5.
         std::string s = good;
         put32be(s, at.blob + 12 + 2 * 8 + 4, 0x00ffffff);  // the third index entry is the entitlements
         return s;
       },
       "code signature: blob in slot 5 (offset 16777215) runs past the super blob"},
      {"entitlements blob with another magic",
       [&] {
         std::string s = good;
         // The entitlements blob's offset is read from that same index field and counts from the
         // start of the super blob.
         const std::uint32_t offset = apk::be32(s, at.blob + 12 + 2 * 8 + 4);
         put32be(s, at.blob + offset, 0xfade7172);
         return s;
       },
       "code signature: blob in slot 5 has magic 0xfade7172, not 0xfade7171"},
      {"entitlements blob longer than the super blob",
       [&] {
         std::string s = good;
         const std::uint32_t offset = apk::be32(s, at.blob + 12 + 2 * 8 + 4);
         // +4 within the entitlements blob is that blob's length.
         put32be(s, at.blob + offset + 4, 0x100000);
         return s;
       },
       "code signature: blob in slot 5 (length 1048576) runs past the super blob"},
      {"fat header without architectures",
       [&] {
         std::string s = fat;
         // Offset 4 of the fat header is the architecture count.
         put32be(s, 4, 0);
         return s;
       },
       "fat header: no architectures"},
      {"fat header with more architectures than the file holds",
       [&] {
         std::string s = fat;
         // 0x10000000 entries of 20 bytes each need far more bytes than the fixture holds.
         put32be(s, 4, 0x10000000);
         return s;
       },
       "fat header: 268435456 architectures do not fit in the file"},
      {"fat architecture past the end",
       [&] {
         // Fat entries follow the 8-byte header at 20 bytes each, so the second entry starts at 28
         // and its size field sits at +12.
         std::string s = fat;
         put32be(s, 8 + 20 + 12, 0x7fffffff);  // the second architecture's size
         return s;
       },
       "fat header: architecture #2"},
      {"fat architecture that is no Mach-O image",
       [&] {
         std::string s = fat;
         // +8 of the second entry holds that slice's offset, and the bytes written there replace
         // the slice's magic.
         put32be(s, apk::be32(s, 8 + 20 + 8), 0x12345678);
         return s;
       },
       "not a Mach-O image (magic 0x12345678)"},
  };
  // ASSERT_FALSE ends the test at the first case that parses when it should not.
  for (const auto& c : cases) {
    auto result = read(c.make());
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().message().find(c.message), std::string::npos)
        << c.name << ": " << result.error().message();
  }
}

TEST(MachO, BigEndianImagesAreRead) {
  // A 32-bit big-endian header (as PowerPC wrote them) with one empty-bodied load command.
  std::string s(28 + 8, '\0');
  // Fields sit at the 32-bit header's offsets: magic, CPU type 18 at 4, file type at 12, one
  // command at 16 and 8 bytes of commands at 20. The command at 28 holds only cmd 2 and cmdsize 8.
  put32be(s, 0, kMachMagic32);
  put32be(s, 4, 18);
  put32be(s, 12, kExecutable);
  put32be(s, 16, 1);
  put32be(s, 20, 8);
  put32be(s, 28, 0x2);
  put32be(s, 32, 8);
  // The expectations below hold only if every field is read big-endian, as the magic declares.
  auto result = read(s);
  ASSERT_TRUE(result) << result.error().message();
  const MachImage& image = result->file.Images[0];
  EXPECT_TRUE(image.BigEndian);
  EXPECT_FALSE(image.Is64);
  EXPECT_EQ(image.CpuType, 18u);
  ASSERT_EQ(image.Commands.size(), 1u);
  EXPECT_EQ(image.Commands[0].Cmd, 2u);
}

}  // namespace
}  // namespace velto::base::apple
