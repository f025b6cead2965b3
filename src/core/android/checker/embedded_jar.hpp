// The Java tools carried inside the program ("Apktool.jar", "Apksigner.jar") and their materialisation: each use
// writes the jar into a file of its own in the temporary folder, runs it as `java -jar <file> ...`, and removes it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::android::checker {

// Names of the embedded tools.
inline constexpr std::string_view kApktoolJar = "Apktool.jar";
inline constexpr std::string_view kApksignerJar = "Apksigner.jar";

// An embedded jar: its name and its bytes, which live as long as the program.
struct EmbeddedJar {
  std::string_view Name;
  std::span<const unsigned char> Bytes;
};

// The embedded jar of that name. When the program was built without it the error (kind NotExist) says that the
// program was built without its Java tools.
base::Result<EmbeddedJar> OpenEmbeddedJar(std::string_view name);
// True when the program carries the jar of that name.
bool HasEmbeddedJar(std::string_view name);
// The names of the jars the program carries, in build order; empty for a build without its Java tools.
std::vector<std::string_view> EmbeddedJarNames();

// A jar written to a file of its own; the file is removed when the object goes away (or by Remove()).
class TempJar {
 public:
  explicit TempJar(std::string path) : path_(std::move(path)) {}
  TempJar(TempJar&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempJar& operator=(TempJar&& other) noexcept;
  TempJar(const TempJar&) = delete;
  TempJar& operator=(const TempJar&) = delete;
  ~TempJar();

  // The file's path; empty after Remove() or a move.
  const std::string& path() const { return path_; }
  // The command line of one run of the tool: "java", "-jar", the file's path, then `args`.
  std::vector<std::string> JavaCommand(const std::vector<std::string>& args) const;
  // Removes the file now; a file that is gone already is no error.
  base::Status Remove();

 private:
  std::string path_;
};

// Writes the embedded jar `name` into a new file in $TMPDIR ("/tmp" when that is empty), named after the jar with
// a random part ("Apktool-Xq3Zr1.jar"), with mode 0755. Errors: "failed to open embedded <name>: %v",
// "failed to create temp jar file: %v", "failed to write temp jar file: %v", "failed to set jar permissions: %v";
// no file is left behind after an error.
base::Result<TempJar> MaterializeJar(std::string_view name);
// The same for jar bytes at hand.
base::Result<TempJar> MaterializeJar(const EmbeddedJar& jar);

}  // namespace velto::android::checker
