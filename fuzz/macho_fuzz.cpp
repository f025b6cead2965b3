// Fuzz target: the Mach-O reader on arbitrary bytes: thin or fat, load commands, and for every image with a code
// signature its super blob and entitlements, which are then decoded as a property list.
//
// Not part of the default build; built with g++ like the other targets, e.g.
//   g++ -std=c++23 -g -O1 -fsanitize=address,undefined -Isrc fuzz/macho_fuzz.cpp <driver>
//     src/base/apple/macho.cpp src/base/apple/plist.cpp src/base/apple/plist_text.cpp src/base/apk/byte_source.cpp
//     src/base/error.cpp -lplist-2.0 -lpugixml -lfmt -o macho_fuzz
// Seeds: tests/fixtures/ios/macho/.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/apk/byte_source.hpp"
#include "base/apple/macho.hpp"
#include "base/apple/plist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velto::base::apple;
  const velto::base::apk::MemorySource source(std::string_view(reinterpret_cast<const char *>(data), size));
  auto file = readMachFile(source);
  if (!file) return 0;
  for (const auto &image : file->Images) {
    if (!image.CodeSignature) continue;
    auto entitlements = readEntitlements(source, image);
    if (entitlements && *entitlements) (void)decodePlistDictionary(**entitlements);
  }
  return 0;
}
