// The APK Signing Block: the block of ID-value pairs that sits right before the central directory of a signed APK (v2,
// v3 and v3.1 signatures, verity padding, and any other pair such as a channel).
//
// Layout: u64 size (of what follows), then pairs (u64 length, u32 ID, length - 4 value bytes), then the same u64 size
// again and the 16 magic bytes "APK Sig Block 42". All integers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/error.hpp"

namespace velto::base::apk {

inline constexpr std::uint32_t kV2SignatureBlockId = 0x7109871a;
inline constexpr std::uint32_t kV3SignatureBlockId = 0xf05368c0;
inline constexpr std::uint32_t kV31SignatureBlockId = 0x1b93ad61;
inline constexpr std::uint32_t kVerityPaddingBlockId = 0x42726577;
inline constexpr std::string_view kSigningBlockMagic = "APK Sig Block 42";
// The footer: the repeated size and the magic.
inline constexpr std::size_t kSigningBlockFooterSize = 8 + 16;

// One ID-value pair of the block.
struct SigningBlockPair {
  std::uint32_t Id = 0;
  std::uint64_t Offset = 0;       // where the pair's length field starts in the file
  std::uint64_t ValueOffset = 0;  // where its value starts
  std::uint64_t ValueSize = 0;    // bytes of the value
};

// The block as found in the file.
struct SigningBlock {
  std::uint64_t Start = 0;              // offset of the leading size field: the first byte of the block
  std::uint64_t End = 0;                // one past the magic: the central directory's offset
  std::vector<SigningBlockPair> Pairs;  // in file order

  // The first pair with `id`, if any.
  const SigningBlockPair *find(std::uint32_t id) const;
};

// The signing block in front of the central directory of `zip`, or nullopt when there is none (no magic there). A block
// whose sizes or pairs do not fit is an error ("malformed APK Signing Block: ...").
Result<std::optional<SigningBlock>> readSigningBlock(const ByteSource &source, const ZipDirectory &zip);

// The value of `pair`.
Result<std::string> readPairValue(const ByteSource &source, const SigningBlockPair &pair);

}  // namespace velto::base::apk
