// Fuzz target of the resource table reader: parses the input as resources.arsc and looks up a range of IDs in
// every package it found (names, plain values, attribute formats, formatted references and enum values).
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/resource_table_fuzz.cpp
//     src/base/apk/resource_table.cpp src/base/apk/res_chunk.cpp src/base/error.cpp -lfmt -o resource_table_fuzz
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/apk/resource_table.hpp"

using namespace velto::base::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = ResourceTable::parse(std::vector<std::uint8_t>(data, data + size));
  if (!table) return 0;
  const ResourceContext context{&*table, &*table};
  for (const auto& [packageId, name] : table->packages()) {
    for (std::uint32_t type = 0; type < 4; ++type) {
      for (std::uint32_t entry = 0; entry < 8; ++entry) {
        const std::uint32_t id = (packageId << 24) | (type << 16) | entry;
        (void)table->name(id);
        if (auto v = table->value(id)) (void)formatValue(*v, std::nullopt, id, context);
        (void)table->attributeFormat(id);
        (void)referenceText('@', id, context);
        (void)formatValue(TypedValue{0x10, entry}, std::nullopt, id, context);
      }
    }
  }
  for (std::uint32_t i = 0; i < 8; ++i) (void)table->valueString(i);
  return 0;
}
