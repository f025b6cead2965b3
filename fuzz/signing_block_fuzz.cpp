// Fuzz target: the APK Signing Block reader, on arbitrary bytes taken as the bytes before a central directory, and
// on arbitrary whole files.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/signing_block_fuzz.cpp
//     src/base/apk/byte_source.cpp src/base/apk/zip_directory.cpp src/base/apk/signing_block.cpp
//     src/base/error.cpp -lzip -lfmt -o signing_block_fuzz
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"

namespace {

void readAll(const velto::base::apk::ByteSource &source, const velto::base::apk::ZipDirectory &zip) {
  auto block = velto::base::apk::readSigningBlock(source, zip);
  if (!block || !*block) return;
  for (const auto &pair : (*block)->Pairs) (void)velto::base::apk::readPairValue(source, pair);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velto::base::apk;
  const std::string_view input(reinterpret_cast<const char *>(data), size);

  // The input as everything in front of an empty central directory, so the block's footer is the input's end.
  std::string apk(input);
  ZipDirectory zip;
  zip.Eocd.CentralDirectoryOffset = static_cast<std::uint32_t>(apk.size());
  zip.Eocd.Offset = apk.size();
  apk += std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip.FileSize = apk.size();
  readAll(MemorySource(apk), zip);

  // The input as a whole file.
  MemorySource whole(input);
  if (auto dir = readZipDirectory(whole)) readAll(whole, *dir);
  return 0;
}
