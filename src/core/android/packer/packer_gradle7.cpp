// The packer entry, and the root script edits of Gradle 7 projects.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include <re2/re2.h>

#include "base/file.hpp"
#include "base/template.hpp"
#include "base/text.hpp"
#include "core/android/packer/packer.hpp"
#include "core/settings.hpp"
#include "core/utils/file_util.hpp"

namespace velto::android::packer {
namespace {

using base::tmpl::Value;

// Both script names are only ever resolved through the export layout's path(), never used bare.
constexpr const char* kBuildGradle = "build.gradle";
constexpr const char* kSettingsGradle = "settings.gradle";

// The block put in front of build.gradle's plugins block: the repositories and class paths of the build script.
constexpr std::string_view kBuildscriptTemplate =
    "buildscript {\n"
    "\trepositories {\n"
    "\t\tgradlePluginPortal()\n"
    "\t\tgoogle()\n"
    "\t\tmavenCentral()\n"
    "{{- range .Domains}}{{if eq . \"huawei\"}}\n"
    "\t\tmaven { url '{{$.Repositories.Huawei}}/repo/' }\n"
    "{{- else if eq . \"honor\"}}\n"
    "\t\tmaven { url '{{$.Repositories.Honor}}/repo' }\n"
    "{{- end}}{{end}}\n"
    "\t}\n"
    "\tdependencies {\n"
    "\t\tclasspath 'com.android.tools.build:gradle:{{.GradleVersion}}'\n"
    "{{- range .Domains}}{{if eq . \"huawei\"}}\n"
    "\t\tclasspath \"com.huawei.agconnect:agcp:1.9.1.301\"\n"
    "{{- end}}{{end}}\n"
    "\t}\n"
    "}";

// The first line of the block below, by which a later setup finds the block to replace it.
constexpr std::string_view kSettingsBlockComment =
    "// The following Maven repositories are required for VeltoSDK integration";

// The repositories appended to settings.gradle: the list of VeltoSDKRepo.gradle, for Gradle's central
// dependency resolution.
constexpr std::string_view kSettingsTemplate = R"(
// The following Maven repositories are required for VeltoSDK integration
dependencyResolutionManagement {

    repositories {
        // Ostrel
        maven { url '{{.Repositories.Ostrel}}/repository/public/' }
        google()
        mavenCentral()
        // JitPack
        maven { url '{{.Repositories.JitPack}}' }
        // Xiaomi
        maven {
            url '{{.Repositories.Xiaomi}}/maven'
            credentials {
                username {{.Repositories.XiaomiUsername}}
                password {{.Repositories.XiaomiPassword}}
            }
        }
        // Huawei
        maven { url '{{.Repositories.Huawei}}/repo/' }
        // Honor
        maven { url '{{.Repositories.Honor}}/repo' }
        // 4399
        maven { url '{{.Repositories.M4399}}/repository/maven-releases' }
        maven { url '{{.Repositories.M4399}}/repository/maven-snapshots' }
        // AppLog
        maven { url '{{.Repositories.Bytedance}}/repository/Volcengine/' }
        //抖音游戏
        maven { url '{{.Repositories.Bytedance}}/repository/ttgamesdk/' }
        maven { url '{{.Repositories.JitPack}}' }
        //抖音分享
        maven { url '{{.Repositories.Bytedance}}/repository/AwemeOpenSDK' }
        // 热力引擎
        maven { url '{{.Repositories.SolarEngine}}/repository/se_sdk_for_android/' }
        // mumu
        maven { url '{{.Repositories.MuMu}}/repository/maven-releases/' }
        //Anythink(TopOn)
        maven { url '{{.Repositories.AnyThink}}/artifactory/china_sdk' }
        // vivo
        maven { url '{{.Repositories.Vivo}}/maven/repository/external-lib/' }
    }
}
)";

// Where the block that an earlier setup appended to settings.gradle starts and ends in `text` (its comment line,
// then `dependencyResolutionManagement {` to the matching brace, strings and comments skipped), if there is one.
std::optional<std::pair<std::size_t, std::size_t>> findSettingsBlock(std::string_view text) {
  // After the comment line and any whitespace, the text must start with exactly this. A comment
  // followed by anything else is passed over, and the search goes on from the comment's next
  // occurrence.
  constexpr std::string_view kOpening = "dependencyResolutionManagement {";
  for (std::size_t at = text.find(kSettingsBlockComment); at != std::string_view::npos;
       at = text.find(kSettingsBlockComment, at + 1)) {
    std::size_t open = at + kSettingsBlockComment.size();
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
    if (text.substr(open, kOpening.size()) != kOpening) continue;
    int depth = 0;
    // Scanning starts on the opening's own brace, so depth is 1 at once and the match ends at the
    // brace that brings it back to 0.
    for (std::size_t i = open + kOpening.size() - 1; i < text.size(); ++i) {
      char c = text[i];
      // A quoted string is skipped to its closing quote or the end of its line, and a backslash
      // skips the next character, so a brace inside a URL or credential such as 'a}b' is not
      // counted.
      if (c == '\'' || c == '"') {
        for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
          if (text[i] == '\\') ++i;
        }
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
        // A line comment is skipped to its newline, or to the end of the text, and the loop's ++i
        // then steps past it, so braces or parentheses in comment lines cannot upset the count.
        i = std::min(text.find('\n', i), text.size());
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        // The span runs from the comment's first character to one past the closing brace. For
        // example, a comment at 10 and a closing brace at 900 give (10, 901), which the caller
        // splices out.
        return std::pair{at, i + 1};
      }
    }
  }
  // This is also reached when every found block has braces that never close, so a partial block is
  // never returned.
  return std::nullopt;
}

