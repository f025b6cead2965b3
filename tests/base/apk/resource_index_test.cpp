/*
 * Checks ResourceIndex against the ResourceTable it is built from, using the framework
 * resources.arsc installed on the system; both tests are skipped when that file is absent. The
 * first test builds an index from the parsed table, opens it, and compares names, attribute
 * formats and formatted output for every ID. The second corrupts the index or mismatches its key
 * and expects open to refuse it with a "resource index: " message. A ResourceIndexKey pairs the
 * table's size with a second number that the case names call its CRC.
 */
#include "base/apk/resource_index.hpp"

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace velto::base::apk {
namespace {

const std::string kFramework = "/usr/share/android-framework-res/framework-res.apk";

std::span<const std::uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The Android framework's resources.arsc, as the decoder reads it.
std::shared_ptr<const std::string> frameworkArsc() {
  // Reads resources.arsc from the framework APK into a string sized by zip_stat; returns null when
  // the archive does not open.
  zip_t* za = zip_open(kFramework.c_str(), ZIP_RDONLY, nullptr);
  if (za == nullptr) return nullptr;
  zip_stat_t st;
  zip_stat(za, "resources.arsc", 0, &st);
  // Shared, because parse and open take the owner of the bytes along with the view.
  auto bytes = std::make_shared<std::string>(st.size, '\0');
  zip_file_t* f = zip_fopen(za, "resources.arsc", 0);
  zip_fread(f, bytes->data(), bytes->size());
  zip_fclose(f);
  zip_discard(za);
  return bytes;
}

TEST(ResourceIndex, AnswersAsTheTableItIndexes) {
  if (!std::filesystem::exists(kFramework)) GTEST_SKIP() << "no Android framework resources installed";
  auto arsc = frameworkArsc();
  ASSERT_TRUE(arsc);
  auto table = ResourceTable::parse(asBytes(*arsc), arsc);
  ASSERT_TRUE(table) << table.error().message();
  // The same key is given to build and to open.
  const ResourceIndexKey key{arsc->size(), 0x1234abcd};
  auto bytes = std::make_shared<const std::string>(ResourceIndex::build(*table, key));
  // The index must be smaller than a tenth of the table.
  EXPECT_LT(bytes->size(), arsc->size() / 10);
  auto index = ResourceIndex::open(asBytes(*bytes), bytes, key);
  ASSERT_TRUE(index) << index.error().message();

  EXPECT_TRUE(index->hasPackage(0x01));
  EXPECT_FALSE(index->hasPackage(0x7f));
  const auto ids = table->ids();
  ASSERT_GT(ids.size(), 1000u);
  std::size_t attributes = 0;
  for (std::uint32_t id : ids) {
    const auto expected = table->name(id);
    const auto got = index->name(id);
    // For every ID, the index and the table must agree on whether a name exists and on its parts;
    // attribute formats are compared only for IDs of type attr.
    ASSERT_EQ(got.has_value(), expected.has_value()) << std::hex << id;
    if (!expected) continue;
    EXPECT_EQ(got->package, expected->package);
    EXPECT_EQ(got->type, expected->type);
    EXPECT_EQ(got->entry, expected->entry);
    if (expected->type != "attr") continue;
    const auto format = table->attributeFormat(id);
    const auto indexed = index->attributeFormat(id);
    ASSERT_EQ(indexed.has_value(), format.has_value()) << std::hex << id;
    if (!format) continue;
    ++attributes;
    EXPECT_EQ(indexed->typeMask, format->typeMask);
    ASSERT_EQ(indexed->symbols.size(), format->symbols.size());
    for (std::size_t i = 0; i < format->symbols.size(); ++i) {
      EXPECT_EQ(indexed->symbols[i].nameId, format->symbols[i].nameId);
      EXPECT_EQ(indexed->symbols[i].value, format->symbols[i].value);
    }
  }
  // At least 100 attributes must have had formats to compare.
  EXPECT_GT(attributes, 100u);
  EXPECT_FALSE(index->name(0x01ffffff));
  // What the decoder prints is the same with either.
  const ResourceContext withTable{nullptr, &*table}, withIndex{nullptr, &*index};
  EXPECT_EQ(formatValue({0x10, 6}, {}, 0x0101001e, withIndex), formatValue({0x10, 6}, {}, 0x0101001e, withTable));
  EXPECT_EQ(referenceText('@', 0x01030006, withIndex), "@android:style/Theme.NoTitleBar");
}

TEST(ResourceIndex, RefusesBytesThatAreNoIndexOfTheTable) {
  if (!std::filesystem::exists(kFramework)) GTEST_SKIP() << "no Android framework resources installed";
  auto arsc = frameworkArsc();
  auto table = ResourceTable::parse(asBytes(*arsc), arsc);
  ASSERT_TRUE(table);
  const ResourceIndexKey key{arsc->size(), 7};
  const std::string good = ResourceIndex::build(*table, key);
  struct Case {
    std::string name;
    std::string bytes;
    ResourceIndexKey key;
  };
  std::string otherVersion = good, sectionOutside = good;
  // The "another version" case changes byte 8.
  otherVersion[8] = 2;
  sectionOutside[44] = static_cast<char>(0xff);  // the strings' size
  sectionOutside[45] = static_cast<char>(0xff);
  sectionOutside[46] = static_cast<char>(0xff);
  // The key-mismatch cases use the good bytes, so they fail on the key alone.
  const Case cases[] = {
      {"empty", "", key},
      {"cut in its header", good.substr(0, 30), key},
      {"another table's size", good, {arsc->size() + 1, 7}},
      {"another table's CRC", good, {arsc->size(), 8}},
      {"another version", otherVersion, key},
      {"a section outside", sectionOutside, key},
      {"cut short", good.substr(0, good.size() / 2), key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = std::make_shared<const std::string>(c.bytes);
    auto index = ResourceIndex::open(asBytes(*owner), owner, c.key);
    ASSERT_FALSE(index);
    // Every refusal carries the same prefix.
    EXPECT_TRUE(index.error().message().starts_with("resource index: ")) << index.error().message();
  }
}

}  // namespace
}  // namespace velto::base::apk
