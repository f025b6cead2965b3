// The APK Signature Scheme v2, v3 and v3.1 blocks of an APK's signing block: their signers, signatures, content
// digests and the v3 signers' signing certificate lineages, judged as `apksigner verify` judges them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/apk/byte_source.hpp"
#include "base/apk/signing_block.hpp"
#include "base/apk/zip_directory.hpp"
#include "base/error.hpp"

namespace velto::android::checker::apksigner {

inline constexpr int kSdkP = 28;  // first platform that checks v3

// One verified signer of a block.
struct BlockSigner {
  std::string Certificate;  // DER of the first certificate
  std::uint32_t MinSdk = 0, MaxSdk = UINT32_MAX;
  std::map<std::uint32_t, std::string> Attributes;  // additional attributes of the signed data
  std::vector<std::string> Lineage;  // v3: the certificates of its signing certificate lineage, oldest first
};

// The values of the signature scheme pairs of an APK's signing block; absent for a scheme the block does not hold.
struct BlockSignatureValues {
  std::optional<std::string> V2, V3, V31;
};

// The verified signers of each block, in block order; empty for a block the APK does not hold.
struct BlockSignatures {
  std::vector<BlockSigner> V2, V3, V31;
};

// Verifies the blocks of `values` (v3.1, v3, then v2) of the APK `source` with directory `zip` and signing block
// `block`: every signer's signatures, certificate, content digests and lineage, the v3 signers' coverage of every
// platform from max(`minSdk`, 28) on, and the stripping protections (a v2 signer naming v3, a v3 signer naming
// v3.1). Errors name the scheme and the first problem found.
base::Result<BlockSignatures> verifyBlockSignatures(const base::apk::ByteSource &source,
                                                    const base::apk::ZipDirectory &zip,
                                                    const base::apk::SigningBlock &block,
                                                    const BlockSignatureValues &values, int minSdk);

}  // namespace velto::android::checker::apksigner