// Parse errors are returned unchanged; a render error comes back from render() itself.
base::Result<std::string> render(std::string_view name, std::string_view templateText, const Value& data) {
  auto parsed = base::tmpl::Template::parse(name, templateText);
  if (!parsed) return base::fail(parsed.error());
  return parsed->render(data);
}

}  // namespace

// The layout must be detected first, because GetGradleSyntaxVersion reads build.gradle and
// settings.gradle under its ProjectRoot. The packer keeps a pointer to pr, so it reads this layout
// too.
base::Status Pack(PackRequest& pr) {
  base::printf("start setup for %s\n", pr.DistroName);
  pr.Layout = DetectExportLayout();
  base::printf("Detected engine type: %s\n", pr.Layout.EngineLibrary);
  auto syntax = GetGradleSyntaxVersion(pr.Layout.ProjectRoot);
  if (!syntax) return base::fail(base::errorf("failed to get Gradle syntax version: %v", syntax.error()));
  auto dp = NewDistroPacker(pr);
  if (!dp) return base::fail(dp.error());
  // Any answer other than "v7" takes the older layout. Moving the base packer into
  // DistroPackerGradle7 keeps its state, and Pack then dispatches to the overriding
  // packGradleFiles.
  if (*syntax == "v7") {
    DistroPackerGradle7 gradle7(std::move(**dp));
    return gradle7.Pack();
  }
  return (*dp)->Pack();
}

// The steps run in this order, and the first failure stops the rest, wrapped with the step's name.
// The root scripts are edited only after the three generated Gradle files are written.
base::Status DistroPackerGradle7::packGradleFiles(Gradle g) const {
  if (auto st = DistroPacker::packGradleFiles(g); !st) {
    return base::fail(base::errorf("error in createGradleFile: %v", st.error()));
  }
  if (auto st = packBuildGradle7File(*this, g); !st) {
    return base::fail(base::errorf("error in packBuildGradleFile: %v", st.error()));
  }
  if (auto st = packSettingGradle7File(*this, g); !st) {
    return base::fail(base::errorf("error in packSettingGradleFile: %v", st.error()));
  }
  return {};
}

// An unreadable file is an error. A build.gradle with no line mentioning "plugins", or one whose
// check itself fails, is left unchanged, and the step still succeeds.
base::Status packBuildGradle7File(const DistroPacker& dp, const Gradle&) {
  const std::string buildGradle = dp.layout().path(kBuildGradle);
  auto content = base::readFile(buildGradle);
  if (!content) return base::fail(base::errorf("无法读取文件: %v", content.error()));
  auto hasPlugins = ContainsField(buildGradle, "plugins");
  if (!hasPlugins || !*hasPlugins) return {};

  // Once plugins are present, the version is required: a missing application plugin version, or
  // one that is not plain digits and dots, fails the step.
  auto version = extractPluginVersion(*content);
  if (!version) return base::fail(version.error());
  base::printf("agp tools version: %s\n", *version);

  // Domains are the request's keys in request order, and the template adds repositories and the
  // agcp class path only for "huawei" and "honor". For example, ["huawei","applog"] with "8.1.0"
  // gives gradle:8.1.0, plus the Huawei repository and agcp, and nothing for applog.
  Value data = Value::record("packer.BuildscriptData", {{"Domains", Value(dp.options().Domains)},
                                                        {"GradleVersion", *version},
                                                        {"Repositories", repositoriesValue(dp.options().Domains)}});
  auto block = render("buildscript", kBuildscriptTemplate, data);
  if (!block) return base::fail(base::errorf("failed to parse template: %v", block.error()));

  // Drop the block an earlier setup inserted (and any other buildscript block of that shape), with the blank
  // lines after it, so that setups repeated any number of times leave the same file.
  static const RE2 previousBlock(R"((?s)buildscript\s*{.*?repositories\s*{.*?}\s*dependencies\s*{.*?}\s*}\s*)");
  std::string text = *content;
  // Removal runs before every insertion; without it, each setup would stack another buildscript
  // block above plugins.
  RE2::GlobalReplace(&text, previousBlock, "");

  constexpr std::string_view kPlugins = "plugins {";
  // Only the first "plugins {" receives the block. A file without that exact spelling is still
  // written back, minus any block that was removed.
  if (std::size_t at = text.find(kPlugins); at != std::string::npos) {
    text.replace(at, kPlugins.size(), *block + "\n\nplugins {");
  }
  // Trimming drops the whitespace left at the file's ends, and ExistingMode::Keep keeps the file's
  // current mode.
  if (auto st = base::rewriteFile(buildGradle, base::trimAsciiSpace(text), utils::kFileMode, base::ExistingMode::Keep);
      !st) {
    return base::fail(base::errorf("无法写入文件: %v", st.error()));
  }
  return {};
}

