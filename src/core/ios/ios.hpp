// The iOS processor: the operations behind the `velto ios` commands.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/processer.hpp"

namespace velto::ios {

namespace checker {
class IPAChecker;
}

// Runs the iOS operations with one build server client made from the profile.
class IOSProcesser : public core::PlatformProcesser {
 public:
  using PlatformProcesser::PlatformProcesser;

  // Fills <dataDir>/ios from the build server for the named distros.
  base::Status Init(const std::string& dataDir, const std::vector<std::string>& distros) const;
  // Sets up the Xcode project for the distro: writes VeltoSDK.json (and UOPSDKConfig.json for Douyin) into the
  // working folder, or with `autoconf` into VeltoSDK/ of the Xcode project folder (`xcodeProject`, else the working
  // folder) and then runs the SDK assembler. The build data comes from `dataDir`, or, when it is empty, from the
  // build server into a temporary folder. `forceDownload` makes the assembler fetch the SDK afresh.
  base::Status Setup(const std::string& distro, const std::string& dataDir, bool autoconf,
                     const std::string& xcodeProject, bool forceDownload) const;

  // Checks an IPA against the build data of the distro its VeltoSDK.json names and prints the report; returns the
  // report's verdict error, or the error that ended the run. `strict` and `noWarnings` change nothing: the
  // catalogue has only errors.
  base::Status Check(const std::string& ipaPath, const std::string& output, bool verbose, bool strict,
                     std::vector<std::string> noErrors, std::vector<std::string> noWarnings) const;

  // Where the JSON report goes: standard output unless set (the report must be alone on its stream).
  void setReportOutput(std::ostream& out) { reportOut_ = &out; }

 private:
  // Assembles the report of a run and prints it; returns the verdict error.
  base::Status checkReport(const checker::IPAChecker& run, const std::string& output, bool verbose) const;

  std::ostream* reportOut_ = nullptr;
};

// The folder that `ios setup` works in and holds the project lock of: with `autoconf` the Xcode project folder
// (`xcodeProject`, else the working folder) as an absolute path, after checking that it holds a .xcodeproj (so a
// wrong folder is named before anything is written or downloaded); without it the working folder ".".
base::Result<std::string> SetupFolder(bool autoconf, const std::string& xcodeProject);

// Makes a processor with its client made from the profile.
inline base::Result<IOSProcesser> New(const config::Config& cfg) { return core::NewProcesser<IOSProcesser>(cfg); }

}  // namespace velto::ios
