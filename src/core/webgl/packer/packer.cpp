/*
 * Produces the WebGL mini-game setup in the working folder. NewVeltoSDKConfig passes the domains
 * through sdk_config::WithoutSdkAndGame and filters Gravity Engine parameters by distro.
 * DistroPacker::Run then writes VeltoSDK.json, whose packConfig also patches game.js, and after
 * that veltosdk.import.js. The import list reuses downloader::ScriptOf, so it names the same
 * scripts that CopyDomainFiles copies. Each writer creates veltosdk when missing and returns an
 * absolute path built from the working directory.
 */
#include "core/webgl/packer/packer.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/file.hpp"
#include "core/sdk_config.hpp"
#include "core/utils/file_util.hpp"
#include "core/webgl/downloader/copy_sdk.hpp"

namespace velto::webgl::packer {
namespace {

constexpr const char* kFolder = "veltosdk";
constexpr mode_t kFolderMode = 0777;  // less the file-creation mask

// Both writers call this, so either can run without the other having created the folder first.
base::Status makeFolder() {
  if (auto s = base::makeDirs(kFolder, kFolderMode); !s)
    return base::fail(base::errorf("failed to create veltosdk directory: %v", s.error()));
  return {};
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& gravityEngineDistroParams() {
  static const std::map<std::string, std::vector<std::string>> params = {
      {"minigame_weixin",
       {"gravity_engine_minigame_weixin_access_token", "gravity_engine_minigame_weixin_enabled",
        "gravity_engine_minigame_weixin_tg_enabled", "gravity_engine_minigame_weixin_tg_user_action_set_id",
        "gravity_engine_minigame_weixin_tg_secret_key", "gravity_engine_minigame_weixin_tg_silent_period"}},
      {"minigame_douyin", {"gravity_engine_minigame_douyin_access_token", "gravity_engine_minigame_douyin_enabled"}},
  };
  return params;
}

VeltoSDKConfig NewVeltoSDKConfig(const PackRequest& request) {
  VeltoSDKConfig config{request.DistroName, sdk_config::WithoutSdkAndGame(request.Domains), request.Parameters};
  // Without gravity_engine among the domains, no parameter is filtered, and gravity_engine_ keys
  // stay as they are.
  if (std::find(config.Domains.begin(), config.Domains.end(), "gravity_engine") == config.Domains.end()) return config;
  const auto& table = gravityEngineDistroParams();
  auto allowed = table.find(request.DistroName);
  // Example: distro "minigame_douyin" keeps "gravity_engine_minigame_douyin_enabled" but drops
  // "gravity_engine_minigame_weixin_access_token". For a distro missing from the table, every
  // gravity_engine_ key is dropped. Keys with other prefixes always stay.
  std::erase_if(config.Parameters, [&](const auto& parameter) {
    const std::string& key = parameter.first;
    if (!key.starts_with("gravity_engine_")) return false;
    return allowed == table.end() ||
           std::find(allowed->second.begin(), allowed->second.end(), key) == allowed->second.end();
  });
  return config;
}

DistroPacker NewDistroPacker(const PackRequest& request) {
  return DistroPacker(request.DistroName, NewVeltoSDKConfig(request));
}

base::Status Pack(const PackRequest& request) { return NewDistroPacker(request).Run(); }

base::Status DistroPacker::Run() const {
  auto config = packConfig();
  if (!config) return base::fail(config.error());
  // Runs only after packConfig, and with it the game.js update, succeeded. A failure here leaves
  // the new VeltoSDK.json already written.
  auto import = PackImport();
  if (!import) return base::fail(import.error());
  std::printf("finished setup for %s, json path=%s, import.js path=%s\n", Distro.c_str(), config->c_str(),
              import->c_str());
  return {};
}

base::Result<std::string> DistroPacker::packConfig() const {
  std::string text = sdk_config::EncodeVeltoSDKJson(Config);
  VELTO_TRY(makeFolder());
  const std::string path = base::joinPath(kFolder, "VeltoSDK.json");
  // Replace overwrites a file left by an earlier distro's setup.
  VELTO_TRY(base::rewriteFile(path, text, utils::kFileMode, base::ExistingMode::Replace));
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(cwd.error());
  // Runs after the JSON is written, so a game.js failure reports an error although VeltoSDK.json
  // is already in place.
  VELTO_TRY(UpdateGameJS());
  return base::joinPath(*cwd, path);
}

base::Result<std::string> DistroPacker::PackImport() const {
  std::string lines;
  for (const auto& domain : Config.Domains) {
    auto script = downloader::ScriptOf(domain, Distro);
    if (!script) continue;
    // Strips ".js" to get the module path. Example: "veltosdk.ge.mg.wx.js" becomes
    // require('./veltosdk.ge.mg.wx');, resolved relative to veltosdk where the import file lives.
    std::string module = script->ends_with(".js") ? script->substr(0, script->size() - 3) : *script;
    lines += base::sprintf("require('./%s');\n", module);
  }
  VELTO_TRY(makeFolder());
  const std::string path = base::joinPath(kFolder, "veltosdk.import.js");
  // Written even when lines is empty.
  if (auto s = base::rewriteFile(path, lines, utils::kFileMode, base::ExistingMode::Replace); !s)
    return base::fail(base::errorf("failed to write file: %w", s.error()));
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(base::errorf("failed to get absolute path: %w", cwd.error()));
  return base::joinPath(*cwd, path);
}

base::Status DistroPacker::UpdateGameJS() const {
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(base::errorf("failed to get current working directory: %v", cwd.error()));
  const std::string path = base::joinPath(*cwd, "game.js");
  struct stat st {};
  // Only ENOENT counts as absent. Any other stat failure falls through to readFile, which then
  // reports the error.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    std::printf("game.js not found in current directory: %s\n", cwd->c_str());
    return {};
  }
  auto content = base::readFile(path);
  if (!content) return base::fail(base::errorf("failed to read game.js file: %v", content.error()));
  // A substring search, so the injection anywhere in the file counts as present and is never added
  // twice.
  if (content->find(kGameJsInjection) != std::string::npos) {
    std::printf("game.js already contains the required injection: %s\n", path.c_str());
    return {};
  }
  // A linked game.js is changed where it lives, not replaced by a file; it keeps its mode.
  char* real = ::realpath(path.c_str(), nullptr);
  // realpath allocates its result when given nullptr, hence the free. When it fails, the joined
  // path is used unchanged.
  std::string target = real ? real : path;
  ::free(real);
  // The injection and a line break are prepended, and the original content follows unchanged.
  if (auto s = base::rewriteFile(target, std::string(kGameJsInjection) + "\n" + *content, utils::kFileMode,
                                 base::ExistingMode::Keep);
      !s)
    return base::fail(base::errorf("failed to write updated content to game.js: %v", s.error()));
  std::printf("Successfully updated game.js with the required injection.\n");
  return {};
}

}  // namespace velto::webgl::packer
