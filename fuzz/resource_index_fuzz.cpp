// Fuzz target of the resource index reader: opens the input as an index (its key taken from its own header, so that
// the sections are read) and looks up a range of IDs: names, attribute formats and formatted enum values.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/resource_index_fuzz.cpp
//     src/base/apk/resource_index.cpp src/base/apk/resource_table.cpp src/base/apk/res_chunk.cpp
//     src/base/apk/java_float.cpp src/base/error.cpp -lfmt -o resource_index_fuzz
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/apk/resource_index.hpp"

using namespace velto::base::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResourceIndexKey key;
  if (size >= 24) {
    std::memcpy(&key.tableCrc, data + 12, 4);
    std::memcpy(&key.tableSize, data + 16, 8);
  }
  auto index = ResourceIndex::open({data, size}, nullptr, key);
  if (!index) return 0;
  const ResourceContext context{nullptr, &*index};
  for (std::uint32_t type = 0; type < 4; ++type) {
    for (std::uint32_t entry = 0; entry < 16; ++entry) {
      const std::uint32_t id = (0x01u << 24) | (type << 16) | entry;
      (void)index->name(id);
      (void)index->attributeFormat(id);
      (void)referenceText('?', id, context);
      (void)formatValue(TypedValue{0x11, entry}, std::nullopt, id, context);
    }
  }
  return 0;
}