base::Result<std::string> extractPluginVersion(const std::string& content) {
  // The capture takes digits and dots only, so version '7.4.2' yields "7.4.2", while a version
  // with a suffix does not match at all.
  static const RE2 pluginVersion(R"re(id\s+['"]com\.android\.application['"]\s+version\s+['"]([\d.]+)['"])re");
  std::string version;
  if (!RE2::PartialMatch(content, pluginVersion, &version)) {
    return base::fail("failed to extract gradle plugin version");
  }
  return version;
}

base::Status packSettingGradle7File(const DistroPacker& dp, const Gradle&) {
  const std::string settingsGradle = dp.layout().path(kSettingsGradle);
  auto content = base::readFile(settingsGradle);
  if (!content) return base::fail(base::errorf("无法读取文件: %v", content.error()));

  std::vector<std::string> domains;
  // The keys come from the packer's domain map, so they arrive sorted. Through repositoriesValue,
  // they only decide whether the Xiaomi credentials are filled in.
  for (const auto& [key, domain] : dp.domains()) domains.push_back(key);
  Value data = Value::record("packer.SettingsData", {{"Repositories", repositoriesValue(domains)}});
  auto block = render("settings", kSettingsTemplate, data);
  if (!block) return base::fail(base::errorf("failed to parse template: %v", block.error()));
  const std::string_view fresh = base::trimAsciiSpace(*block);

  std::string text;
  if (auto found = findSettingsBlock(*content)) {
    // The block of an earlier setup is replaced whole, so that credentials given since reach it and those a
    // distro does not need leave it.
    text = content->substr(0, found->first) + std::string(fresh) + content->substr(found->second);
  } else if (containsVeltoSDKConfig(*content, extractRepos(*block))) {
    // This is reached only when there is no earlier block and every https URL of the rendered
    // block already occurs in the file, and then nothing is written. A rendered block with no
    // https URL leaves all_of an empty list, which is true, so it lands here too.
    return {};
  } else {
    // One blank line separates the appended block from the game's own text.
    text = *content + "\n\n" + std::string(fresh);
  }
  // The game's own script keeps the mode it has.
  if (auto st =
          base::rewriteFile(settingsGradle, base::trimAsciiSpace(text), utils::kFileMode, base::ExistingMode::Keep);
      !st) {
    return base::fail(base::errorf("无法写入文件: %v", st.error()));
  }
  return {};
}

std::vector<std::string> extractRepos(const std::string& templateText) {
  // A URL ends at whitespace or a quote, which in the template closes the url '...' string.
  static const RE2 url(R"re((https://[^\s"']+))re");
  std::vector<std::string> repos;
  re2::StringPiece input(templateText);
  std::string match;
  while (RE2::FindAndConsume(&input, url, &match)) {
    // Each URL is kept once, in first-seen order: the JitPack URL, listed twice in the settings
    // template, appears once.
    if (std::find(repos.begin(), repos.end(), match) == repos.end()) repos.push_back(match);
  }
  return repos;
}

bool containsVeltoSDKConfig(const std::string& content, const std::vector<std::string>& repos) {
  // This is a plain substring search, so a URL also counts when it sits inside a longer one or in
  // a comment.
  return std::all_of(repos.begin(), repos.end(),
                     [&](const std::string& repo) { return content.find(repo) != std::string::npos; });
}

}  // namespace velto::android::packer
