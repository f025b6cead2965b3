// Fuzz target of the binary XML reader: parses the input as a compiled XML file and, when it parses, writes it
// as text with plain value formatting.
//
// Not part of the default build. With a clang whose standard library offers std::expected:
//   clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/binary_xml_fuzz.cpp
//     src/base/apk/binary_xml.cpp src/base/apk/res_chunk.cpp src/base/apk/resource_table.cpp src/base/error.cpp
//     -lfmt -o binary_xml_fuzz
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/apk/binary_xml.hpp"
#include "base/apk/resource_table.hpp"

using namespace velto::base::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = parseBinaryXml(std::span<const std::uint8_t>(data, size));
  if (!doc) return 0;
  const ResourceContext none;
  (void)toTextXml(
      *doc, [&](const XmlAttribute& a) { return formatValue(a.value, a.rawValue, a.resourceId, none); },
      [](const XmlAttribute&) { return std::string("unnamed"); });
  return 0;
}
