/*
 * Tests ResourceTable::parse, name lookup, attribute formats, value reading, formatValue and
 * javaFloatText against tables built with testing::resourceTable and, when installed, the real
 * framework resources. frameworkTable builds a small package 0x01 and appTable an app package
 * 0x7f. FormatValue pairs them in a ResourceContext so references resolve in either package and
 * enum or flag integers are named through the framework's attribute symbols. Each table-driven
 * test runs its cases under SCOPED_TRACE so a failure names its case.
 */
#include "base/apk/resource_table.hpp"

#include <zip.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "apk_builders.hpp"
#include "base/apk/java_float.hpp"

namespace velto::base::apk {
namespace {

using testing::Bytes;
using testing::EntryIndex;
using testing::TableEntry;

// Value type bytes for table entries: kInt marks the framework ids as plain integers, and kString
// makes app_name's data an index into the value string pool.
constexpr std::uint8_t kInt = 0x10;
constexpr std::uint8_t kString = 0x03;

// A framework-like table (package 0x01 "android") with an enum attribute, a flags attribute, the ids naming their
// values, and a style.
Bytes frameworkTable(EntryIndex layout) {
  // Types are numbered from 1 in list order, so "attr" is type 1 and "style" type 3; an entry
  // {type, entry, ...} gets id 0x01TTEEEE, so {3, 7} is 0x01030007.
  const std::vector<std::string> types = {"attr", "id", "style"};
  // The map of each attr entry starts with a key holding the attribute's type mask; its other keys
  // are id entries paired with the enum value or flag bit they name. screenOrientation maps 6 to
  // sensorLandscape, and configChanges maps 0x80, 0x400 and 0x20 to orientation, screenSize and
  // keyboardHidden. The attrs sit at entries 0 and 2, which leaves a hole at entry 1.
  std::vector<TableEntry> entries = {
      {1, 0, "screenOrientation", 0, 0, {{0x01000000, kAttrTypeEnum}, {0x01020000, 0}, {0x01020001, 6}}},
      {1,
       2,
       "configChanges",
       0,
       0,
       {{0x01000000, kAttrTypeFlags}, {0x01020002, 0x80}, {0x01020003, 0x400}, {0x01020004, 0x20}}},
      {2, 0, "landscape", kInt, 0, {}},
      {2, 1, "sensorLandscape", kInt, 0, {}},
      {2, 2, "orientation", kInt, 0, {}},
      {2, 3, "screenSize", kInt, 0, {}},
      {2, 4, "keyboardHidden", kInt, 0, {}},
      {3, 7, "Theme.NoTitleBar", 0, 0, {{0x01010001, 1}}},
  };
  return testing::resourceTable(0x01, "android", types, entries, {}, layout);
}

Bytes appTable() {
  // The string type has only entry 0, and its data 1 selects "Demo Game" from the value pool, so
  // id 0x7f010001 has no value.
  return testing::resourceTable(0x7f, "com.example", {"string", "drawable"},
                                {{1, 0, "app_name", kString, 1, {}}, {2, 3, "icon", 0x01, 0, {}}},
                                {"unused", "Demo Game"});
}

TEST(ResourceTable, NamesEntriesWhateverTheEntryIndexLayout) {
  // Every entry index layout must give the same lookups, so the same table is parsed three times.
  for (auto layout : {EntryIndex::Dense32, EntryIndex::Offset16, EntryIndex::Sparse}) {
    SCOPED_TRACE(static_cast<int>(layout));
    auto table = ResourceTable::parse(frameworkTable(layout));
    ASSERT_TRUE(table) << table.error().message();
    ASSERT_EQ(table->packages().size(), 1u);
    EXPECT_EQ(table->packages()[0].first, 0x01u);
    EXPECT_EQ(table->packages()[0].second, "android");
    struct Case {
      std::uint32_t id;
      std::optional<std::string> type, entry;
    };
    const Case cases[] = {
        {0x01010000, "attr", "screenOrientation"},
        {0x01010002, "attr", "configChanges"},
        {0x01020001, "id", "sensorLandscape"},
        {0x01030007, "style", "Theme.NoTitleBar"},
        {0x01010001, {}, {}},  // a hole between entries
        {0x01030000, {}, {}},  // before the first entry of a type
        {0x01040000, {}, {}},  // a type the table lacks
        {0x7f010000, {}, {}},  // a package the table lacks
    };
    // An empty expected type means name() must return nothing rather than a wrong name.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id);
      auto name = table->name(c.id);
      ASSERT_EQ(name.has_value(), c.type.has_value());
      if (!name) continue;
      EXPECT_EQ(name->package, "android");
      EXPECT_EQ(name->type, *c.type);
      EXPECT_EQ(name->entry, *c.entry);
    }
    auto format = table->attributeFormat(0x01010000);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->typeMask, kAttrTypeEnum);
    ASSERT_EQ(format->symbols.size(), 2u);
    // symbols[1] is the second map pair after the type-mask key, the one that names value 6.
    EXPECT_EQ(format->symbols[1].nameId, 0x01020001u);
    EXPECT_EQ(format->symbols[1].value, 6u);
    EXPECT_FALSE(table->attributeFormat(0x01020001)) << "a plain entry has no format";
  }
}

