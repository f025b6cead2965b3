// The private Ruby runtime that runs the Xcode project script: its release archive per host and its download.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/sdk_download/downloader.hpp"

namespace velto::ios::assembler {

// The Ruby version the script runs on; also the name of its folder in the cache.
inline constexpr const char* kRubyVersion = "3.2.9";

// The archive of the Ruby runtime for an operating system and processor as uname(2) names them ("Darwin" or
// "Linux"; "x86_64"/"amd64" or "arm64"/"aarch64"): "ruby_3.2.9_<darwin|linux>_<amd64|arm64>.tar.gz". Other hosts
// have no runtime and fail with "no Ruby runtime for %s/%s: ...".
base::Result<std::string> RubyArchiveName(const std::string& system, const std::string& machine);

// The "Ruby" downloader for the running host: <release>/ruby/3.2.9/<archive> and the SHA256SUMS beside it, cached
// in <velto home>/ruby and extracted into <velto home>/ruby/3.2.9 (the tar's top folder dropped).
base::Result<sdk_download::Downloader> NewRubyDownloader(const std::string& releaseUrl);

}  // namespace velto::ios::assembler
