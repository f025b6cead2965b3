/*
 * Reads a decoded AndroidManifest.xml with pugixml into an AndroidManifest record and runs the
 * store checks over it. Elements and attributes are matched by local name, so "android:name" and
 * "name" read alike, and the parsed document is kept alive with the record. Each Check method
 * takes a copy of a catalogue entry, sets Passed through passed or failed, and returns it with the
 * error that gives the reason. The channel checks first demand their distro parameters through
 * missingParameters. They then compare application meta-data with checkMetaData, or an exported
 * activity's data scheme with checkActivityDataScheme.
 */
#include "core/android/checker/manifest/manifest_checker.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <functional>

#include <pugixml.hpp>

#include "base/file.hpp"
#include "base/text.hpp"

namespace velto::android::checker::manifest {

namespace {

// ---- Reading the document by local names ----

// The local part of a qualified name: what follows the first colon of "prefix:local", or the whole name when the
// colon opens or closes it.
std::string_view localName(std::string_view qualified) {
  auto colon = qualified.find(':');
  // "android:name" gives "name". ":name" (colon first) and "name:" (colon last) come back whole.
  // "a:b:c" gives "b:c", since only the first colon splits.
  if (colon == std::string_view::npos || colon < 1 || colon + 2 > qualified.size()) return qualified;
  return qualified.substr(colon + 1);
}

bool isElement(pugi::xml_node node, std::string_view local) {
  return node.type() == pugi::node_element && localName(node.name()) == local;
}

// The value of the first attribute with that local name; empty when there is none.
std::string attr(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    // A later attribute with the same local name, such as "name" beside "android:name", is never
    // read.
    if (localName(a.name()) == local) return a.value();
  }
  return {};
}

// The direct child elements with that local name, in document order.
std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view local) {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node child : parent.children()) {
    if (isElement(child, local)) found.push_back(child);
  }
  return found;
}

// Stops at the first match, unlike children; std::nullopt when the parent has no such child.
std::optional<pugi::xml_node> firstChild(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node child : parent.children()) {
    if (isElement(child, local)) return child;
  }
  return std::nullopt;
}

