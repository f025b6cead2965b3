// The native APK decoder: reads the APK's manifest, resource table, assets and dex files itself and writes the
// parts of the decoded tree that the checks read, in milliseconds and without Java.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/android/checker/apktool/apktool.hpp"

namespace velto::android::checker::apktool {

// The Android framework's resources, read to print "android:" references and enum or flag values by name (the
// same file the Java decoder installs as its framework).
inline constexpr std::string_view kFrameworkResApk = "/usr/share/android-framework-res/framework-res.apk";

// The native decoder. Decode writes into the output folder what the checks read from files, as the Java decoder
// would write it: "AndroidManifest.xml" as text XML (without <uses-sdk>, whose levels go into the result with the
// manifest's version); no asset (the check reads VeltoSDK.json from the APK itself). The packages of the classes
// of every dex file at the APK's root go into the result's CodePackages; no smali tree is written. With `force` what
// the output folder held is removed first; without it a folder that is not empty is refused. A problem with the APK
// gives the error "apktool decode failed: %v" and its text in Errors. The framework's resources are read from
// kFrameworkResApk on first need; without them such values are printed as numbers.
base::Result<std::unique_ptr<Apktool>> NewNative();
// The same with the framework's resources read from `frameworkApk` (an APK holding resources.arsc; an empty path or
// a missing file means none) and, when `indexDir` is given, an index of its table kept there: built on the first
// run, read in place on the next ones (the framework's table is 31 MB; its index a few hundred KB).
// Every entry it reads whole (manifest, resource table, dex files) may hold up to the limit of the settings.
base::Result<std::unique_ptr<Apktool>> NewNative(std::string frameworkApk, std::string indexDir = {});
// The same with the limit given.
base::Result<std::unique_ptr<Apktool>> NewNative(std::string frameworkApk, std::string indexDir,
                                                 std::uint64_t entryLimit);

}  // namespace velto::android::checker::apktool
