// A compact index of a resource table: the names of its entries and the formats of its attributes, which is all that
// printing references and enum or flag values looks up. Built once from the table (the Android framework's is 31 MB)
// and read in place from a mapped file on later runs; every read is checked against the index's bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/apk/res_chunk.hpp"
#include "base/apk/resource_table.hpp"
#include "base/error.hpp"

namespace velto::base::apk {

// What an index was built from: the table file's size and CRC-32.
struct ResourceIndexKey {
  std::uint64_t tableSize = 0;
  std::uint32_t tableCrc = 0;
};

class ResourceIndex final : public ResourceNames {
 public:
  // The bytes of the index of `table`, stamped with `key`.
  static std::string build(const ResourceTable& table, const ResourceIndexKey& key);
  // The index held in `bytes` (kept alive by `owner`). Errors: "resource index: ..." when the bytes are no index of
  // this version, were built from another table than `key` names, or their sections do not lie inside them.
  static Result<ResourceIndex> open(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner,
                                    const ResourceIndexKey& key);

  bool hasPackage(std::uint32_t packageId) const override;
  std::optional<ResourceName> name(std::uint32_t id) const override;
  std::optional<AttributeFormat> attributeFormat(std::uint32_t id) const override;

 private:
  // The offset of the entry record of `id`; nullopt when the index has none.
  std::optional<std::size_t> entry(std::uint32_t id) const;
  std::optional<std::string> string(std::uint32_t ref) const;
  std::optional<std::string> packageName(std::uint32_t packageId) const;

  std::shared_ptr<const void> owner_;
  ByteView bytes_;
  std::uint32_t packageCount_ = 0, entryCount_ = 0;
  std::size_t packages_ = 0, entries_ = 0;
  ByteView strings_, formats_;
};

}  // namespace velto::base::apk
