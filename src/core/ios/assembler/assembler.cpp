/*
 * Runs the iOS assembly as an ordered pipeline. Run checks the release URL and the editor setting,
 * then locates the project before anything is downloaded. Under cache locks it fetches the Ruby
 * runtime (only when the editor is not native) and the SDK, and copies the SDK into the project.
 * It finishes with either the native setup or runSetupScript. sortedNames gives every folder walk
 * in this file a byte-ordered, repeatable sequence, which fixes both the copy order and which
 * .xcodeproj is chosen.
 */
#include "core/ios/assembler/assembler.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/file.hpp"
#include "base/process.hpp"
#include "core/config/config.hpp"
#include "core/ios/assembler/ruby.hpp"
#include "core/ios/assembler/script.hpp"
#include "core/ios/assembler/sdk.hpp"
#include "core/ios/assembler/xcode_setup.hpp"
#include "core/sdk_download/cache_lock.hpp"
#include "core/sdk_download/file_util.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"

namespace velto::ios::assembler {
namespace {

namespace fs = std::filesystem;

// The names in a folder, in byte order.
base::Result<std::vector<std::string>> sortedNames(const std::string& dir) {
  // An error while opening or stepping through the folder ends the loop; the partial list is then
  // discarded and the error is reported as an "open" failure.
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return base::fail(base::sysError("open", dir, ec.value()));
  // Byte order puts uppercase first, so "Zeta.xcodeproj" sorts before "app.xcodeproj".
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the private Ruby with `args` in `workDir`, on the tool's own streams.
base::Status runRuby(const std::string& ruby, std::vector<std::string> args, const std::string& workDir,
                     const std::map<std::string, std::optional<std::string>>& env) {
  base::ProcessSpec launch;
  launch.argv = {ruby};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.workDir = workDir;
  launch.env = env;
  // Buffered progress lines are flushed first so they appear before the child's output on the
  // shared stream.
  std::fflush(stdout);
  auto run = base::runProcess(launch);
  if (!run) return base::fail(run.error());
  // A nonzero exit or a signal becomes an error that describes how the process ended.
  if (!run->ok()) return base::fail(base::describeExit(*run));
  return {};
}

}  // namespace

Assembler NewAssembler(std::string sdkReleaseUrl, std::string sdkVersion, std::vector<std::string> domains,
                       std::map<std::string, std::string> parameters, std::string xcodeProject, std::string gameId,
                       std::string iconPath, bool forceDownload) {
  return Assembler{std::move(sdkReleaseUrl), std::move(sdkVersion), std::move(domains),  std::move(parameters),
                   std::move(xcodeProject),  std::move(gameId),     std::move(iconPath), forceDownload};
}

std::string GemfileText() {
  // The gem source is quoted with %q. The gems carry no versions, so bundle install resolves them.
  return base::sprintf("source %q\n\ngem \"xcodeproj\"\ngem \"plist\"\n", settings::RubyGemsSource());
}

base::Status copyDir(const std::string& source, const std::string& destination) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link is not treated as a folder and is handed to
  // copyFile.
  if (::lstat(source.c_str(), &st) != 0) return base::fail(base::sysError("lstat", source, errno));
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  if (!S_ISDIR(st.st_mode)) return sdk_download::copyFile(source, destination, st.st_mode & 07777);
  VELTO_TRY(base::makeDirs(destination, st.st_mode & 07777));
  auto names = sortedNames(source);
  if (!names) return base::fail(names.error());
  // The copy is depth-first in name order. On the first failure, entries already copied stay in
  // the destination.
  for (const auto& name : *names) VELTO_TRY(copyDir(base::joinPath(source, name), base::joinPath(destination, name)));
  return {};
}

base::Result<std::string> findXcodeProject(const std::string& dir) {
  auto names = sortedNames(dir);
  if (!names) return base::fail(base::errorf("failed to read directory %s: %w", dir, names.error()));
  for (const auto& name : *names) {
    const std::string path = base::joinPath(dir, name);
    // A name ending in ".xcodeproj" that is not a folder is skipped; with "App.xcodeproj" and
    // "Game.xcodeproj" both present, "App.xcodeproj" wins.
    if (!name.ends_with(".xcodeproj") || !base::isDirectory(path)) continue;
    // A relative `dir` is resolved against the working folder. Run always passes an absolute one.
    if (path.starts_with('/')) return base::cleanPath(path);
    auto cwd = base::workingDirectory();
    if (!cwd) return base::fail(base::errorf("failed to obtain absolute path: %w", cwd.error()));
    return base::cleanPath(base::joinPath(*cwd, path));
  }
  return base::fail(base::errorf("the .xcodeproj file was not found in %s", dir));
}

base::Result<std::string> absoluteProjectDir(const std::string& xcodeProject) {
  if (xcodeProject.starts_with('/')) return base::cleanPath(xcodeProject);
  auto cwd = base::workingDirectory();
  if (!cwd) return base::fail(base::errorf("failed to obtain absolute path: %w", cwd.error()));
  // An empty project path gives the working folder itself; otherwise the joined path is cleaned,
  // so "ios/../game" becomes "<cwd>/game".
  return xcodeProject.empty() ? *cwd : base::cleanPath(base::joinPath(*cwd, xcodeProject));
}

base::Result<std::string> Assembler::projectDir() const { return absoluteProjectDir(XcodeProject); }

base::Status Assembler::copySDKToVeltoSDK() const {
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  auto project = projectDir();
  if (!project) return base::fail(project.error());
  // The SDK is read from <velto dir>/sdk/ios/<SdkVersion>.
  const std::string source = base::joinPath(*home, "sdk/ios/" + SdkVersion);
  const std::string destination = base::joinPath(*project, "VeltoSDK");
  // An existing VeltoSDK folder is kept, and copyDir overwrites files with the same names.
  if (auto s = base::makeDirs(destination, utils::kDirMode); !s)
    return base::fail(base::errorf("failed to create VeltoSDK directory: %v", s.error()));
  if (auto s = copyDir(base::joinPath(source, kMainFramework), base::joinPath(destination, kMainFramework)); !s)
    return base::fail(base::errorf("failed to copy directory %s: %v", kMainFramework, s.error()));
  for (const auto& domain : Domains) {
    auto entry = domainsXCFrameworksMap().find(domain);
    // A domain without a framework mapping is skipped silently; only mapped domains whose entry is
    // missing stop the copy.
    if (entry == domainsXCFrameworksMap().end()) continue;
    const std::string path = base::joinPath(source, entry->second);
    struct stat st {};
    // The app would build without a framework that its VeltoSDK.json names: a missing entry stops the setup.
    if (::lstat(path.c_str(), &st) != 0)
      return base::fail(base::errorf("the SDK %s has no %s for the domain %s: %w", SdkVersion, entry->second, domain,
                                     base::sysError("lstat", path, errno)));
    // Used only to label the error message.
    const char* what = S_ISDIR(st.st_mode) ? "directory" : "file";
    if (auto s = copyDir(path, base::joinPath(destination, entry->second)); !s)
      return base::fail(base::errorf("failed to copy %s %s: %v", what, entry->second, s.error()));
  }
  return copyDouyinSubModule(source, destination);
}

base::Status Assembler::copyDouyinSubModule(const std::string& sdkDir, const std::string& veltoSDKDir) const {
  // For example, domains containing "douyin" with an allowlist of "app_store,huawei" and the
  // folder present copy it; an allowlist of "huawei" alone skips it without error.
  if (std::find(Domains.begin(), Domains.end(), "douyin") == Domains.end()) return {};
  auto allowlist = Parameters.find("douyin_ug_distro_allowlist");
  if (allowlist == Parameters.end() || allowlist->second.find("app_store") == std::string::npos) return {};
  const std::string source = base::joinPath(sdkDir, kDouyinUGFolder);
  if (!base::isDirectory(source)) return {};
  if (auto s = copyDir(source, base::joinPath(veltoSDKDir, kDouyinUGFolder)); !s)
    return base::fail(base::errorf("failed to copy VeltoSDKDouyinUG folder: %v", s.error()));
  return {};
}

base::Status Assembler::Run() const {
  std::printf("Starting assembler...\n");
  // Checked first, so a missing URL fails before the project is looked for.
  if (SdkReleaseUrl.empty())
    return base::fail(
        base::errorf("the sdk release url not be empty, set it with: velto configure --sdk-release-url <value>"));
  auto editor = settings::XcodeEditor();
  if (!editor) return base::fail(editor.error());
  // Any editor value other than "native" takes the Ruby path.
  const bool native = *editor == "native";
  // The project is looked for before anything is downloaded or copied into it.
  auto project = projectDir();
  if (!project) return base::fail(project.error());
  auto projectPath = findXcodeProject(*project);
  if (!projectPath) return base::fail(projectPath.error());

  // The Ruby cache stays locked until the script has run on it; the SDK cache until the SDK is copied out.
  std::optional<sdk_download::CacheLock> rubyLock;
  if (!native) {
    auto ruby = NewRubyDownloader(SdkReleaseUrl);
    if (!ruby) return base::fail(base::errorf("create ruby downloader failed: %w", ruby.error()));
    auto lock = sdk_download::CacheLock::Acquire(ruby->DestDir);
    if (!lock) return base::fail(base::errorf("download ruby failed: %w", lock.error()));
    // The lock is moved into an optional declared outside the if, so it is not released when the
    // block ends and lasts until Run returns.
    rubyLock.emplace(std::move(*lock));
    if (auto s = ruby->Run(); !s) return base::fail(base::errorf("download ruby failed: %w", s.error()));
  }

  auto sdk = NewSdkDownloader(SdkReleaseUrl, SdkVersion, ForceDownload);
  if (!sdk) return base::fail(base::errorf("sdk download failed: %v", sdk.error()));
  {
    auto sdkLock = sdk_download::CacheLock::Acquire(sdk->DestDir);
    if (!sdkLock) return base::fail(base::errorf("sdk download failed: %v", sdkLock.error()));
    if (auto s = sdk->Run(); !s) return base::fail(base::errorf("sdk download failed: %v", s.error()));
    if (auto s = copySDKToVeltoSDK(); !s) return base::fail(base::errorf("copy SDK to VeltoSDK failed: %w", s.error()));
  }

  // The setup receives the absolute project folder and the .xcodeproj path found before the
  // downloads.
  const XcodeSetupData data{*project, *projectPath, Domains, Parameters, GameId, IconPath};
  if (native) {
    std::fflush(stdout);
    if (auto s = SetupXcodeProject(data); !s)
      return base::fail(base::errorf("set up the Xcode project failed: %w", s.error()));
    std::printf("All executed successfully\n");
    return {};
  }
  return runSetupScript(data);
}

base::Status Assembler::runSetupScript(const XcodeSetupData& data) const {
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  // The private Ruby is expected under <velto dir>/ruby/<kRubyVersion>/bin, below the Ruby
  // downloader's destination folder.
  const std::string binDir = base::joinPath(*home, std::string("ruby/") + kRubyVersion + "/bin");
  const std::string rubyPath = base::joinPath(binDir, "ruby");
  const std::string gems = base::joinPath(*home, "gems");
  if (!base::pathExists(rubyPath))
    return base::fail(base::errorf("ruby is not installed and is missing: %s", rubyPath));
  const char* inheritedPath = std::getenv("PATH");
  // The private bin folder is put first on PATH; if PATH is unset the value ends in "<bin>:".
  // GEM_HOME, GEM_PATH and BUNDLE_PATH all point at the same fixed <velto dir>/gems folder.
  const std::map<std::string, std::optional<std::string>> env = {
      {"PATH", base::sprintf("%s:%s", binDir, inheritedPath ? inheritedPath : "")},
      {"GEM_HOME", gems},
      {"GEM_PATH", gems},
      {"BUNDLE_PATH", gems},
  };

  auto work = utils::TempDir::Create();
  if (!work) return base::fail(work.error());
  if (auto s = utils::WriteFile(base::joinPath(work->path(), "Gemfile"), GemfileText(), utils::kFileMode); !s)
    return base::fail(base::errorf("failed to write to Gemfile: %w", s.error()));
  if (auto s = renderRubyScript(base::joinPath(work->path(), "setup.rb"), data); !s)
    return base::fail(base::errorf("failed to render setup.rb: %w", s.error()));

  const std::string bundle = base::joinPath(binDir, "bundle");
  std::printf("Installing Ruby dependencies...\n");
  // The bundle script is launched through the private Ruby itself, inside the temporary folder, so
  // that bundle finds the Gemfile written there.
  if (auto s = runRuby(rubyPath, {bundle, "install"}, work->path(), env); !s)
    return base::fail(base::errorf("bundle install failed: %w", s.error()));
  std::printf("Execute setup.rb...\n");
  // This must follow the install, because setup.rb needs the gems that bundle installed;
  // "./setup.rb" is resolved inside the temporary folder.
  if (auto s = runRuby(rubyPath, {bundle, "exec", "./setup.rb"}, work->path(), env); !s)
    return base::fail(base::errorf("execute setup.rb failed: %w", s.error()));
  std::printf("All executed successfully\n");
  return {};
}

}  // namespace velto::ios::assembler