// A decimal integer with an optional sign and nothing else; 0 when the text is not one or does not fit.
int decimalOrZero(std::string_view text) {
  // from_chars takes no leading '+', so it is removed here. A following '-' is rejected, so "+-5"
  // gives 0 rather than -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  if (text.empty()) return 0;
  long long value = 0;
  // Parsing into long long lets the bound test below catch values just past int: "3000000000"
  // gives 0. "12abc" fails the end test, and text too long even for long long fails on ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size() || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

std::vector<MetaData> metaDataOf(pugi::xml_node parent) {
  std::vector<MetaData> entries;
  for (pugi::xml_node m : children(parent, "meta-data")) entries.push_back({attr(m, "name"), attr(m, "value")});
  return entries;
}

Activity activityOf(pugi::xml_node node) {
  Activity activity;
  activity.Name = attr(node, "name");
  // Only the exact text "true" counts. A missing attribute or any other value reads as not
  // exported.
  activity.Exported = attr(node, "exported") == "true";
  activity.MetaData = metaDataOf(node);
  auto filters = children(node, "intent-filter");
  // All intent-filters of one activity are merged, so an action from one filter and a scheme from
  // another appear together. With no filter at all, the optional stays empty.
  if (!filters.empty()) {
    IntentFilter merged;
    for (pugi::xml_node filter : filters) {
      for (pugi::xml_node action : children(filter, "action")) merged.Actions.push_back(attr(action, "name"));
      for (pugi::xml_node category : children(filter, "category")) merged.Categories.push_back(attr(category, "name"));
      for (pugi::xml_node data : children(filter, "data"))
        merged.Data.push_back({attr(data, "scheme"), attr(data, "host")});
    }
    activity.IntentFilter = std::move(merged);
  }
  return activity;
}

std::string lineOf(const std::string& text, std::ptrdiff_t offset) {
  // The offset is clamped into the text, and the line is one plus the newlines before it: an
  // offset just past the second newline gives "3".
  offset = std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
  return std::to_string(1 + std::count(text.begin(), text.begin() + offset, '\n'));
}

// Parses the manifest text as UTF-8 whatever encoding it declares. A text without any element is a document
// without a manifest element, not a syntax error.
base::Result<std::shared_ptr<pugi::xml_document>> parseDocument(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return base::fail(text.error());
  auto doc = std::make_shared<pugi::xml_document>();
  // parse_escapes expands entity references, parse_eol turns CR LF into LF, and parse_cdata keeps
  // CDATA. Comments, processing instructions and the declaration are not kept as nodes.
  const unsigned options = pugi::parse_escapes | pugi::parse_eol | pugi::parse_cdata;
  pugi::xml_parse_result parsed = doc->load_buffer(text->data(), text->size(), options, pugi::encoding_utf8);
  // A text with no element is returned as an empty document, and NewAndroidManifest then reports
  // that the manifest element was not found.
  if (!parsed && parsed.status != pugi::status_no_document_element) {
    return base::fail(
        base::errorf("XML syntax error on line %s: %s", lineOf(*text, parsed.offset), parsed.description()));
  }
  return doc;
}

// ---- Shared parts of the checks ----

CheckOutcome passed(CheckResult result) {
  // Both helpers set Passed themselves, so no check returns the flag as it was copied from the
  // catalogue.
  result.Passed = true;
  return {std::move(result), {}};
}

CheckOutcome failed(CheckResult result, base::Error error) {
  result.Passed = false;
  return {std::move(result), base::fail(std::move(error))};
}

// The keys of `keys` that the distro lacks or leaves empty.
std::vector<std::string> missingParameters(const Parameters& parameters, std::initializer_list<std::string_view> keys) {
  std::vector<std::string> missing;
  for (std::string_view key : keys) {
    auto it = parameters.find(std::string(key));
    // A key present with an empty value counts as missing, the same as an absent key. Keys are
    // listed in the order given.
    if (it == parameters.end() || it->second.empty()) missing.emplace_back(key);
  }
  return missing;
}

// at throws for an absent key, so this is only called after missingParameters has found every key
// it reads.
std::string param(const Parameters& parameters, const char* key) { return parameters.at(key); }

// A channel check by application meta-data: the distro's parameters first, then the comparison.
CheckOutcome metaDataCheck(const AndroidManifest& manifest, CheckResult result, const Parameters& parameters,
                           std::string_view label, std::initializer_list<std::string_view> keys,
                           const std::function<RequiredMetaData()>& required, bool containsValue) {
  auto missing = missingParameters(parameters, keys);
  if (!missing.empty()) {
    return failed(std::move(result),
                  base::errorf("%s channel parameters missing or empty: %s", label, base::join(missing, ", ")));
  }
  // required runs only here, after the parameter test, so the param calls inside each lambda
  // always find their keys.
  auto compared = checkMetaData(manifest.MetaData, required(), label, containsValue);
  if (!compared) return failed(std::move(result), compared.error());
  return passed(std::move(result));
}

}  // namespace

// ---- Reading the manifest ----

base::Result<AndroidManifest> NewAndroidManifest(const AndroidManifestRequest& request) {
  auto doc = parseDocument(request.ManifestPath);
  if (!doc) return base::fail(base::errorf("E1: failed to parse manifest - %w", doc.error()));

  std::optional<pugi::xml_node> root;
  // Only the document's top-level nodes are searched for the manifest element.
  for (pugi::xml_node node : (*doc)->children()) {
    if (isElement(node, "manifest")) {
      root = node;
      break;
    }
  }
  if (!root) return base::fail("E1: manifest element not found");

  AndroidManifest manifest;
  manifest.doc = *doc;
  manifest.PackageName = attr(*root, "package");
  manifest.MinSdkVersion = request.MinSdkVersion;
  manifest.TargetSdkVersion = request.TargetSdkVersion;
  for (pugi::xml_node p : children(*root, "uses-permission")) {
    // A permission without maxSdkVersion, or with one that decimalOrZero cannot read, gets 0.
    manifest.Permissions.push_back({attr(p, "name"), decimalOrZero(attr(p, "maxSdkVersion"))});
  }

  // Only the first application element is read, and meta-data is taken from it alone, not from its
  // activities.
  auto application = firstChild(*root, "application");
  if (!application) return base::fail("E1: application element not found");
  manifest.MetaData = metaDataOf(*application);
  for (pugi::xml_node a : children(*application, "activity")) manifest.Activities.push_back(activityOf(a));

  // Entries from every queries element are gathered in document order. A package with an empty
  // name, or an intent with an empty action attribute, is left out.
  for (pugi::xml_node queries : children(*root, "queries")) {
    for (pugi::xml_node package : children(queries, "package")) {
      if (auto name = attr(package, "name"); !name.empty()) manifest.Queries.Packages.push_back(std::move(name));
    }
    for (pugi::xml_node intent : children(queries, "intent")) {
      if (auto action = attr(intent, "action"); !action.empty()) manifest.Queries.Intents.push_back(std::move(action));
    }
  }
  return manifest;
}

