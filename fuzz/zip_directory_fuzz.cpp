// Fuzz target: the zip directory reader on arbitrary bytes, then every entry's local header and contents (stored
// or inflated, with the CRC checked), at most 1 MB of output per entry.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/zip_directory_fuzz.cpp
//     src/base/apk/byte_source.cpp src/base/apk/zip_directory.cpp src/base/apk/signing_block.cpp
//     src/base/error.cpp -lz -lfmt -o zip_directory_fuzz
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
  const ZipContents contents(source, *dir);
  for (std::size_t i = 0; i < dir->Entries.size(); ++i) {
    (void)readLocalHeader(source, dir->Entries[i]);
    (void)contents.read(i, dir->Entries[i].Name, 1 << 20);
  }
  return 0;
}
