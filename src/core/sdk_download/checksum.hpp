// Checking a downloaded archive against the SHA256SUMS list published beside it.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velto::sdk_download {

// Fetches the list afresh into <baseDir>/SHA256SUMS and compares the SHA-256 of <baseDir>/<fileName> with the
// list's line for it, ignoring letter case. Failures: "failed to download SHA256SUMS: %w", the errors of
// findHashInSUMS and calcSHA256, and "checksum mismatch: expected %s, got %s"; `mismatch` (when given) is set
// for the last.
base::Status verifyChecksum(const std::string& baseDir, const std::string& fileName, const std::string& checksumUrl,
                            bool* mismatch = nullptr);

// Creates `baseDir` (0755) and downloads the list into <baseDir>/SHA256SUMS; returns that path.
base::Result<std::string> downloadSHA256SUMS(const std::string& baseDir, const std::string& url);

// The digest that the list gives for `fileName`: the first field of the first line that has exactly two
// whitespace-separated fields, the second being the name itself or the name marked as binary ("*name", as
// `sha256sum -b` writes it). Lines are at most 64 KiB. None: "checksum not found for %s".
base::Result<std::string> findHashInSUMS(const std::string& sumsPath, const std::string& fileName);

// The SHA-256 of a file as 64 lower-case hexadecimal digits.
base::Result<std::string> calcSHA256(const std::string& path);

}  // namespace velto::sdk_download
