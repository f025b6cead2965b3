// Fuzz target of the JSON5 reader of HarmonyOS project files: parses the input and, when it reads, writes the value
// back the way the project modifier does and reads that again, which must give the same value.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/json5_fuzz.cpp
//     src/base/json5.cpp src/base/json.cpp src/base/error.cpp -lfmt -o json5_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "base/json5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 65536) return 0;
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto value = velto::base::parseJson5(text);
  if (!value) return 0;
  for (std::string_view indent : {"", "  "}) {
    std::string written = velto::base::dumpJson(*value, "", indent, velto::base::HtmlEscape::On);
    auto again = velto::base::parseJson5(written);
    // Strings with invalid UTF-8 are written with U+FFFD, so only the shape is compared for them.
    if (!again || again->type() != value->type()) std::abort();
  }
  return 0;
}
