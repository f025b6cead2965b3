// The Windows build data: distros fetched into <data dir>/windows.
#pragma once

#include "core/provider/plain_provider.hpp"

namespace velto::windows::provider {

// The record of <distro>/distro.json.
using Distro = ::velto::provider::PlainDistro;
// Fills and reads the Windows platform data directory.
using DataProvider = ::velto::provider::PlainDataProvider;

// Makes the provider over <dataDir>/windows, working with the processor's client, and announces the data
// directory on standard output.
base::Result<DataProvider> NewDataProvider(const std::string& dataDir, const config::Config& cfg,
                                           const http::HttpClient& client);

}  // namespace velto::windows::provider
