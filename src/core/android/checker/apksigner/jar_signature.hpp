// The v1 (JAR) signatures of an APK: META-INF/MANIFEST.MF, the signature files and their PKCS#7 signature blocks,
// and the digests of every entry they protect, judged as `apksigner verify` judges them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/apk/zip_directory.hpp"
#include "base/error.hpp"

namespace velto::android::checker::apksigner {

// What the JAR signatures of an APK hold.
struct JarResult {
  std::vector<std::string> Certificates;  // one per signer, in the order of their signature files
  std::set<int> SignedSchemes;            // X-Android-APK-Signed of every signer
};

// True for the entries the JAR signature check reads: those whose digests Android checks (every entry outside
// META-INF but directories), the manifest and the signature files and blocks.
bool jarReadsEntry(std::string_view name);

// Verifies the JAR signatures of the APK with directory `zip` and contents `contents` for an APK whose minSdkVersion
// is `minSdk`: every signature block over its signature file, the signature files' digests of the manifest, and every
// entry listed in the manifest with a matching digest and signed by every signer. Errors start with "v1: ".
base::Result<JarResult> verifyJarSignature(const base::apk::ZipDirectory &zip, const base::apk::ZipContents &contents,
                                           int minSdk);

}  // namespace velto::android::checker::apksigner
