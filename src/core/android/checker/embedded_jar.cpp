#include "core/android/checker/embedded_jar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.hpp"

// Defined by the source that cmake/embedded_jars.cmake generates: the i-th embedded jar, false past the last.
extern "C" bool velto_embedded_jar(std::size_t i, const char** name, const unsigned char** data, std::size_t* size);

namespace velto::android::checker {
namespace {

std::vector<EmbeddedJar> embeddedJars() {
  std::vector<EmbeddedJar> jars;
  const char* name = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  for (std::size_t i = 0; velto_embedded_jar(i, &name, &data, &size); ++i) jars.push_back({name, {data, size}});
  return jars;
}

// The Debian package whose jars make up an embedded tool, for the hint of the "built without" error.
std::string_view debianPackage(std::string_view name) {
  if (name == kApktoolJar) return "apktool";
  if (name == kApksignerJar) return "apksigner";
  return {};
}

std::string tempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Writes all of `bytes` to `fd`, going on after short writes and interruptions; false with errno set on failure.
bool writeAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

base::Result<EmbeddedJar> OpenEmbeddedJar(std::string_view name) {
  for (const auto& jar : embeddedJars())
    if (jar.Name == name) return jar;
  std::string message = base::sprintf("velto was built without its Java tools (%s is not built in", name);
  if (auto package = debianPackage(name); !package.empty())
    message += base::sprintf("; build velto where the Debian package %s and python3 are installed", package);
  return base::fail(base::Error(message + ")", base::ErrorKind::NotExist));
}

bool HasEmbeddedJar(std::string_view name) { return OpenEmbeddedJar(name).has_value(); }

std::vector<std::string_view> EmbeddedJarNames() {
  std::vector<std::string_view> names;
  for (const auto& jar : embeddedJars()) names.push_back(jar.Name);
  return names;
}

TempJar& TempJar::operator=(TempJar&& other) noexcept {
  if (this != &other) {
    (void)Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempJar::~TempJar() { (void)Remove(); }

std::vector<std::string> TempJar::JavaCommand(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"java", "-jar", path_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

base::Status TempJar::Remove() {
  if (path_.empty()) return {};
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return base::fail(base::sysError("remove", path_, errno));
  path_.clear();
  return {};
}

base::Result<TempJar> MaterializeJar(std::string_view name) {
  auto jar = OpenEmbeddedJar(name);
  if (!jar) return base::fail(base::errorf("failed to open embedded %s: %v", name, jar.error()));
  return MaterializeJar(*jar);
}

base::Result<TempJar> MaterializeJar(const EmbeddedJar& jar) {
  // A file of this run's own: two runs at the same time never write or remove each other's jar.
  std::string_view stem = jar.Name, extension;
  if (stem.ends_with(".jar")) {
    extension = stem.substr(stem.size() - 4);
    stem.remove_suffix(4);
  }
  const std::string pattern = base::joinPath(tempFolder(), std::string(stem) + "-XXXXXX" + std::string(extension));
  std::string path = pattern;
  int fd = ::mkostemps(path.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd < 0)
    return base::fail(base::errorf("failed to create temp jar file: %v", base::sysError("open", pattern, errno)));
  TempJar file(path);  // removes the file again on every failure below

  if (!writeAll(fd, jar.Bytes)) {
    int err = errno;
    ::close(fd);
    return base::fail(base::errorf("failed to write temp jar file: %v", base::sysError("write", path, err)));
  }
  if (::fchmod(fd, 0755) != 0) {
    int err = errno;
    ::close(fd);
    return base::fail(base::errorf("failed to set jar permissions: %v", base::sysError("chmod", path, err)));
  }
  if (::close(fd) != 0)
    return base::fail(base::errorf("failed to write temp jar file: %v", base::sysError("close", path, errno)));
  return file;
}

}  // namespace velto::android::checker