TEST(ResourceTable, ReadsPlainValuesAndTheirStrings) {
  auto table = ResourceTable::parse(appTable());
  ASSERT_TRUE(table) << table.error().message();
  auto value = table->value(0x7f010000);
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->is(ValueType::String));
  EXPECT_EQ(table->valueString(value->data), "Demo Game");
  EXPECT_FALSE(table->value(0x7f010001));
}

TEST(ResourceTable, RefusesBrokenTables) {
  const Bytes good = appTable();
  struct Case {
    std::string name;
    Bytes bytes;
  };
  std::vector<Case> cases = {{"empty", {}}};
  Bytes wrongType = good;
  // Overwrites the low byte of the outer chunk's type, so the data no longer starts as a table.
  wrongType[0] = 0x03;
  cases.push_back({"not a table", wrongType});
  Bytes cut = good;
  cut.resize(cut.size() / 2);
  cases.push_back({"truncated", cut});
  // The package's key pool offset points past the package.
  Bytes badPool = good;
  // The value string pool follows the 12-byte table header. Bytes 4 and 5 of that pool are the low
  // half of its size, which is enough while the test pool stays under 64 KiB. The package chunk
  // starts right after the pool.
  const std::size_t valuePoolSize = good[12 + 4] | (good[12 + 5] << 8);
  const std::size_t package = 12 + valuePoolSize;
  // 276 bytes into the package header is the key pool offset, set here far past the package's end.
  testing::set32(badPool, package + 276, 0x00ffffff);
  cases.push_back({"key pool outside", badPool});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ResourceTable::parse(c.bytes));
  }
}

