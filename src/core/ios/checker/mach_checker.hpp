// The app's executable: the entitlements its code signature carries, for associated domains (E14), Sign in with
// Apple (E15, read directly) and the push environment (E16).
#pragma once

#include <string>

#include "base/apple/plist.hpp"
#include "base/error.hpp"
#include "core/check_reportor/reportor.hpp"

namespace velto::ios::checker {

// The reader of the executable.
struct MachChecker {
  std::string MachFilePath;
  base::apple::PlistValue Entitlements;  // the decoded dictionary

  // E14: "com.apple.developer.associated-domains" is an array holding `entry` (e.g. "applinks:example.com").
  check_reportor::CheckResult CheckAssociatedDomains(const std::string& entry) const;
  // E16: "aps-environment" is "production".
  check_reportor::CheckResult CheckAPSEnvironment() const;
};

// Reads the executable (thin, or fat, where the first image with a code signature counts) and the entitlements of
// its code signature. Errors: "failed to open file: %w", "failed to parse Mach-O file: %w", "code signature not
// found", "failed to parse entitlements: %w" (also when the signature carries none).
base::Result<MachChecker> NewMachChecker(const std::string& path);

}  // namespace velto::ios::checker
