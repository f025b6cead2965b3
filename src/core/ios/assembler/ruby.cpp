/*
 * Describes the download of the private Ruby runtime for the host. RubyArchiveName maps uname's
 * system and machine names to an archive name, and NewRubyDownloader builds a Downloader whose
 * archive and SHA256SUMS URLs sit under <release>/ruby/<version> and whose destination is <velto
 * dir>/ruby.
 */
#include "core/ios/assembler/ruby.hpp"

#include <sys/utsname.h>

#include <cerrno>

#include "base/file.hpp"
#include "core/config/config.hpp"

namespace velto::ios::assembler {

base::Result<std::string> RubyArchiveName(const std::string& system, const std::string& machine) {
  std::string os, arch;
  if (system == "Darwin") os = "darwin";
  if (system == "Linux") os = "linux";
  // Both spellings of each architecture are accepted. For example, ("Linux", "aarch64") gives
  // "ruby_<version>_linux_arm64.tar.gz", while a system such as "FreeBSD" fails.
  if (machine == "x86_64" || machine == "amd64") arch = "amd64";
  if (machine == "arm64" || machine == "aarch64") arch = "arm64";
  if (os.empty() || arch.empty())
    return base::fail(base::errorf(
        "no Ruby runtime for %s/%s: the Ruby archives exist for macOS and Linux on x86-64 and arm64", system, machine));
  return base::sprintf("ruby_%s_%s_%s.tar.gz", kRubyVersion, os, arch);
}

base::Result<sdk_download::Downloader> NewRubyDownloader(const std::string& releaseUrl) {
  struct utsname host {};
  if (::uname(&host) != 0) return base::fail(base::sysError("uname", "", errno));
  auto archive = RubyArchiveName(host.sysname, host.machine);
  if (!archive) return base::fail(archive.error());
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  const std::string release = releaseUrl + "/ruby/" + kRubyVersion;
  sdk_download::Downloader d;
  d.Name = "Ruby";
  d.SdkUrl = release + "/" + *archive;
  d.ChecksumUrl = release + "/SHA256SUMS";
  d.DestDir = base::joinPath(*home, "ruby");
  d.Version = kRubyVersion;
  d.ArchiveExt = ".tar.gz";
  return d;
}

}  // namespace velto::ios::assembler
