// Fetching one file into the cache, continuing a partial copy with an HTTP range request.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/settings.hpp"

namespace velto::sdk_download {

// Downloads `url` to `destination`, continuing a partial local file:
// - a HEAD request learns the remote length ("head request failed: %w"; a status of 400 or more is "remote file not
//   found or not accessible: %s (status=%s)"); a local file of that length is complete and nothing is fetched; a
//   local file longer than the remote one (or of unknown remote length) is deleted and fetched afresh;
// - the GET asks for the missing bytes with "Range: bytes=<local size>-"; a 206 answer is appended, a 200 answer
//   restarts the file; a 416 answer deletes the local file and the download starts over once without a range;
//   another status is "download failed, status code: %d";
// - a destination ending in "SHA256SUMS" is never continued: it is fetched afresh every time.
// The bytes go straight into `destination`, so a transfer that breaks off leaves them for the next call to
// continue; `interrupted` (when given) is then set. A body sent without a length that ends short of the length
// the HEAD answer announced broke off too: "download %s ended after %d of %d bytes".
// An answer past the limits of its kind is an error; one past the size limit also removes the local file, however
// much of it there was.
// Progress shows on a terminal (see progress.hpp).
base::Status downloadFile(const std::string& url, const std::string& destination, settings::AnswerKind kind,
                          bool* interrupted = nullptr);

}  // namespace velto::sdk_download
