// Channel variants: a channel text stamped into a copy of a signed APK without re-signing it, in the format the
// VasDolly reader library reads at run time, and read back.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace velto::vasdolly {

// The ID of the channel pair in the APK Signing Block.
inline constexpr std::uint32_t kChannelBlockId = 0x881155ff;
// The magic that ends a channel written into the zip comment of an APK without signing block.
inline constexpr const char* kCommentMagic = "ltlovezh";

// What gen-variant makes.
struct GenVariantOptions {
  std::string Variant;     // required
  std::string SubVariant;  // optional
  std::string ApkFile;     // the source APK
  std::string Output;      // the folder of the new APK; empty: the working directory
};

// The channel text of a variant: "variant=V" or "variant=V&subvariant=S".
std::string channelText(const std::string& variant, const std::string& subVariant);

// Writes a copy of `source` carrying `channel` to `destination`: in the signing block of a v2/v3-signed APK, else at
// the end of the zip comment of a v1-signed one. An existing channel is replaced. The destination appears only when
// complete. Fails for an unsigned APK, a file that is not a zip, and ZIP64 archives.
base::Status writeChannel(const std::string& source, const std::string& destination, const std::string& channel);

// The channel an APK carries: the signing block's first, then the zip comment's; empty when there is none.
base::Result<std::string> readChannel(const std::string& apk);

// Stamps the variant into a new APK named "<variant>_<name>" or "<variant>-<subvariant>_<name>" in the output folder.
base::Status Gen(const GenVariantOptions& options);
// Prints the channel of an APK, one "&"-separated piece per line; nothing when it has none.
base::Status Get(const std::string& apk);

}  // namespace velto::vasdolly
