// Fuzz target: a provisioning profile as the IPA check reads it: the property list cut out of the signed
// container, its developer certificates, the first one parsed as PEM or DER.
//
// Not part of the default build; built with g++ like the other targets, e.g.
//   g++ -std=c++23 -g -O1 -fsanitize=address,undefined -Isrc fuzz/provisioning_profile_fuzz.cpp <driver>
//     src/core/ios/checker/profile_checker.cpp src/core/ios/checker/catalogue.cpp src/base/apple/plist.cpp
//     src/base/apple/plist_text.cpp src/base/x509.cpp src/base/digest.cpp src/base/file.cpp src/base/text.cpp
//     src/base/error.cpp -lplist-2.0 -lpugixml -lfmt -lcrypto -o provisioning_profile_fuzz
// Seeds: tests/fixtures/ios/profiles/.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ios/checker/profile_checker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto checker =
      velto::ios::checker::provisionCheckerFromBytes(std::string_view(reinterpret_cast<const char *>(data), size));
  if (checker) (void)checker->CheckSigning({});
  return 0;
}
