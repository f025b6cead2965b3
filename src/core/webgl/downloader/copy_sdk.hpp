// Copying the WebGL SDK's scripts for a distro from the download cache into the project's veltosdk folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::webgl::downloader {

// The SDK script of a domain.
const std::map<std::string, std::string>& DomainFileMap();
// The Gravity Engine script, which depends on the mini-game platform: looked up by the distro's name.
const std::map<std::string, std::string>& GravityEngineDistroFileMap();

// The script that belongs to a domain of a distro ("gravity_engine" by the distro's name), or none.
std::optional<std::string> ScriptOf(const std::string& domain, const std::string& distro);

// The SDK's base script, which every distro gets.
inline constexpr const char* kBaseScript = "veltosdk.js";

// Copies the scripts of the distro's domains, in order, and then the base script from the extracted SDK
// (<velto home>/sdk/webgl/<version>) into "veltosdk" of the working folder (created when missing), each with mode
// 0644 and replacing an earlier copy; prints "Copied %s for domain %s\n" and "Copied %s\n".
base::Status CopyDomainFiles(const std::string& version, const std::string& distro,
                             const std::vector<std::string>& domains);

}  // namespace velto::webgl::downloader
