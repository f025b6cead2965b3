// Finding, checking and running the Gradle program of an exported Android project.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::android::builder {

// The highest Gradle version the generated project files support.
inline constexpr const char* kMaxGradleVersion = "8.11.1";

// The Gradle program to run: a path under GRADLE_HOME, "./gradlew", or one found on the search path.
class Gradle {
 public:
  explicit Gradle(std::string binary) : binary_(std::move(binary)) {}

  // Fails when the installed version is above 8.11.1; a program that cannot tell its version passes.
  base::Status CheckVersion() const;
  // Runs Gradle with `args` in the working directory on the tool's own streams, printing the command line first.
  base::Status Run(const std::vector<std::string>& args) const;
  const std::string& binary() const { return binary_; }

 private:
  // The version from the first "Gradle N.N" line of `-v`; empty when there is none. Fails when Gradle cannot run.
  base::Result<std::string> getVersion() const;

  std::string binary_;
};

// Finds Gradle: $GRADLE_HOME/bin/gradle when GRADLE_HOME is set, else ./gradlew, else gradle on the search path.
base::Result<Gradle> LookupGradle();
// LookupGradle, then CheckVersion.
base::Result<Gradle> NewGradle();

}  // namespace velto::android::builder
