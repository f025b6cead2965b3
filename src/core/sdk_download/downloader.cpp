#include "core/sdk_download/downloader.hpp"

#include <unistd.h>

#include <cstdio>

#include "base/file.hpp"
#include "core/sdk_download/checksum.hpp"
#include "core/sdk_download/download_file.hpp"

namespace velto::sdk_download {
namespace {

// A version names a folder of the cache; anything that could name another place is refused.
bool isPlainName(const std::string& version) {
  return !version.empty() && version != "." && version.find('/') == std::string::npos &&
         version.find('\\') == std::string::npos && version.find("..") == std::string::npos &&
         version.find('\0') == std::string::npos;
}

// How a step failed, beyond its error: what the state and the cache must remember of it.
struct StepFailure {
  bool interrupted = false;       // a transfer broke off: the partial archive stays for the next run to continue
  bool checksumMismatch = false;  // the archive is bad: it goes, and the next run downloads it again
};

// Forgets steps recorded as done whose results are gone, so that they run again.
void forgetVanishedResults(StateJson& state, const std::string& archive, const std::string& extractDir) {
  if (state.IsDone(Step::Extract) && !base::isDirectory(extractDir)) state.Steps.erase(Step::Extract);
  if (!state.IsDone(Step::Extract) && state.IsDone(Step::Download) && !base::pathExists(archive)) {
    state.Steps.erase(Step::Download);
    state.Steps.erase(Step::Verify);
  }
}

}  // namespace

base::Status Downloader::Run() const {
  std::printf("Starting %s installation...\n", Name.c_str());
  if (!isPlainName(Version))
    return base::fail(base::errorf(
        "[%s] invalid version %q: a version must be a plain name, without \"/\", \"\\\" or \"..\"", Name, Version));
  auto lock = CacheLock::Acquire(DestDir);  // also creates DestDir
  if (!lock) return base::fail(lock.error());

  const std::string statePath = base::joinPath(DestDir, "state.json");
  auto state = LoadState(statePath, Version);
  if (!state) return base::fail(base::errorf("[%s] load state: %w", Name, state.error()));
  state->Version = Version;

  const std::string archiveName = SdkUrl.substr(SdkUrl.rfind('/') == std::string::npos ? 0 : SdkUrl.rfind('/') + 1);
  const std::string archive = base::joinPath(DestDir, archiveName);
  const std::string extractDir = base::joinPath(DestDir, Version);
  if (Force) {
    std::printf("Force download enabled, cleaning cached %s artifacts...\n", Name.c_str());
    ::unlink(archive.c_str());
    (void)base::removeAll(extractDir);
    state->Steps.clear();
    state->Status = PipelineStatus::Pending;
  }
  forgetVanishedResults(*state, archive, extractDir);

  for (Step step : Steps) {
    if (state->IsDone(step)) continue;
    state->MarkStepInProgress(step);
    (void)SaveState(statePath, *state);

    StepFailure failure;
    base::Status result;
    switch (step) {
      case Step::Download:
        result = downloadFile(SdkUrl, archive, settings::AnswerKind::SdkArchive, &failure.interrupted);
        break;
      case Step::Verify: result = verifyChecksum(DestDir, archiveName, ChecksumUrl, &failure.checksumMismatch); break;
      case Step::Extract:
        result = extract(archive, extractDir, Extraction);
        if (result && AfterExtract == ArchiveAfterExtract::Delete) {
          ::unlink(archive.c_str());
          std::printf("Deleted archive file: %s\n", archive.c_str());
        }
        break;
    }
    if (!result) {
      // A broken-off transfer stays "in_progress", as if the process had been stopped: the next run continues it.
      if (failure.interrupted) return result;
      if (failure.checksumMismatch) {
        ::unlink(archive.c_str());
        state->Steps.erase(Step::Download);
      }
      state->MarkStepFailed(step);
      (void)SaveState(statePath, *state);
      return result;
    }
    state->MarkStepDone(step);
    (void)SaveState(statePath, *state);
  }
  state->Status = PipelineStatus::Finished;
  return SaveState(statePath, *state);
}

}  // namespace velto::sdk_download