base::Result<CheckerManifestProcesser> NewCheckerManifestProcesser(const AndroidManifestRequest& request) {
  auto manifest = NewAndroidManifest(request);
  if (!manifest) return base::fail(manifest.error());
  return CheckerManifestProcesser(std::move(*manifest));
}

// ---- Shared steps ----

bool contains(std::span<const std::string> list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

CheckOutcome checkPackageVisibility(const std::vector<std::string>& queried, std::span<const std::string_view> required,
                                    std::string_view label, CheckResult result) {
  std::vector<std::string_view> missing;
  // Missing packages are reported in the order of `required`, e.g. "WeChat visibility: packages
  // not queried: a, b".
  for (std::string_view package : required) {
    if (!contains(queried, package)) missing.push_back(package);
  }
  if (missing.empty()) return passed(std::move(result));
  return failed(std::move(result),
                base::errorf("%s visibility: packages not queried: %s", label, base::join(missing, ", ")));
}

base::Status checkMetaData(const std::vector<MetaData>& metaData, const RequiredMetaData& required,
                           std::string_view label, bool containsValue) {
  std::vector<std::string> problems;
  // For each required name only the first meta-data entry with that name is compared. A later
  // entry with the right value does not help.
  for (const auto& [name, expected] : required) {
    auto entry = std::find_if(metaData.begin(), metaData.end(), [&](const MetaData& m) { return m.Name == name; });
    if (entry == metaData.end()) {
      problems.push_back(base::sprintf("meta-data %s is missing", name));
      continue;
    }
    // With expected "123", the value "abc123" passes when containsValue is set and fails the exact
    // comparison.
    const bool ok = containsValue ? entry->Value.find(expected) != std::string::npos : entry->Value == expected;
    if (!ok) {
      problems.push_back(containsValue
                             ? base::sprintf("meta-data %s %q does not contain %q", name, entry->Value, expected)
                             : base::sprintf("meta-data %s is %q, expecting %q", name, entry->Value, expected));
    }
  }
  if (problems.empty()) return {};
  // All problems are gathered before failing, joined with "; " after the label, e.g. "OPPO
  // channel: meta-data app_key is missing".
  return base::fail(base::errorf("%s channel: %s", label, base::join(problems, "; ")));
}

bool checkActivityDataScheme(const std::vector<Activity>& activities, std::string_view name, std::string_view scheme) {
  for (const Activity& activity : activities) {
    // Activities with the same name are tried in order. A non-exported one ends the search with
    // false, while an exported one without an intent filter lets the search go on.
    if (activity.Name != name) continue;
    if (!activity.Exported) return false;
    if (!activity.IntentFilter) continue;
    for (const Data& data : activity.IntentFilter->Data) {
      // Only the scheme is compared, exactly; the host is not looked at.
      if (data.Scheme == scheme) return true;
    }
  }
  return false;
}

// ---- The checks ----

CheckOutcome CheckerManifestProcesser::CheckPackageName(CheckResult result, const std::string& bundleId) const {
  if (manifest_.PackageName == bundleId) return passed(std::move(result));
  // The same text becomes both the developer message and the error.
  result.DeveloperMessage = base::sprintf("Expecting bundle_id %q, got %q", bundleId, manifest_.PackageName);
  auto error = base::Error(result.DeveloperMessage);
  return failed(std::move(result), std::move(error));
}

CheckOutcome CheckerManifestProcesser::CheckMinSdkVersion(CheckResult result) const {
  // 23 and above pass; 22 fails.
  if (manifest_.MinSdkVersion > 22) return passed(std::move(result));
  return failed(std::move(result), base::errorf("minSdkVersion %d is lower than 23", manifest_.MinSdkVersion));
}

CheckOutcome CheckerManifestProcesser::CheckTargetSdkVersion(CheckResult result) const {
  // 33 and below pass; 34 fails.
  if (manifest_.TargetSdkVersion < 34) return passed(std::move(result));
  return failed(std::move(result), base::errorf("targetSdkVersion %d is higher than 33", manifest_.TargetSdkVersion));
}

CheckOutcome CheckerManifestProcesser::CheckDangerousPermissions(CheckResult result,
                                                                 const std::set<std::string>& domains) const {
  // A distro on any long-tail channel passes without the permissions being looked at.
  for (std::string_view channel : LongTailChannels) {
    if (domains.contains(std::string(channel))) return passed(std::move(result));
  }
  std::vector<std::string_view> found;
  // Found permissions follow the order of DangerousPermissions, not of the manifest, and a
  // permission asked for twice is listed once.
  for (std::string_view dangerous : DangerousPermissions) {
    auto asked = std::any_of(manifest_.Permissions.begin(), manifest_.Permissions.end(),
                             [&](const Permission& p) { return p.Name == dangerous; });
    if (asked) found.push_back(dangerous);
  }
  if (found.empty()) return passed(std::move(result));
  const std::string list = base::join(found, "\n");
  // Appended to the developer message after a newline, one permission per line.
  result.DeveloperMessage += "\n" + list;
  return failed(std::move(result), base::errorf("dangerous permissions found: %s", list));
}

CheckOutcome CheckerManifestProcesser::CheckWeChatVisibility(CheckResult result) const {
  // The visibility checks differ only in their package list and the label that opens the error.
  return checkPackageVisibility(manifest_.Queries.Packages, WeChatPackages, "WeChat", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckXHSVisibility(CheckResult result) const {
  return checkPackageVisibility(manifest_.Queries.Packages, XHSPackages, "Xiaohongshu", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckWeiboVisibility(CheckResult result) const {
  return checkPackageVisibility(manifest_.Queries.Packages, WeiboPackages, "Weibo", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckQQVisibility(CheckResult result) const {
  return checkPackageVisibility(manifest_.Queries.Packages, QQPackages, "QQ", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckDouyinVisibility(CheckResult result) const {
  return checkPackageVisibility(manifest_.Queries.Packages, DouyinPackages, "Douyin", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckAlipayVisibility(CheckResult result) const {
  return checkPackageVisibility(manifest_.Queries.Packages, AlipayPackages, "Alipay", std::move(result));
}

CheckOutcome CheckerManifestProcesser::CheckOPPOChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "OPPO", {"oppo_app_key"},
      [&] {
        // containsValue is true, so app_key only has to contain the oppo_app_key value.
        return RequiredMetaData{{"app_key", param(p, "oppo_app_key")}};
      },
      true);
}

CheckOutcome CheckerManifestProcesser::CheckVIVOChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "VIVO", {"vivo_app_id"},
      [&] {
        return RequiredMetaData{{"vivoUnionAppId", param(p, "vivo_app_id")}};
      },
      false);
}

CheckOutcome CheckerManifestProcesser::CheckXiaomiChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Xiaomi", {"xiaomi_app_id", "xiaomi_app_key"},
      [&] {
        // With xiaomi_app_id "123", miGameAppId must be exactly "mi_123". The key takes the same
        // "mi_" prefix.
        return RequiredMetaData{{"miGameAppId", "mi_" + param(p, "xiaomi_app_id")},
                                {"miGameAppKey", "mi_" + param(p, "xiaomi_app_key")}};
      },
      false);
}

CheckOutcome CheckerManifestProcesser::CheckHonorChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Honor", {"honor_app_id", "honor_developer_id"},
      [&] {
        // Both Honor values are matched as substrings of the meta-data values.
        return RequiredMetaData{{"com.hihonor.iap.sdk.appid", param(p, "honor_app_id")},
                                {"com.hihonor.iap.sdk.cpid", param(p, "honor_developer_id")}};
      },
      true);
}

CheckOutcome CheckerManifestProcesser::CheckYingyongbaoChannelConfig(CheckResult result, const Parameters& p) const {
  auto missing = missingParameters(p, {"yingyongbao_qq_app_id", "yingyongbao_wx_app_id"});
  if (!missing.empty()) {
    return failed(std::move(result),
                  base::errorf("Yingyongbao channel parameters missing or empty: %s", base::join(missing, ", ")));
  }
  // With yingyongbao_qq_app_id "1101" the QQ activity needs scheme "tencent1101". The WeChat
  // scheme is the id as given.
  const std::string qqScheme = "tencent" + param(p, "yingyongbao_qq_app_id");
  const std::string wxScheme = param(p, "yingyongbao_wx_app_id");
  std::vector<std::string> problems;
  // Both activities are tested, so one failure reports both problems together.
  if (!checkActivityDataScheme(manifest_.Activities, "com.tencent.tauth.AuthActivity", qqScheme)) {
    problems.push_back(base::sprintf("no exported com.tencent.tauth.AuthActivity with scheme %q", qqScheme));
  }
  if (!checkActivityDataScheme(manifest_.Activities, "com.tencent.ysdk.module.user.impl.wx.YSDKWXEntryActivity",
                               wxScheme)) {
    problems.push_back(
        base::sprintf("no exported com.tencent.ysdk.module.user.impl.wx.YSDKWXEntryActivity with scheme %q", wxScheme));
  }
  if (problems.empty()) return passed(std::move(result));
  return failed(std::move(result), base::errorf("Yingyongbao channel: %s", base::join(problems, "; ")));
}

CheckOutcome CheckerManifestProcesser::CheckUCChannelConfig(CheckResult result, const Parameters& p) const {
  auto missing = missingParameters(p, {"uc_game_id"});
  if (!missing.empty())
    return failed(std::move(result), base::errorf("UC channel parameters missing or empty: uc_game_id"));
  // With uc_game_id "42" the activity needs scheme "ng42".
  const std::string scheme = "ng" + param(p, "uc_game_id");
  if (checkActivityDataScheme(manifest_.Activities, "cn.uc.gamesdk.activity.PullupActivity", scheme)) {
    return passed(std::move(result));
  }
  return failed(std::move(result),
                base::errorf("UC channel: no exported cn.uc.gamesdk.activity.PullupActivity with scheme %q", scheme));
}

CheckOutcome CheckerManifestProcesser::CheckLeidianChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Leidian", {"leidian_game_id", "leidian_channel_id", "leidian_sun_channel"},
      [&] {
        // All three Leidian values are matched as substrings.
        return RequiredMetaData{{"LD_GAME_ID", param(p, "leidian_game_id")},
                                {"CHANNEL_ID", param(p, "leidian_channel_id")},
                                {"SUN_CHANNEL_ID", param(p, "leidian_sun_channel")}};
      },
      true);
}

CheckOutcome CheckerManifestProcesser::CheckMaowoChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "MaoWo", {"maowo_app_id", "maowo_client_id", "maowo_client_key"},
      [&] {
        return RequiredMetaData{{"HuoUnion_APPID", param(p, "maowo_app_id")},
                                {"HuoUnion_CLIENTID", param(p, "maowo_client_id")},
                                {"HuoUnion_CLIENTKEY", param(p, "maowo_client_key")}};
      },
      true);
}

