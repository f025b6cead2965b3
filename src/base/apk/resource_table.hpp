// Android's compiled resource table (resources.arsc): packages, type and key names and entries, so that resource
// IDs found in compiled XML can be printed by name ("@string/app_name", "@android:style/Theme").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/apk/res_chunk.hpp"
#include "base/error.hpp"

namespace velto::base::apk {

// The parts of a resource's name.
struct ResourceName {
  std::string package;  // the package's name ("android" for the framework)
  std::string type;     // "string", "style", "attr", ...
  std::string entry;    // "app_name"
};

// One value of an enum or flags attribute: the ID of its name (an "id" resource) and its number.
struct AttributeSymbol {
  std::uint32_t nameId = 0;
  std::uint32_t value = 0;
};

// What an attribute resource ("attr") accepts.
struct AttributeFormat {
  std::uint32_t typeMask = 0;  // kAttrTypeEnum, kAttrTypeFlags and the other format bits
  std::vector<AttributeSymbol> symbols;
};

inline constexpr std::uint32_t kAttrTypeEnum = 1u << 16;
inline constexpr std::uint32_t kAttrTypeFlags = 1u << 17;

// The lookups that printing references and enum or flag values makes in a resource table.
class ResourceNames {
 public:
  virtual ~ResourceNames() = default;
  // True when the table holds the package with this ID (0x7f for apps, 0x01 for the framework).
  virtual bool hasPackage(std::uint32_t packageId) const = 0;
  // The name of resource `id`; nullopt when the table has no such entry.
  virtual std::optional<ResourceName> name(std::uint32_t id) const = 0;
  // The format of attribute resource `id` with its enum or flag symbols; nullopt when `id` is no bag entry.
  virtual std::optional<AttributeFormat> attributeFormat(std::uint32_t id) const = 0;
};

// A parsed resources.arsc. Lookups read the table's bytes on demand; the table owns them.
class ResourceTable final : public ResourceNames {
 public:
  // Parses a whole resources.arsc. Errors describe the first structural problem ("resource table: ...").
  static Result<ResourceTable> parse(std::vector<std::uint8_t> bytes);
  // The same over bytes held elsewhere (a mapped file); `owner` keeps them alive as long as the table lives.
  static Result<ResourceTable> parse(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner);

  // The IDs (0x7f for apps, 0x01 for the framework) and names of the table's packages, in file order.
  std::vector<std::pair<std::uint32_t, std::string>> packages() const;
  bool hasPackage(std::uint32_t packageId) const override { return package(packageId << 24) != nullptr; }
  // The IDs of every entry the table holds in some configuration, in increasing order.
  std::vector<std::uint32_t> ids() const;
  std::optional<ResourceName> name(std::uint32_t id) const override;
  // The value of the plain (non-bag) entry `id` in the first configuration that defines it.
  std::optional<TypedValue> value(std::uint32_t id) const;
  // A string of the table's value pool (what String values index).
  std::string valueString(std::uint32_t index) const { return values_.get(index); }
  std::optional<AttributeFormat> attributeFormat(std::uint32_t id) const override;

 private:
  struct Package {
    std::uint32_t id = 0;
    std::string name;
    StringPool types;
    StringPool keys;
    std::uint32_t typeIdOffset = 0;
    std::map<std::uint8_t, std::vector<std::size_t>> typeChunks;  // type ID -> offsets of its type chunks
  };
  struct Entry {
    ByteView chunk;      // the type chunk
    std::size_t offset;  // of the entry in the chunk
  };

  const Package* package(std::uint32_t id) const;
  std::optional<Entry> entry(std::uint32_t id) const;

  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  StringPool values_;
  std::vector<Package> packages_;
};

// The tables that resource IDs are resolved against: the app's and the framework's (package 0x01), which may be an
// index of its table.
struct ResourceContext {
  const ResourceTable* app = nullptr;
  const ResourceNames* framework = nullptr;

  // The table that holds resource `id`, if any.
  const ResourceNames* tableFor(std::uint32_t id) const;
};

// A reference as the decoder writes it: "@type/name", "@android:type/name" for the framework, with "?" instead of
// "@" for attribute references and no type for theme attributes ("?android:colorPrimary"); "@null" for ID 0 and
// "@0x7f010000" when no table names the ID.
std::string referenceText(char sigil, std::uint32_t id, const ResourceContext& context);

// The text of a typed value as the Java decoder writes it: strings with decoderStringText, booleans "true"/"false",
// integers in decimal or as "0x0000001F", floats, dimensions ("16.0dip") and fractions as Java prints them, colors
// "#aarrggbb", references by name. An integer given to an enum or flags attribute `attributeId` is written with the
// symbol names ("end|center|top").
std::string formatValue(const TypedValue& value, const std::optional<std::string>& raw, std::uint32_t attributeId,
                        const ResourceContext& context);

// A string value as the Java decoder writes it: a leading '@', '#' or '?' and every backslash escaped with a
// backslash, line feeds as "\n", and the characters Java does not print (controls, the Specials block, code units
// outside every Unicode block) as "\u0009".
std::string decoderStringText(std::string_view text);

}  // namespace velto::base::apk
