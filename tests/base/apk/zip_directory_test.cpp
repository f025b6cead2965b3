/*
 * Tests readZipDirectory, readLocalHeader and ZipContents. buildZip writes a minimal stored
 * archive by hand and records where each local header, the central directory and the end record
 * land, so tests can check parsed offsets and patch single fields into broken or ZIP64-looking
 * archives. The fixture APKs check the parsing and full reading of real files. ContentsFixture
 * uses libzip to make a stored and a deflated entry that ZipContents must read from both a
 * FileSource and a MemorySource, and must refuse once the directory and the data disagree.
 */
#include "base/apk/zip_directory.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "support/temp_dir.hpp"

namespace velto::base::apk {
namespace {

const std::string kApks = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/android/apks/";

// Little-endian append helpers; set16 and set32 patch fields at fixed offsets in bytes already
// built.
void put16(std::string &s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void put32(std::string &s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void set32(std::string &s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void set16(std::string &s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A stored zip of the given entries, with `gap` bytes between the last entry and the central directory.
struct BuiltZip {
  std::string bytes;
  std::vector<std::uint32_t> localOffsets;
  std::size_t cdOffset = 0, eocdOffset = 0;
};

// Local headers are 30 bytes before the name: signature, version 10, flags, method 0, time, date,
// a zero CRC, both sizes, name length and no extra field. Central records are 46 bytes before the
// name, with the name length at 28 and the local header offset at 42. The end record has disk
// numbers at 4 and 6, entry counts at 8 and 10, directory size at 12, offset at 16 and comment
// length at 20, which are the offsets the tests patch.
BuiltZip buildZip(const std::vector<std::pair<std::string, std::string>> &entries, const std::string &comment = "",
                  const std::string &gap = "") {
  BuiltZip z;
  for (const auto &[name, data] : entries) {
    z.localOffsets.push_back(static_cast<std::uint32_t>(z.bytes.size()));
    put32(z.bytes, kLocalHeaderSignature);
    put16(z.bytes, 10), put16(z.bytes, 0), put16(z.bytes, 0), put16(z.bytes, 0), put16(z.bytes, 0);
    put32(z.bytes, 0), put32(z.bytes, static_cast<std::uint32_t>(data.size())),
        put32(z.bytes, static_cast<std::uint32_t>(data.size()));
    put16(z.bytes, static_cast<std::uint16_t>(name.size())), put16(z.bytes, 0);
    z.bytes += name + data;
  }
  // The gap puts bytes between the entries and the directory, as a signing block would, so the
  // directory offset must come from the end record rather than from where the entries stop.
  z.bytes += gap;
  z.cdOffset = z.bytes.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto &[name, data] = entries[i];
    put32(z.bytes, kCentralEntrySignature);
    put16(z.bytes, 20), put16(z.bytes, 10), put16(z.bytes, 0), put16(z.bytes, 0), put16(z.bytes, 0), put16(z.bytes, 0);
    put32(z.bytes, 0), put32(z.bytes, static_cast<std::uint32_t>(data.size())),
        put32(z.bytes, static_cast<std::uint32_t>(data.size()));
    put16(z.bytes, static_cast<std::uint16_t>(name.size())), put16(z.bytes, 0), put16(z.bytes, 0);
    put16(z.bytes, 0), put16(z.bytes, 0), put32(z.bytes, 0), put32(z.bytes, z.localOffsets[i]);
    z.bytes += name;
  }
  z.eocdOffset = z.bytes.size();
  put32(z.bytes, kEocdSignature);
  put16(z.bytes, 0), put16(z.bytes, 0);
  put16(z.bytes, static_cast<std::uint16_t>(entries.size())),
      put16(z.bytes, static_cast<std::uint16_t>(entries.size()));
  put32(z.bytes, static_cast<std::uint32_t>(z.eocdOffset - z.cdOffset));
  put32(z.bytes, static_cast<std::uint32_t>(z.cdOffset));
  put16(z.bytes, static_cast<std::uint16_t>(comment.size()));
  z.bytes += comment;
  return z;
}

TEST(ZipDirectory, ReadsEntriesOffsetsAndComment) {
  // The comment holds an end record signature of its own, which must not be taken for the real one.
  std::string comment = "channel=x ";
  // This copy lies nearer the file's end than the real record, so matching the signature alone
  // would pick the wrong one.
  put32(comment, kEocdSignature);
  comment += " tail";
  const auto z = buildZip({{"a.txt", "hello"}, {"dir/b.bin", std::string(300, 'b')}}, comment, "GAP");
  MemorySource source(z.bytes);
  auto dir = readZipDirectory(source);
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(dir->FileSize, z.bytes.size());
  EXPECT_EQ(dir->Eocd.Offset, z.eocdOffset);
  EXPECT_EQ(dir->Eocd.CentralDirectoryOffset, z.cdOffset);
  EXPECT_EQ(dir->Eocd.CentralDirectorySize, z.eocdOffset - z.cdOffset);
  EXPECT_EQ(dir->Eocd.Comment, comment);
  ASSERT_EQ(dir->Entries.size(), 2u);
  EXPECT_EQ(dir->Entries[1].Name, "dir/b.bin");
  EXPECT_EQ(dir->Entries[1].LocalHeaderOffset, z.localOffsets[1]);
  EXPECT_EQ(dir->Entries[1].UncompressedSize, 300u);
  // RecordOffset is where an entry's central record starts, so the first one sits at the
  // directory's start.
  EXPECT_EQ(dir->Entries[0].RecordOffset, z.cdOffset);
  // find returns the entry's index, or nothing for a name not in the directory.
  EXPECT_EQ(dir->find("dir/b.bin"), 1u);
  EXPECT_FALSE(dir->find("missing"));

  auto local = readLocalHeader(source, dir->Entries[0]);
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(local->Name, "a.txt");
  // DataOffset is past the 30-byte header and the 5-byte name, so it is 35 for the entry at 0.
  EXPECT_EQ(z.bytes.substr(local->DataOffset, 5), "hello");
}

TEST(ZipDirectory, RefusesBrokenAndUnsupportedArchives) {
  const auto good = buildZip({{"a.txt", "hello"}});
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // the start of the expected error
  };
  std::vector<Case> cases;
  cases.push_back({"too short", "PK\x05\x06", "not a zip file"});
  cases.push_back({"no end record", std::string(100, 'x'), "not a zip file"});
  {
    auto b = good.bytes;
    b += "trailing";  // the comment length no longer reaches the end
    cases.push_back({"bytes after the end record", b, "not a zip file"});
  }
  {
    auto b = good.bytes;
    // Entry counts of 0xffff are the ZIP64 marker values.
    set16(b, good.eocdOffset + 10, 0xffff), set16(b, good.eocdOffset + 8, 0xffff);
    cases.push_back({"ZIP64 entry count", b, "ZIP64 archives are not supported"});
  }
  {
    // A ZIP64 locator right before the end record.
    std::string b = good.bytes.substr(0, good.eocdOffset);
    std::string locator;
    put32(locator, kZip64LocatorSignature);
    locator += std::string(16, '\0');
    b += locator + good.bytes.substr(good.eocdOffset);
    // With no comment the end record is the last 22 bytes. Its directory size grows by the
    // locator's 20 bytes, so the directory still ends right at the end record and only the locator
    // is refused.
    set32(b, b.size() - 22 + 12, static_cast<std::uint32_t>(good.eocdOffset - good.cdOffset + 20));
    cases.push_back({"ZIP64 locator", b, "ZIP64 archives are not supported"});
  }
  {
    auto b = good.bytes;
    // Disk number 1 in the end record.
    set16(b, good.eocdOffset + 4, 1);
    cases.push_back({"second disk", b, "multi-disk zip archives are not supported"});
  }
  {
    auto b = good.bytes;
    // A directory size of 0x1000 runs the directory past the end record.
    set32(b, good.eocdOffset + 12, 0x1000);
    cases.push_back({"central directory overlapping the end record", b, "malformed zip: central directory"});
  }
  {
    auto b = good.bytes;
    // Both counts claim two entries while the directory holds only one record, so reading the
    // second runs out.
    set16(b, good.eocdOffset + 8, 2), set16(b, good.eocdOffset + 10, 2);
    cases.push_back({"more entries than the directory holds", b, "malformed zip: central directory entry #2"});
  }
  {
    auto b = good.bytes;
    set16(b, good.cdOffset + 28, 200);  // name length past the central directory
    cases.push_back({"name running past the directory", b, "malformed zip: central directory entry #1 runs past"});
  }
  {
    auto b = good.bytes;
    // Points the local header offset at the directory's own start.
    set32(b, good.cdOffset + 42, static_cast<std::uint32_t>(good.cdOffset));
    cases.push_back({"local header inside the central directory", b, "malformed zip: local header"});
  }
  {
    auto b = good.bytes;
    // 0xffffffff in an entry's compressed size is the ZIP64 marker.
    set32(b, good.cdOffset + 20, 0xffffffff);
    cases.push_back({"ZIP64 entry size", b, "ZIP64 archives are not supported"});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes);
    auto dir = readZipDirectory(source);
    ASSERT_FALSE(dir);
    // Messages are compared by prefix, so only their leading words are fixed.
    EXPECT_EQ(dir.error().message().substr(0, c.message.size()), c.message) << dir.error().message();
  }
}

TEST(ZipDirectory, LocalHeadersAreChecked) {
  const auto z = buildZip({{"a.txt", "hello"}});
  MemorySource goodSource(z.bytes);
  // The directory comes from the unpatched bytes; the cases then patch only a copy's local header,
  // so just readLocalHeader's checks can fail.
  auto dir = readZipDirectory(goodSource);
  ASSERT_TRUE(dir);
  struct Case {
    std::string name;
    std::size_t at;
    std::uint32_t value;
    bool wide;
    std::string message;
  };
  // At 0 the local signature is overwritten. At 28 the extra field length becomes 0xfff0, which
  // moves the data start far past the file's end.
  const Case cases[] = {
      {"wrong signature", 0, 0x01020304, true, "malformed zip: no local header"},
      {"data past the end", 28, 0xfff0, false, "malformed zip: data of"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = z.bytes;
    c.wide ? set32(b, c.at, c.value) : set16(b, c.at, static_cast<std::uint16_t>(c.value));
    MemorySource source(b);
    auto local = readLocalHeader(source, dir->Entries[0]);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message().substr(0, c.message.size()), c.message) << local.error().message();
  }
}

TEST(ZipDirectory, ReadsRealApksAndTheirContents) {
  for (const char *apk : {"good-xiaomi.apk", "signed-v1-only.apk", "signed-v2-v3.apk", "unsigned.apk"}) {
    SCOPED_TRACE(apk);
    auto source = FileSource::open(kApks + apk);
    ASSERT_TRUE(source) << source.error().message();
    auto dir = readZipDirectory(**source);
    ASSERT_TRUE(dir) << dir.error().message();
    ASSERT_TRUE(dir->find("AndroidManifest.xml"));
    ASSERT_TRUE(dir->find("classes.dex"));
    // The directory must end at or before the end record.
    EXPECT_LE(dir->Eocd.CentralDirectoryOffset + dir->Eocd.CentralDirectorySize, dir->Eocd.Offset);
    for (const auto &e : dir->Entries) {
      auto local = readLocalHeader(**source, e);
      ASSERT_TRUE(local) << local.error().message();
      EXPECT_EQ(local->Name, e.Name);
    }
    // Every entry's contents agree with the directory's sizes and CRCs, deflated or stored.
    const ZipContents contents(**source, *dir);
    for (std::size_t i = 0; i < dir->Entries.size(); ++i) {
      // 1 << 24 is a 16 MiB limit, large enough for every fixture entry.
      auto data = contents.read(i, dir->Entries[i].Name, 1 << 24);
      ASSERT_TRUE(data) << data.error().message();
      EXPECT_EQ(data->size(), dir->Entries[i].UncompressedSize);
    }
    const auto index = *dir->find("classes.dex");
    auto dex = contents.read(index, "classes.dex", 1 << 20);
    ASSERT_TRUE(dex) << dex.error().message();
    EXPECT_EQ(dex->substr(0, 4), "dex\n");
    EXPECT_FALSE(contents.read(index, "classes.dex", 10));     // over the limit
    // The index and the name are both given, and a name that differs from the indexed entry's is
    // refused.
    EXPECT_FALSE(contents.read(index, "other.dex", 1 << 20));  // the name must agree with the position
  }
  auto missing = FileSource::open(kApks + "no-such.apk");
  ASSERT_FALSE(missing);
  // A missing file is reported as ErrorKind::NotExist, which callers can tell apart from other
  // failures.
  EXPECT_TRUE(missing.error().is(ErrorKind::NotExist));
}

// A zip written by libzip: a stored and a deflated entry, each larger than one read chunk.
struct ContentsFixture {
  std::string stored, text, bytes;
  ZipDirectory dir;
  std::size_t storedIndex = 0, deflatedIndex = 0;

  ContentsFixture() {
    // Seed 7 makes the random bytes the same on each run; random bytes barely compress, which
    // suits the stored entry.
    std::mt19937 random(7);
    stored.resize(700 * 1024);
    for (auto &c : stored) c = static_cast<char>(random());
    // Lines are added until the text passes 900 KiB, giving a compressible entry for deflate.
    for (int i = 0; text.size() < 900 * 1024; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    testing::ScratchDir scratch;
    const std::string path = scratch / "c.zip";
    int error = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto &[name, data, method] :
         {std::tuple{"stored.bin", &stored, ZIP_CM_STORE}, std::tuple{"text.txt", &text, ZIP_CM_DEFLATE}}) {
      // With freep 0 the buffers stay owned by the fixture; stored and text are members, so they
      // outlive zip_close, which reads them.
      zip_source_t *src = zip_source_buffer(za, data->data(), data->size(), 0);
      const zip_int64_t index = zip_file_add(za, name, src, 0);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    bytes = scratch.read("c.zip");
    MemorySource source(bytes);
    // The directory is parsed once from memory and reused for the file source too, since both hold
    // the same bytes.
    dir = *readZipDirectory(source);
    storedIndex = *dir.find("stored.bin");
    deflatedIndex = *dir.find("text.txt");
  }
};

TEST(ZipContents, ReadsStoredAndDeflatedEntriesFromFilesAndMemory) {
  const ContentsFixture f;
  ASSERT_EQ(f.dir.Entries[f.storedIndex].Method, 0);
  ASSERT_EQ(f.dir.Entries[f.deflatedIndex].Method, 8);
  testing::ScratchDir scratch;
  scratch.write("c.zip", f.bytes);
  auto file = FileSource::open(scratch / "c.zip");
  ASSERT_TRUE(file);
  const MemorySource memory(f.bytes);
  const std::vector<const ByteSource *> sources = {file->get(), &memory};
  for (const ByteSource *source : sources) {
    const ZipContents contents(*source, f.dir);
    EXPECT_EQ(contents.read(f.storedIndex, "stored.bin", 1 << 24), f.stored);
    EXPECT_EQ(contents.read(f.deflatedIndex, "text.txt", 1 << 24), f.text);
  }
  // A sink's error ends the reading with that error.
  const ZipContents contents(memory, f.dir);
  // The first failed Status from the sink stops the reading and comes back unchanged, as the exact
  // "enough" message shows.
  auto stopped =
      contents.stream(f.deflatedIndex, "text.txt", [](std::string_view) -> Status { return fail("enough"); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "enough");
}

TEST(ZipContents, RefusesDataThatDisagreesWithTheDirectory) {
  const ContentsFixture f;
  struct Case {
    std::string name;
    bool deflated;
    std::function<void(std::string &bytes, CentralDirectoryEntry &entry)> change;
    std::string message;  // empty: reads, when the CRC is not checked
  };
  // Most cases edit only the copied directory entry and keep the bytes intact. Raising or lowering
  // UncompressedSize by one, or halving CompressedSize, each trips a different check. The
  // broken-deflate case edits the data's first two bytes instead.
  const std::vector<Case> cases = {
      {"CRC of a stored entry", false, [](std::string &, CentralDirectoryEntry &e) { e.Crc32 ^= 1; },
       "does not match its CRC-32"},
      {"CRC of a deflated entry", true, [](std::string &, CentralDirectoryEntry &e) { e.Crc32 ^= 1; },
       "does not match its CRC-32"},
      {"recorded size too large", true, [](std::string &, CentralDirectoryEntry &e) { e.UncompressedSize += 1; },
       "bytes, not its recorded"},
      {"recorded size too small", true, [](std::string &, CentralDirectoryEntry &e) { e.UncompressedSize -= 1; },
       "is longer than its recorded size"},
      {"stored sizes differ", false, [](std::string &, CentralDirectoryEntry &e) { e.UncompressedSize -= 1; },
       "is stored but its sizes differ"},
      {"deflate data cut short", true, [](std::string &, CentralDirectoryEntry &e) { e.CompressedSize /= 2; },
       "deflate data ends before its last block"},
      {"broken deflate data", true,
       [&](std::string &b, CentralDirectoryEntry &) {
         const auto at = f.bytes.find("text.txt") + 8;  // the local header's name, then the data
         b[at] = static_cast<char>(0xff);
         b[at + 1] = static_cast<char>(0xff);
       },
       "broken deflate data"},
      {"unknown method", false, [](std::string &, CentralDirectoryEntry &e) { e.Method = 12; },
       "uses compression method 12, which is not supported"},
      {"encrypted", false, [](std::string &, CentralDirectoryEntry &e) { e.Flags |= 1; }, "is encrypted"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f.bytes;
    ZipDirectory dir = f.dir;
    // entry refers into the copied directory, so change alters what ZipContents reads while f.dir
    // stays intact for the next case.
    CentralDirectoryEntry &entry = dir.Entries[c.deflated ? f.deflatedIndex : f.storedIndex];
    c.change(bytes, entry);
    const MemorySource source(bytes);
    // Each case is read with the CRC checked and with it ignored. Only CRC mismatches pass when it
    // is ignored, while the size, method, encryption and deflate checks fail either way.
    for (CrcCheck crc : {CrcCheck::Verify, CrcCheck::Ignore}) {
      auto read = ZipContents(source, dir, crc).read(c.deflated ? f.deflatedIndex : f.storedIndex, entry.Name, 1 << 24);
      // The CRC cases are recognised by their expected message.
      const bool crcOnly = c.message == "does not match its CRC-32";
      if (crcOnly && crc == CrcCheck::Ignore) {
        EXPECT_TRUE(read) << read.error().message();
        continue;
      }
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().message().find(c.message), std::string::npos) << c.name << ": " << read.error().message();
    }
  }
}

}  // namespace
}  // namespace velto::base::apk
