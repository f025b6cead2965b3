// Decoding an APK into a readable tree (manifest, assets, smali, apktool.yml) with the Apktool decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velto::android::checker::apktool {

// What one decoding produced.
struct ApktoolResult {
  std::string OutputDir;            // the folder the APK was decoded into
  bool Success = false;             // decoding ran and the decoded manifest exists
  std::string ManifestPath;         // OutputDir/AndroidManifest.xml
  std::string AssetsDir;            // OutputDir/assets
  int MinSdkVersion = 0;            // sdkInfo/minSdkVersion of apktool.yml; 0 when unread
  int TargetSdkVersion = 0;         // sdkInfo/targetSdkVersion of apktool.yml; 0 when unread
  int VersionCode = 0;              // versionInfo/versionCode of apktool.yml
  std::string VersionName;          // versionInfo/versionName of apktool.yml
  std::vector<std::string> Errors;  // problems met on the way, in order
  // The dotted package names of the APK's code, when the decoder read them itself; absent when the code checks
  // find them in the decoded smali folders.
  std::optional<std::set<std::string>> CodePackages;
};

// Starts a decoding into `outputDir`: prints "Start unpacking the apk file" and makes the folder. Gives the result to
// fill; error: "failed to create temp directory: %v".
base::Result<ApktoolResult> startDecoding(const std::string& outputDir);

// Completes the result of a decoding into `result.OutputDir`: the manifest and assets paths, and Success when the
// manifest is there (otherwise "AndroidManifest.xml not found" joins the errors).
void finishDecoding(ApktoolResult& result);

// What Decode gives back: the result (absent when the output folder could not be made) and the error that ended
// the decoding (success when there was none). A result that comes with an error holds the tool's error output.
using DecodeReturn = std::pair<std::optional<ApktoolResult>, base::Status>;

// An APK decoder. The Java implementation runs the embedded "Apktool.jar"; others may read the APK themselves.
class Apktool {
 public:
  virtual ~Apktool() = default;

  // Prints "Start unpacking the apk file", decodes `apkPath` into `outputDir` (created with its parents; with
  // `force` an existing tree there is replaced) and reads its apktool.yml. A tool that fails gives the error
  // "apktool decode failed: %v"; a tree without AndroidManifest.xml gives a result with Success false and no error.
  virtual DecodeReturn Decode(const std::string& apkPath, const std::string& outputDir, bool force) = 0;
};

// The Java decoder: writes "Apktool.jar" into a file of its own in $TMPDIR (removed with the decoder) and runs it
// as `java -jar <file> d <apk> -o <dir> --no-assets [-f]`. The SDK levels and the decoded manifest's package are then
// those of the compiled manifest, read natively: the tool writes the resource table's package into the manifest, and no
// levels when <uses-sdk> holds an attribute outside the Android namespace. When the tool fails on an APK whose
// resource table has no package, the error says so. Errors: "failed to open embedded Apktool.jar: %v", then those
// of the jar's materialisation.
// The tool is run without decoding assets, and an APK whose other entries unpack to more than the settings' limit is
// refused before it runs ("<apk> unpacks to more than the N bytes that VELTO_APK_MAX_UNPACKED_BYTES allows").
base::Result<std::unique_ptr<Apktool>> New();
// The same with the limits given: `entryLimit` for an entry read whole to explain a failure, `unpackedLimit` for what
// the tool unpacks.
base::Result<std::unique_ptr<Apktool>> New(std::uint64_t entryLimit, std::uint64_t unpackedLimit);

// Reads the SDK levels and version of the decoder's apktool.yml at `path` into `result`; numbers may be written
// plain or quoted ('23'). Errors: "failed to read apktool.yml: %w", "failed to parse yml: %w"; `result` is left
// as it was on error.
base::Status parseYml(const std::string& path, ApktoolResult& result);

}  // namespace velto::android::checker::apktool
