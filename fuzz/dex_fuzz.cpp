// Fuzz target of the dex reader: parses the input as a dex file and reads its class descriptors, every type
// descriptor and the package folders they name.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/dex_fuzz.cpp
//     src/base/apk/dex.cpp src/base/apk/res_chunk.cpp src/base/error.cpp -lfmt -o dex_fuzz
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/apk/dex.hpp"

using namespace velto::base::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dex = DexFile::parse(std::span<const std::uint8_t>(data, size));
  if (!dex) return 0;
  if (auto classes = dex->classDescriptors())
    for (const auto& d : *classes) (void)packagePath(d);
  const std::uint32_t types = std::min<std::uint32_t>(dex->header().typeIdsSize, 4096);
  for (std::uint32_t i = 0; i < types; ++i)
    if (auto d = dex->typeDescriptor(i)) (void)packagePath(*d);
  return 0;
}
