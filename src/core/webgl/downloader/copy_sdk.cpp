/*
 * Maps a distro's domains to SDK script file names and copies those scripts, then the base script,
 * from the extracted SDK version folder in the Velto home into veltosdk in the working folder.
 * ScriptOf is the single lookup. For gravity_engine it searches the Gravity Engine table by the
 * distro's name. For every other domain it searches DomainFileMap by the domain itself.
 * CopyDomainFiles checks the source folder before it creates the destination, so a missing SDK
 * version fails without leaving an empty veltosdk behind.
 */
#include "core/webgl/downloader/copy_sdk.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/file.hpp"
#include "core/config/config.hpp"
#include "core/sdk_download/file_util.hpp"
#include "core/utils/file_util.hpp"

namespace velto::webgl::downloader {
namespace {

// A relative path, so the destination resolves against the process's working directory at copy
// time.
constexpr const char* kDestination = "veltosdk";

}  // namespace

const std::map<std::string, std::string>& DomainFileMap() {
  static const std::map<std::string, std::string> files = {
      {"minigame_weixin", "veltosdk.weixin.js"}, {"minigame_douyin", "veltosdk.douyin.js"},
      {"sentry", "veltosdk.sentry.js"},          {"solar_engine", "veltosdk.se.mg.wx.js"},
      {"tg_minigame", "veltosdk.tg.mg.js"},
  };
  return files;
}

const std::map<std::string, std::string>& GravityEngineDistroFileMap() {
  static const std::map<std::string, std::string> files = {
      {"minigame_weixin", "veltosdk.ge.mg.wx.js"},
      {"minigame_douyin", "veltosdk.ge.mg.dy.js"},
  };
  return files;
}

std::optional<std::string> ScriptOf(const std::string& domain, const std::string& distro) {
  // Example: domain "gravity_engine" with distro "minigame_douyin" uses the Gravity Engine table
  // and finds "veltosdk.ge.mg.dy.js". Domain "sentry" ignores the distro and finds
  // "veltosdk.sentry.js".
  const auto& table = domain == "gravity_engine" ? GravityEngineDistroFileMap() : DomainFileMap();
  auto it = table.find(domain == "gravity_engine" ? distro : domain);
  // An unknown domain gives no script rather than an error, and so does gravity_engine for a
  // distro its table lacks.
  if (it == table.end()) return std::nullopt;
  return it->second;
}

base::Status CopyDomainFiles(const std::string& version, const std::string& distro,
                             const std::vector<std::string>& domains) {
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  const std::string source = base::joinPath(*home, "sdk/webgl/" + version);
  struct stat st {};
  // When stat fails, errno is wrapped into the message. A path that exists but is not a folder is
  // rejected separately below.
  if (::stat(source.c_str(), &st) != 0)
    return base::fail(
        base::errorf("source directory not found: %s, error: %w", source, base::sysError("stat", source, errno)));
  if (!S_ISDIR(st.st_mode)) return base::fail(base::errorf("source path is not a directory: %s", source));
  if (auto s = base::makeDirs(kDestination, utils::kDirMode); !s)
    return base::fail(base::errorf("failed to create destination directory: %w", s.error()));

  auto copy = [&](const std::string& script) {
    return sdk_download::copyFile(base::joinPath(source, script), base::joinPath(kDestination, script),
                                  utils::kFileMode);
  };
  for (const auto& domain : domains) {
    auto script = ScriptOf(domain, distro);
    // Domains without a script are skipped silently. The first failed copy ends the loop, leaving
    // earlier copies in place and the base script not copied.
    if (!script) continue;
    if (auto s = copy(*script); !s)
      return base::fail(base::errorf("failed to copy file for domain %s: %w", domain, s.error()));
    std::printf("Copied %s for domain %s\n", script->c_str(), domain.c_str());
  }
  // Copied only after every domain script succeeded.
  if (auto s = copy(kBaseScript); !s)
    return base::fail(base::errorf("failed to copy base SDK file %s: %w", kBaseScript, s.error()));
  std::printf("Copied %s\n", kBaseScript);
  return {};
}

}  // namespace velto::webgl::downloader
