// The download pipeline: one versioned archive from the SDK release server, fetched into a cache folder below the
// velto home, checked against the SHA256SUMS list published beside it, and unpacked into <DestDir>/<Version>.
//
// It runs three steps (download, verify, extract) and records them in <DestDir>/state.json, so that a run which
// stopped half-way is continued by the next: finished steps are skipped and a partial archive is continued with a
// range request. Every archive kind (the Ruby runtime and the iOS SDK of the iOS assembler, the WebGL SDK) runs
// through this one implementation; what differs between them are the options of Downloader below.
//
// Use: fill a Downloader (the platforms' constructors do), hold a CacheLock on DestDir while you Run it and read
// the extracted files under DestDir/Version, so that no other process changes the cache in between:
//
//   auto lock = sdk_download::CacheLock::Acquire(d.DestDir);   // Run takes it too; it is re-entrant
//   if (auto s = d.Run(); !s) return ...;
//   ... copy from base::joinPath(d.DestDir, d.Version) ...
//
// The cache repairs itself: a transfer that broke off is continued by the next run; an archive whose checksum does
// not match is deleted (the run fails, the next downloads afresh); steps recorded as done whose files have gone
// (the extraction folder, or the archive it is still to be extracted from) run again; an unreadable state file
// counts as a new one.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/sdk_download/cache_lock.hpp"
#include "core/sdk_download/extract.hpp"
#include "core/sdk_download/state.hpp"

namespace velto::sdk_download {

// What happens to the archive in the cache after a successful extraction.
enum class ArchiveAfterExtract {
  Keep,    // it stays (Ruby runtime, iOS SDK)
  Delete,  // it is deleted (a failure is ignored) and "Deleted archive file: %s\n" printed (WebGL SDK)
};

// One archive to fetch, and how.
struct Downloader {
  // Label in progress lines and errors: "Ruby", "SDK" or "WebGL SDK".
  std::string Name;
  // URL of the archive; its last path element names the archive in the cache.
  std::string SdkUrl;
  // URL of the SHA256SUMS list of the archive's release folder; fetched afresh by every verify step.
  std::string ChecksumUrl;
  // Cache folder of this kind of archive (one state file per folder, not per version).
  std::string DestDir;
  // The version being installed, also the name of the extraction folder. It must be a plain name: an empty
  // version, or one with "/", "\" or "..", is refused before any request.
  std::string Version;
  // ".tar.gz" or ".zip"; descriptive only: extraction goes by ExtractOptions::Formats and the archive's name.
  std::string ArchiveExt;
  // The steps to run, in order; always download, verify, extract.
  std::vector<Step> Steps = {Step::Download, Step::Verify, Step::Extract};
  // Before running, discard the cached archive, the extraction folder and the step record, after printing
  // "Force download enabled, cleaning cached %s artifacts...\n" (the iOS SDK's --force-download).
  bool Force = false;
  // What happens to the archive after extraction.
  ArchiveAfterExtract AfterExtract = ArchiveAfterExtract::Keep;
  // How the archive is extracted: accepted formats, cleaning of the destination, error texts (extract.hpp).
  ExtractOptions Extraction;

  // Runs the steps not yet done, printing "Starting %s installation...\n" first. Returns the first step's failure
  // unchanged (state load failures as "[%s] load state: %w"), or the failure of the final state save. Holds the
  // cache's lock while it runs.
  base::Status Run() const;
};

}  // namespace velto::sdk_download
