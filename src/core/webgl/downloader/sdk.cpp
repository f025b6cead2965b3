/*
 * Builds the WebGL SDK downloader for one version. It picks the debug or release base URL by the
 * "-dev" suffix and derives the archive and checksum URLs under <base>/velto-sdk-webgl/<version>.
 * It also sets the cache, extraction and cleanup options for the shared download pipeline.
 */
#include "core/webgl/downloader/sdk.hpp"

#include "base/file.hpp"
#include "core/config/config.hpp"
#include "core/settings.hpp"

namespace velto::webgl::downloader {

std::string BaseUrl(const std::string& version) {
  return version.ends_with("-dev") ? settings::WebGLDebugUrl() : settings::DefaultSdkReleaseUrl();
}

base::Result<Downloader> NewSdkDownloader(const std::string& version) {
  auto home = config::GetVeltoDir();
  if (!home) return base::fail(home.error());
  // Example: "1.2.0" gives <release base>/velto-sdk-webgl/1.2.0/velto-sdk-webgl_1.2.0.zip and
  // …/1.2.0/SHA256SUMS.
  const std::string release = BaseUrl(version) + "/velto-sdk-webgl/" + version;
  Downloader d;
  d.Name = "WebGL SDK";
  d.SdkUrl = release + "/velto-sdk-webgl_" + version + ".zip";
  d.ChecksumUrl = release + "/SHA256SUMS";
  d.DestDir = base::joinPath(*home, "sdk/webgl");
  d.Version = version;
  d.ArchiveExt = ".zip";
  d.AfterExtract = sdk_download::ArchiveAfterExtract::Delete;
  d.Extraction = {
      .Formats = sdk_download::ArchiveFormats::ZipByExtension, .CleanDestination = true, .WrapErrors = true};
  return d;
}

}  // namespace velto::webgl::downloader
