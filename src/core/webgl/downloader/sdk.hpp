// The WebGL SDK's download through the download pipeline (core/sdk_download): its cache and release URLs.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/sdk_download/downloader.hpp"

namespace velto::webgl::downloader {

using sdk_download::Downloader;

// The base URL of a WebGL SDK version: the debug base (settings::WebGLDebugUrl) for versions ending in "-dev",
// else the release base (settings::DefaultSdkReleaseUrl).
std::string BaseUrl(const std::string& version);

// The "WebGL SDK" downloader of a version: <base>/velto-sdk-webgl/<version>/velto-sdk-webgl_<version>.zip and the
// SHA256SUMS beside it, cached in <velto home>/sdk/webgl and extracted into <velto home>/sdk/webgl/<version>
// (zip only, cleaned first, failures wrapped); the archive is deleted once extracted.
base::Result<Downloader> NewSdkDownloader(const std::string& version);

}  // namespace velto::webgl::downloader
