/*
 * Shared provider steps for every platform. They check distro names before they become folder
 * names and fetch the listed distros and their parameters through a per-platform callback. They
 * also replace a platform's data folder through a staging folder and read distro.json files back.
 * replacePlatformData fills a fresh folder and swaps it in, per distro when names are given and
 * whole otherwise, undoing finished renames when one fails. Each encode and decode pair fixes one
 * record kind's key order.
 */
#include "core/provider/common.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/file.hpp"
#include "base/text.hpp"
#include "base/interrupt.hpp"
#include "core/utils/file_util.hpp"

namespace velto::provider {

using base::Status;

Status checkPathElement(const std::string& name, const std::string& what) {
  // The three-character string holds '/', '\\' and a NUL, which a plain literal would cut off.
  // "a/b", ".." and "" are refused; "app_store" passes.
  bool bad =
      name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
  if (bad) return base::fail(base::errorf("invalid %s %q: it must be a single plain name, not a path", what, name));
  return {};
}

Status clean(const std::string& platformDir, const std::vector<std::string>& distros) {
  // No names means the whole platform folder goes.
  if (distros.empty()) {
    if (auto s = base::removeAll(platformDir); !s)
      return base::fail(base::errorf("failed to delete directory %s, reason: %v", platformDir, s.error()));
    return {};
  }
  // Every name is checked before anything is deleted.
  for (const auto& d : distros) {
    VELTO_TRY(checkPathElement(d, "distro name"));
  }
  for (const auto& d : distros) {
    if (auto s = base::removeAll(base::joinPath(platformDir, d)); !s)
      return base::fail(base::errorf("failed to delete distro %s, reason: %v", d, s.error()));
  }
  return {};
}

namespace {

Status renameInto(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::fail(base::sysError("rename", to, errno));
  return {};
}

// Moves each entry of `fresh` into `platformDir`, the entry it replaces to `old`; on a failure the entries moved so
// far go back where they were.
Status swapEntries(const std::string& fresh, const std::string& platformDir, const std::string& old) {
  std::vector<std::string> names;
  std::error_code ec;
  // Every name is listed before any move, so the moves cannot disturb the listing.
  for (std::filesystem::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return base::fail(base::sysError("open", fresh, ec.value()));
  struct Moved {
    std::string name;
    bool replaced;
  };
  std::vector<Moved> moved;
  // Undoes in reverse order: each moved entry goes back to fresh, then the entry it replaced comes
  // back from old.
  auto undo = [&] {
    for (auto m = moved.rbegin(); m != moved.rend(); ++m) {
      (void)::rename(base::joinPath(platformDir, m->name).c_str(), base::joinPath(fresh, m->name).c_str());
      if (m->replaced)
        (void)::rename(base::joinPath(old, m->name).c_str(), base::joinPath(platformDir, m->name).c_str());
    }
  };
  // Interrupts are deferred from here until the function returns, across every rename.
  base::DeferInterrupts deferred;
  for (const auto& name : names) {
    std::string target = base::joinPath(platformDir, name);
    bool replaced = base::pathExists(target);
    if (replaced) {
      if (auto s = renameInto(target, base::joinPath(old, name)); !s) {
        undo();
        return s;
      }
    }
    if (auto s = renameInto(base::joinPath(fresh, name), target); !s) {
      // The entry that failed to move in is not yet in moved, so its replaced entry is put back
      // here first.
      if (replaced) (void)::rename(base::joinPath(old, name).c_str(), target.c_str());
      undo();
      return s;
    }
    moved.push_back({name, replaced});
  }
  return {};
}

}  // namespace

Status replacePlatformData(const std::string& platformDir, const std::vector<std::string>& distros,
                           const std::function<Status(const std::string& stagingDir)>& fill) {
  // A sibling of platformDir, so the renames stay on one file system: /d/ios gives
  // /d/.ios.velto-init- plus six characters that mkdtemp fills in place.
  std::string pattern =
      base::joinPath(base::parentDir(platformDir), "." + base::baseName(platformDir) + ".velto-init-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return base::fail(base::sysError("mkdirtemp", pattern, errno));
  // Removed on every path (and on Ctrl-C): after a swap it holds only the replaced data.
  utils::TempDir staging(pattern);
  std::string fresh = base::joinPath(staging.path(), "new");
  std::string old = base::joinPath(staging.path(), "old");
  VELTO_TRY(fill(fresh));
  // Made even when fill wrote nothing, so the swap always has a folder to read.
  VELTO_TRY(base::makeDirs(fresh, utils::kDirMode));
  // With names, only their entries are swapped and other distros stay; with none, the whole folder
  // is replaced.
  if (!distros.empty()) {
    VELTO_TRY(base::makeDirs(platformDir, utils::kDirMode));
    VELTO_TRY(base::makeDirs(old, utils::kDirMode));
    if (auto s = swapEntries(fresh, platformDir, old); !s)
      return base::fail(base::errorf("failed to replace the data in %s, reason: %v", platformDir, s.error()));
    return {};
  }
  base::DeferInterrupts deferred;
  bool replaced = base::pathExists(platformDir);
  if (replaced) {
    if (auto s = renameInto(platformDir, old); !s)
      return base::fail(base::errorf("failed to replace the data in %s, reason: %v", platformDir, s.error()));
  }
  if (auto s = renameInto(fresh, platformDir); !s) {
    // When the new folder cannot be moved in, the old one goes back, so the platform keeps its
    // previous data.
    if (replaced) (void)::rename(old.c_str(), platformDir.c_str());
    return base::fail(base::errorf("failed to replace the data in %s, reason: %v", platformDir, s.error()));
  }
  return {};
}

Parameters filterNVSProviderParameters(const Parameters& parameters) {
  auto provider = parameters.find("ostrel_account_nvs_provider");
  // Without a provider key the parameters pass unchanged.
  if (provider == parameters.end()) return parameters;
  const std::string prefix = "ostrel_account_nvs_app_id";
  const std::string chosen = prefix + "_" + provider->second;
  Parameters out;
  for (const auto& [key, value] : parameters) {
    // Every key beginning with the prefix is dropped, the bare key too. With provider x,
    // ostrel_account_nvs_app_id_x=1 and ostrel_account_nvs_app_id_y=2 leave only
    // ostrel_account_nvs_app_id=1. Nothing under the prefix is left when the _x key is absent.
    if (!key.starts_with(prefix)) out[key] = value;
  }
  if (auto it = parameters.find(chosen); it != parameters.end()) out[prefix] = it->second;
  return out;
}

std::string unknownDistroMessage(const std::vector<std::string>& names, std::vector<std::string> known,
                                 const std::string& knownLabel) {
  // Known names are sorted for the listing, and each unknown name is reported once, with a
  // suggestion only when closestMatch gives one. dv against app_store and dev, with no suggestion,
  // reads "unknown distro dv; the game's distros: app_store, dev", and an empty list shows "none".
  std::sort(known.begin(), known.end());
  std::vector<std::string> unknown;
  for (const auto& name : names) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string part = "unknown distro " + name;
    if (auto near = base::closestMatch(name, known)) part += " (did you mean " + *near + "?)";
    if (std::find(unknown.begin(), unknown.end(), part) == unknown.end()) unknown.push_back(std::move(part));
  }
  return base::join(unknown, ", ") + "; " + knownLabel + ": " + (known.empty() ? "none" : base::join(known, ", "));
}

Status createDistros(const http::HttpClient& client, const core::Platform& platform,
                     const std::vector<std::string>& distros, bool filterProviderParameters,
                     const CreateDistroFunc& createDistro) {
  auto listed = client.ListDistros(platform);
  if (!listed) return base::fail(listed.error());
  std::vector<std::string> names = distros;
  // No names means every listed distro, in the map's sorted order.
  if (names.empty()) {
    for (const auto& [name, _] : listed->Distros) names.push_back(name);
  }
  for (const auto& name : names) {
    auto it = listed->Distros.find(name);
    // The first unknown name stops the run with a message naming every unknown requested name;
    // distros before it have already been written.
    if (it == listed->Distros.end()) {
      std::vector<std::string> known;
      for (const auto& [listedName, _] : listed->Distros) known.push_back(listedName);
      return base::fail(unknownDistroMessage(names, std::move(known), "the game's distros"));
    }
    // Checked before the callback can use the name in a path.
    VELTO_TRY(checkPathElement(name, "distro name"));
    auto parameters = client.ListParameters(name);
    if (!parameters) return base::fail(parameters.error());
    Parameters kept =
        filterProviderParameters ? filterNVSProviderParameters(parameters->Parameters) : parameters->Parameters;
    VELTO_TRY(createDistro(it->second, kept));
  }
  return {};
}

Status createMsaCert(const http::HttpClient& client, const std::string& platformDir, const std::string& bundleId) {
  auto certs = client.GetMSACert(bundleId);
  if (!certs) return base::fail(certs.error());
  for (const auto& cert : certs->Certs) {
    // Each bundle ID becomes a file name, <bundle ID>.cert.pem in platformDir, so it is checked
    // first.
    VELTO_TRY(checkPathElement(cert.BundleId, "bundle ID"));
    VELTO_TRY(utils::WriteFile(base::joinPath(platformDir, cert.BundleId + ".cert.pem"), cert.CertPem));
  }
  return {};
}

base::Result<std::vector<std::string>> distroDirectories(const std::string& platformDir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(platformDir, ec);
  if (ec) return base::fail(base::sysError("open", platformDir, ec.value()));
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return base::fail(base::sysError("readdirent", platformDir, ec.value()));
    std::error_code typeError;
    // Entries whose type cannot be read count as non-directories and are skipped.
    if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Status iterateDistroFiles(const std::string& platformDir, const std::vector<std::string>& names,
                          const std::function<Status(const base::Json&)>& visit) {
  std::vector<std::string> missing;
  // All names are checked and the missing ones gathered before any file is read, so one error
  // lists them all next to the distro folders present.
  for (const auto& name : names) {
    VELTO_TRY(checkPathElement(name, "distro name"));
    std::error_code ec;
    if (!std::filesystem::is_directory(base::joinPath(platformDir, name), ec)) missing.push_back(name);
  }
  if (!missing.empty()) {
    auto present = distroDirectories(platformDir);
    return base::fail(unknownDistroMessage(missing, present ? *present : std::vector<std::string>{},
                                           "the distros in " + platformDir));
  }
  for (const auto& name : names) {
    std::string path = base::joinPath(base::joinPath(platformDir, name), "distro.json");
    auto json = utils::LoadJSON(path);
    if (!json) return base::fail(json.error());
    // A distro.json that is not a JSON object stops the walk before visit sees it.
    VELTO_TRY(base::expectObject(*json, path));
    VELTO_TRY(visit(*json));
  }
  return {};
}

base::OrderedJson sortedDomainsJson(std::vector<std::string> domains) {
  // An empty list is written as null, not as an empty array.
  if (domains.empty()) return nullptr;
  std::sort(domains.begin(), domains.end());
  return domains;
}

base::OrderedJson parametersJson(const Parameters& parameters) {
  // Starts as an object, so no parameters still gives {}.
  base::OrderedJson out = base::OrderedJson::object();
  for (const auto& [k, v] : parameters) out[k] = v;
  return out;
}

std::string encodeDistro(const FullDistro& d) {
  // This record's keys come in this fixed order, with icon before parameters.
  base::OrderedJson j;
  j["distro"] = d.Name;
  j["file_version"] = d.FileVersion;
  j["cli_version"] = d.CliVersion;
  j["bundle_id"] = d.BundleId;
  j["platform"] = d.Platform;
  j["variant_mode"] = d.VariantMode;
  j["description"] = d.Description;
  j["domains"] = sortedDomainsJson(d.Domains);
  j["icon"] = d.Icon;
  j["parameters"] = parametersJson(d.Parameters);
  return utils::MarshalJSONIndent(j, "", "  ");
}

base::Result<FullDistro> decodeDistro(const base::Json& value) {
  FullDistro d;
  for (auto [key, field] : {std::pair{"distro", &d.Name}, std::pair{"file_version", &d.FileVersion},
                            std::pair{"cli_version", &d.CliVersion}, std::pair{"bundle_id", &d.BundleId},
                            std::pair{"platform", &d.Platform}, std::pair{"variant_mode", &d.VariantMode},
                            std::pair{"description", &d.Description}, std::pair{"icon", &d.Icon}}) {
    VELTO_TRY(base::readMember(value, key, *field));
  }
  VELTO_TRY(base::readMember(value, "domains", d.Domains));
  VELTO_TRY(base::readMember(value, "parameters", d.Parameters));
  return d;
}

std::string encodeDistro(const PlainDistro& d) {
  // The plain record writes no bundle ID, icon, description or variant mode.
  base::OrderedJson j;
  j["distro"] = d.Name;
  j["file_version"] = d.FileVersion;
  j["cli_version"] = d.CliVersion;
  j["platform"] = d.Platform;
  j["domains"] = sortedDomainsJson(d.Domains);
  j["parameters"] = parametersJson(d.Parameters);
  return utils::MarshalJSONIndent(j, "", "  ");
}

base::Result<PlainDistro> decodePlainDistro(const base::Json& value) {
  PlainDistro d;
  for (auto [key, field] : {std::pair{"distro", &d.Name}, std::pair{"file_version", &d.FileVersion},
                            std::pair{"cli_version", &d.CliVersion}, std::pair{"platform", &d.Platform}}) {
    VELTO_TRY(base::readMember(value, key, *field));
  }
  VELTO_TRY(base::readMember(value, "domains", d.Domains));
  VELTO_TRY(base::readMember(value, "parameters", d.Parameters));
  return d;
}

Status checkInitDataDir(const std::string& dataDir) {
  if (dataDir.empty()) return base::fail("the data-dir should not be empty string");
  // stat follows symbolic links, so a link to a folder is accepted; a missing path fails with the
  // stat error.
  struct stat st {};
  if (::stat(dataDir.c_str(), &st) != 0) return base::fail(base::sysError("stat", dataDir, errno));
  if (!S_ISDIR(st.st_mode)) return base::fail(base::errorf("the data-dir %s is not a directory", dataDir));
  return {};
}

}  // namespace velto::provider
