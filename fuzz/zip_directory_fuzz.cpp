// Fuzz target: the zip directory reader on arbitrary bytes, then every entry's local header.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/zip_directory_fuzz.cpp
//     src/base/apk/byte_source.cpp src/base/apk/zip_directory.cpp src/base/apk/signing_block.cpp
//     src/base/error.cpp -lzip -lfmt -o zip_directory_fuzz
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/apk/byte_source.hpp"
#include "base/apk/zip_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velto::base::apk;
  MemorySource source(std::string_view(reinterpret_cast<const char *>(data), size));
  auto dir = readZipDirectory(source);
  if (!dir) return 0;
  for (const auto &entry : dir->Entries) (void)readLocalHeader(source, entry);
  return 0;
}