CheckOutcome CheckerManifestProcesser::CheckLenovoChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Lenovo", {"lenovo_open_appid"},
      [&] {
        // One parameter must appear in both entries, each as a substring.
        return RequiredMetaData{{"lenovo.open.appid", param(p, "lenovo_open_appid")},
                                {"lenovo:channel", param(p, "lenovo_open_appid")}};
      },
      true);
}

CheckOutcome CheckerManifestProcesser::CheckJuefengChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Juefeng", {"juefeng_app_id", "juefeng_app_key"},
      [&] {
        // Juefeng values must match exactly, as must Meituo's below.
        return RequiredMetaData{{"JF_APPID", param(p, "juefeng_app_id")}, {"JF_APPKEY", param(p, "juefeng_app_key")}};
      },
      false);
}

CheckOutcome CheckerManifestProcesser::CheckMeituoChannelConfig(CheckResult result, const Parameters& p) const {
  return metaDataCheck(
      manifest_, std::move(result), p, "Meituo", {"meituo_appid", "meituo_appkey"},
      [&] {
        return RequiredMetaData{{"beemix_appid", param(p, "meituo_appid")},
                                {"beemix_appkey", param(p, "meituo_appkey")}};
      },
      false);
}

}  // namespace velto::android::checker::manifest