TEST(FormatValue, WritesEachValueTypeAsTheDecoderDoes) {
  auto framework = ResourceTable::parse(frameworkTable(EntryIndex::Dense32));
  auto app = ResourceTable::parse(appTable());
  ASSERT_TRUE(framework && app);
  // Holds both tables, so ids of package 0x7f and of package 0x01 can both be named.
  const ResourceContext context{&*app, &*framework};
  // Floats enter TypedValue as their raw bits, the form the table stores.
  const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  struct Case {
    std::string name;
    TypedValue value;
    std::optional<std::string> raw;
    std::uint32_t attribute;
    std::string text;
  };
  // Fields are the value type, data, an optional raw string, the attribute whose symbols name
  // enums and flags, and the expected text. A complex value keeps its mantissa from bit 8, its
  // radix in bits 4 and 5, and its unit in the low nibble. So (3 << 8) | (1 << 4) is 3 / 128 =
  // 0.0234375 px, and fraction mantissas 128 and 64 give 100% and, with unit 1, 50%p. Flags follow
  // symbol order and unnamed bits drop: 0x4a0 = 0x400 | 0x80 | 0x20, while 0x1 gives "".
  const Case cases[] = {
      {"raw string", {0x03, 5}, "hello", 0, "hello"},
      {"string with what the decoder escapes",
       {0x03, 5},
       "@at\\ \n\t\x7f\u0085\u0871 \u6e38\U0001F600",
       0,
       "\\@at\\\\ \\n\\u0009\\u007f\\u0085\\u0871 \u6e38\U0001F600"},
      {"string from the table's pool", {0x03, 1}, std::nullopt, 0, "Demo Game"},
      {"true", {0x12, 0xffffffff}, {}, 0, "true"},
      {"false", {0x12, 0}, {}, 0, "false"},
      {"decimal", {0x10, 100}, {}, 0, "100"},
      {"negative decimal", {0x10, 0xffffffff}, {}, 0, "-1"},
      {"hex", {0x11, 0x1f}, {}, 0, "0x0000001F"},
      {"float", {0x04, f(1.5f)}, {}, 0, "1.5"},
      {"whole float", {0x04, f(100.0f)}, {}, 0, "100.0"},
      {"large float", {0x04, f(5.5e12f)}, {}, 0, "5.4999997E12"},
      {"dimension dip", {0x05, (16u << 8) | 0x01}, {}, 0, "16.0dip"},
      {"dimension px with fraction", {0x05, (3u << 8) | (1u << 4) | 0x00}, {}, 0, "0.0234375px"},
      {"fraction", {0x06, (1u << 15) | (1u << 4) | 0x00}, {}, 0, "100.0%"},
      {"fraction of parent", {0x06, (1u << 14) | (1u << 4) | 0x01}, {}, 0, "50.0%p"},
      {"color argb8", {0x1c, 0x80ff0000}, {}, 0, "#80ff0000"},
      {"color rgb8", {0x1d, 0xff00ff00}, {}, 0, "#ff00ff00"},
      {"null", {0x00, 0}, {}, 0, "@null"},
      {"empty", {0x00, 1}, {}, 0, "@empty"},
      {"app reference", {0x01, 0x7f010000}, {}, 0, "@string/app_name"},
      {"framework reference", {0x01, 0x01030007}, {}, 0, "@android:style/Theme.NoTitleBar"},
      {"attribute reference", {0x02, 0x01010000}, {}, 0, "?android:screenOrientation"},
      {"unknown reference", {0x01, 0x7f090001}, {}, 0, "@0x7f090001"},
      {"reference zero", {0x01, 0}, {}, 0, "@null"},
      {"enum value", {0x10, 6}, {}, 0x01010000, "sensorLandscape"},
      {"enum value without symbol", {0x10, 9}, {}, 0x01010000, "9"},
      {"single flag", {0x11, 0x80}, {}, 0x01010002, "orientation"},
      {"combined flags", {0x11, 0x4a0}, {}, 0x01010002, "orientation|screenSize|keyboardHidden"},
      {"flags not all named", {0x11, 0x81}, {}, 0x01010002, "orientation"},
      {"flags none named", {0x11, 0x1}, {}, 0x01010002, ""},
      {"integer of a non-attribute", {0x10, 6}, {}, 0x01020001, "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatValue(c.value, c.raw, c.attribute, context), c.text);
  }
  // Without tables references and enums stay numbers.
  EXPECT_EQ(formatValue({0x01, 0x01030007}, {}, 0, {}), "@0x01030007");
  EXPECT_EQ(formatValue({0x10, 6}, {}, 0x01010000, {}), "6");
}

TEST(JavaFloatText, WritesFloatsAsJava17Does) {
  struct Case {
    std::uint32_t bits;
    std::string text;
  };
  const auto bitsOf = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Java writes plain decimals from 0.001 up to below 1.0E7 and E-form outside that range, as the
  // 0.0001 and 1.0E7 cases show.
  const Case cases[] = {
      {bitsOf(0.0f), "0.0"},
      {bitsOf(-0.0f), "-0.0"},
      {bitsOf(1.0f), "1.0"},
      {bitsOf(-2.5f), "-2.5"},
      {bitsOf(0.001f), "0.001"},
      {bitsOf(0.0001f), "1.0E-4"},
      {bitsOf(1234567.0f), "1234567.0"},
      {bitsOf(1.0e7f), "1.0E7"},
      {bitsOf(3.4028235e38f), "3.4028235E38"},
      {bitsOf(std::numeric_limits<float>::infinity()), "Infinity"},
      // Whole numbers keep the digits of their binary value down to half an ulp.
      {bitsOf(1.0e11f), "9.9999998E10"},
      {bitsOf(2882303761520298765.0f), "2.88230376E18"},  // what aapt stores for a long numeric meta-data value
      {0x4de26865, "4.74811552E8"},
      {0x552cf1e5, "1.18846831E13"},
      // In E-form the first digit's stopping test is skipped.
      {0x00800000, "1.17549435E-38"},
      {0x00000015, "2.9E-44"},
      {0x00000047, "1.0E-43"},
      {0x00000001, "1.4E-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(javaFloatText(std::bit_cast<float>(c.bits)), c.text);
  }
  // NaN has many bit patterns, so it is checked through one value built by nanf.
  EXPECT_EQ(javaFloatText(std::nanf("")), "NaN");
}

TEST(ResourceTable, ReadsTheAndroidFramework) {
  const std::string path = "/usr/share/android-framework-res/framework-res.apk";
  // Hosts without the framework package at this path skip the test rather than fail it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no Android framework resources installed";
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "resources.arsc", 0, &st), 0);
  Bytes bytes(st.size);
  zip_file_t* f = zip_fopen(za, "resources.arsc", 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
  zip_fclose(f);
  // zip_discard closes the read-only archive without writing anything back.
  zip_discard(za);
  auto table = ResourceTable::parse(std::move(bytes));
  ASSERT_TRUE(table) << table.error().message();
  // No app table here, so only framework ids can be named.
  const ResourceContext context{nullptr, &*table};
  EXPECT_EQ(table->name(0x01010003)->entry, "name");
  EXPECT_EQ(table->name(0x0101021b)->entry, "versionCode");
  EXPECT_EQ(formatValue({0x10, 6}, {}, 0x0101001e, context), "sensorLandscape");  // screenOrientation
  EXPECT_EQ(formatValue({0x01, 0x01030006}, {}, 0, context), "@android:style/Theme.NoTitleBar");
}

}  // namespace
}  // namespace velto::base::apk
