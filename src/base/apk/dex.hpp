// The parts of a Dalvik executable (classes.dex) that name its classes: header, string IDs, type IDs and class
// definitions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::base::apk {

// The header fields this reader uses.
struct DexHeader {
  std::string version;  // "035", "039", ...
  std::uint32_t fileSize = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t stringIdsSize = 0, stringIdsOff = 0;
  std::uint32_t typeIdsSize = 0, typeIdsOff = 0;
  std::uint32_t classDefsSize = 0, classDefsOff = 0;
};

// A dex file held in memory; it refers to the bytes it was parsed from, which must outlive it.
class DexFile {
 public:
  // Checks the magic, the byte order and that the ID tables lie inside the file. Errors: "dex: ...".
  static Result<DexFile> parse(std::span<const std::uint8_t> bytes);

  const DexHeader& header() const { return header_; }
  // The string at `index` of the string IDs, decoded from modified UTF-8.
  Result<std::string> string(std::uint32_t index) const;
  // The descriptor of type `index` ("Lcom/example/Main;", "I", "[B").
  Result<std::string> typeDescriptor(std::uint32_t index) const;
  // The descriptors of the classes the file defines, in file order.
  Result<std::vector<std::string>> classDescriptors() const;

 private:
  std::span<const std::uint8_t> bytes_;
  DexHeader header_;
};

// The folder path of a class descriptor's package: "Lcom/example/Main$1;" -> "com/example"; empty for classes
// without a package, for descriptors that name no class and for paths with empty, "." or ".." parts.
std::string packagePath(std::string_view descriptor);

}  // namespace velto::base::apk
