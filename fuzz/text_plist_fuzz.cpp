// Fuzz target: the reader of the old text form of property lists, and the form detection in front of it (text
// that starts like XML or a binary list goes to libplist behind the checks of shape and depth).
//
// Not part of the default build; built with g++ like the other targets, e.g.
//   g++ -std=c++23 -g -O1 -fsanitize=address,undefined -Isrc fuzz/text_plist_fuzz.cpp <driver>
//     src/base/apple/plist.cpp src/base/apple/plist_text.cpp src/base/error.cpp -lplist-2.0 -lpugixml -lfmt
//     -o text_plist_fuzz
// Seeds: tests/fixtures/ios/plists/.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/apple/plist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  (void)velto::base::apple::decodeTextPlist(bytes);
  (void)velto::base::apple::decodePlist(bytes);
  return 0;
}
