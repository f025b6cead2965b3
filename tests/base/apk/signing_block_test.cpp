/*
 * Tests readSigningBlock and readPairValue on the block that sits between an APK's entries and its
 * central directory. block() lays out id-value pairs with a leading size, a trailing size and the
 * magic. apkWith places the block before an empty central directory and sets by hand the
 * ZipDirectory fields the reader uses. The tests then find pairs, corrupt single length fields and
 * read real signed and unsigned fixtures. A malformed block is reported as an error, but a missing
 * one as an empty result.
 */
#include "base/apk/signing_block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/apk/zip_directory.hpp"

namespace velto::base::apk {
namespace {

const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// Little-endian writers used for every length and id in the block.
void put64(std::string &s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put32(std::string &s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Each pair is an 8-byte length covering its 4-byte id and its value, then the id and the value.
// Both size fields count the body plus the 24-byte footer of trailing size and magic, but not the
// leading size itself. One pair with a 4-byte value gives a 16-byte body, so the size is 40 and
// the block 48 bytes in all.
std::string block(const std::vector<std::pair<std::uint32_t, std::string>> &pairs) {
  std::string body;
  for (const auto &[id, value] : pairs) {
    put64(body, value.size() + 4);
    put32(body, id);
    body += value;
  }
  std::string out;
  put64(out, body.size() + 24);
  out += body;
  put64(out, body.size() + 24);
  out += kSigningBlockMagic;
  return out;
}

// "prefix" bytes standing for the entries, then `signingBlock`, then an empty central directory and its end record.
struct Apk {
  std::string bytes;
  ZipDirectory zip;
};
Apk apkWith(const std::string &prefix, const std::string &signingBlock) {
  Apk a;
  a.bytes = prefix + signingBlock;
  // The block must end exactly where the central directory starts, because that is where its
  // footer is looked for.
  a.zip.Eocd.CentralDirectoryOffset = static_cast<std::uint32_t>(a.bytes.size());
  a.zip.Eocd.Offset = a.bytes.size();
  // A 22-byte end record of its signature and 18 zero bytes; the directory fields are set directly
  // rather than parsed from it.
  a.bytes += std::string("PK\x05\x06", 4) + std::string(18, '\0');
  a.zip.FileSize = a.bytes.size();
  return a;
}

TEST(SigningBlock, FindsPairsAndTheirOffsets) {
  const std::string prefix = "ENTRIES-";
  const auto a = apkWith(
      prefix,
      block({{kV2SignatureBlockId, "v2-value"}, {0x71777777, ""}, {kVerityPaddingBlockId, std::string(7, '\0')}}));
  MemorySource source(a.bytes);
  auto found = readSigningBlock(source, a.zip);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(*found);
  const SigningBlock &b = **found;
  EXPECT_EQ(b.Start, prefix.size());
  EXPECT_EQ(b.End, a.zip.Eocd.CentralDirectoryOffset);
  ASSERT_EQ(b.Pairs.size(), 3u);
  // The first pair begins right after the 8-byte leading size.
  EXPECT_EQ(b.Pairs[0].Offset, prefix.size() + 8);
  EXPECT_EQ(b.Pairs[1].Id, 0x71777777u);
  EXPECT_EQ(b.Pairs[1].ValueSize, 0u);
  EXPECT_EQ(b.Pairs[2].ValueSize, 7u);
  ASSERT_NE(b.find(kV2SignatureBlockId), nullptr);
  EXPECT_EQ(b.find(kV3SignatureBlockId), nullptr);
  auto value = readPairValue(source, *b.find(kV2SignatureBlockId));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "v2-value");
}

TEST(SigningBlock, AbsentWithoutTheMagic) {
  // An empty prefix, one shorter than a footer, and one long enough but without the magic must all
  // give an empty result, not an error.
  for (const std::string &before : {std::string(""), std::string("short"), std::string(100, 'x')}) {
    const auto a = apkWith(before, "");
    MemorySource source(a.bytes);
    auto found = readSigningBlock(source, a.zip);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_FALSE(*found);
  }
}

TEST(SigningBlock, RefusesBlocksThatDoNotFit) {
  const std::string good = block({{kV2SignatureBlockId, "abcd"}});  // 8 size + 16 pair + 24 footer
  auto withLength = [&](std::size_t at, std::uint64_t v) {
    std::string b = good;
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
  };
  struct Case {
    std::string name;
    std::string prefix, block;
    std::string message;
  };
  // size is the 40 that both size fields hold. The trailing size sits 24 bytes from the end, the
  // leading size at 0 and the first pair's length at 8. So 140 reaches before the file start, 10
  // is smaller than the footer, and 32 differs from the trailing size.
  const std::uint64_t size = good.size() - 8;
  const Case cases[] = {
      {"trailing size beyond the file start", "", withLength(good.size() - 24, size + 100), "size"},
      {"trailing size below the footer", "", withLength(good.size() - 24, 10), "size"},
      {"leading size differs", "", withLength(0, size - 8), "leading size"},
      {"pair longer than the block", "", withLength(8, 1000), "pair #1 has length"},
      {"pair shorter than its ID", "", withLength(8, 2), "pair #1 has length"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = apkWith(c.prefix, c.block);
    MemorySource source(a.bytes);
    auto found = readSigningBlock(source, a.zip);
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().message().find("malformed APK Signing Block"), std::string::npos)
        << found.error().message();
    EXPECT_NE(found.error().message().find(c.message), std::string::npos) << found.error().message();
  }
  // A pair whose length field is cut short by the footer.
  std::string shortPair;
  // The sizes claim a 4-byte body, which is too short for a pair's 8-byte length field.
  put64(shortPair, 4 + 24);
  shortPair += "abcd";
  put64(shortPair, 4 + 24);
  shortPair += kSigningBlockMagic;
  const auto a = apkWith("", shortPair);
  MemorySource source(a.bytes);
  auto found = readSigningBlock(source, a.zip);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().message().find("cut short"), std::string::npos) << found.error().message();
}

TEST(SigningBlock, ReadsTheBlocksOfSignedFixtures) {
  struct Case {
    std::string apk;
    bool hasBlock, v2, v3;
  };
  const Case cases[] = {
      {"good-xiaomi.apk", true, true, true},
      {"signed-v2-v3.apk", true, true, true},
      {"signed-v1-only.apk", false, false, false},
      {"unsigned.apk", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.apk);
    auto source = FileSource::open(kApks + c.apk);
    ASSERT_TRUE(source);
    auto zip = readZipDirectory(**source);
    ASSERT_TRUE(zip) << zip.error().message();
    auto found = readSigningBlock(**source, *zip);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->has_value(), c.hasBlock);
    if (!c.hasBlock) continue;
    const SigningBlock &b = **found;
    EXPECT_EQ(b.End, zip->Eocd.CentralDirectoryOffset);
    EXPECT_EQ(b.find(kV2SignatureBlockId) != nullptr, c.v2);
    EXPECT_EQ(b.find(kV3SignatureBlockId) != nullptr, c.v3);
    // The last entry's data ends before the block starts (apksigner may pad in between).
    std::uint64_t dataEnd = 0;
    for (const auto &e : zip->Entries) {
      auto local = readLocalHeader(**source, e);
      ASSERT_TRUE(local);
      dataEnd = std::max<std::uint64_t>(dataEnd, local->DataOffset + e.CompressedSize);
    }
    EXPECT_LE(dataEnd, b.Start);
    EXPECT_GT(dataEnd, 0u);
  }
}

}  // namespace
}  // namespace velto::base::apk
