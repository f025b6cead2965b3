// What an APK's compiled AndroidManifest.xml says about the APK itself, read the same way by both decoders: the
// package it installs as and its SDK levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/apk/binary_xml.hpp"
#include "base/error.hpp"

namespace velto::android::checker::apktool {

// Resource IDs of the framework attributes read from manifests (for files that kept no attribute names).
inline constexpr std::uint32_t kAttrName = 0x01010003;
inline constexpr std::uint32_t kAttrVersionCode = 0x0101021b;
inline constexpr std::uint32_t kAttrVersionName = 0x0101021c;
inline constexpr std::uint32_t kAttrMinSdkVersion = 0x0101020c;
inline constexpr std::uint32_t kAttrTargetSdkVersion = 0x01010270;

// The facts of one manifest.
struct ManifestFacts {
  std::string Package;       // the root's package attribute
  int MinSdkVersion = 0;     // of <uses-sdk>; 0 when the manifest names none
  int TargetSdkVersion = 0;  // of <uses-sdk>; 0 when the manifest names none
};

// An integer attribute value: a typed integer, or decimal text; nullopt for an absent attribute and other values.
std::optional<int> intValue(const base::apk::XmlAttribute* attr);

// The facts of a parsed manifest with root element `root`.
ManifestFacts manifestFacts(const base::apk::XmlElement& root);

// The facts of the compiled manifest of the APK at `apkPath`. Errors: those of opening the archive, "the APK has
// no AndroidManifest.xml", "AndroidManifest.xml: <problem>".
base::Result<ManifestFacts> readManifestFacts(const std::string& apkPath);

}  // namespace velto::android::checker::apktool
