// File and JSON helpers shared by the data providers and packers.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "core/settings.hpp"

namespace velto::utils {

// Permissions of what the program writes.
inline constexpr mode_t kDirMode = 0755;
inline constexpr mode_t kFileMode = 0644;
// For files that hold a secret (build key, keystore, passwords).
inline constexpr mode_t kSecretFileMode = 0600;
// For files that setup puts into a project and that hold a secret (signing script, keystore copy, repository
// credentials): owner and group, so that a build running as another user of the group (CI containers, shared build
// machines) can read them.
inline constexpr mode_t kProjectSecretFileMode = 0640;

// Writes a file atomically, creating its missing parent folders (0755).
base::Status WriteFile(const std::string& path, std::string_view data, mode_t mode = kFileMode);

// Downloads a URL into a file: the body goes to a temporary file in the target folder, renamed when complete.
// A status other than 2xx is the error "download %s failed: status %d" and leaves no file behind, as does an answer
// past the limits of its kind.
base::Status DownloadFile(const std::string& filePath, const std::string& url, settings::AnswerKind kind);

// Encodes a value as JSON with the given prefix and indent, no HTML escaping and no final line break.
std::string MarshalJSONIndent(const base::OrderedJson& value, std::string_view prefix, std::string_view indent);

// Reads and parses a JSON file; a read error is returned unchanged (it names the path).
base::Result<base::Json> LoadJSON(const std::string& filename);

// Copies a file in a stream, creating the destination's folder; the destination is replaced atomically and gets
// `mode` less the file-creation mask.
base::Status CopyFile(const std::string& sourceFile, const std::string& destinationFile, mode_t mode = kFileMode);

// Creates a fresh folder named "velto_" plus a random suffix in the temporary folder ($TMPDIR or /tmp).
base::Result<std::string> MkdirTempVelto();

// A temporary folder that is removed with all its content when this object goes away, or when the process is
// interrupted (Ctrl-C) meanwhile.
class TempDir {
 public:
  // Makes the folder with MkdirTempVelto.
  static base::Result<TempDir> Create();
  explicit TempDir(std::string path) : path_(std::move(path)), removeOnInterrupt_(path_) {}
  TempDir(TempDir&& other) noexcept
      : path_(std::move(other.path_)), removeOnInterrupt_(std::move(other.removeOnInterrupt_)) {
    other.path_.clear();
  }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  base::RemoveOnInterrupt removeOnInterrupt_;
};

}  // namespace velto::utils
