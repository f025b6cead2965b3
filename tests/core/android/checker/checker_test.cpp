/*
 * Table-driven tests of the checker layer: comparing a distro's domain list with a file's, the E26
 * channel check on empty or absent parameters, the shape of the check registry, and what a fresh
 * CheckerProcesser reports. Each row goes through the function under test and is compared with its
 * expected flag or message, and the inputs are printed when a row fails.
 */
#include "core/android/checker/checker.hpp"

#include <gtest/gtest.h>

namespace velto::android::checker {
namespace {

TEST(UnorderedEqualDomain, ExpandsPushAndIgnoresGameAndThinkingData) {
  using List = std::vector<std::string>;
  struct Case {
    List distro, file;
    bool equal;
  };
  // The rows fix these rules. Order does not matter. On the distro side "game" and "thinking_data"
  // are dropped. Duplicates count, so one "sdk" does not equal two. "upush" beside another domain
  // must appear in the file as "upush_" plus that domain, but beside "sdk" alone it stays "upush".
  // The last row fails because the file has the bare "upush" where the combined entry is expected.
  for (const auto& c : std::vector<Case>{
           {{"sdk", "xiaomi"}, {"xiaomi", "sdk"}, true},
           {{"upush", "xiaomi", "sdk"}, {"upush_xiaomi", "xiaomi", "sdk"}, true},
           {{"upush", "sdk"}, {"upush", "sdk"}, true},
           {{"game", "thinking_data", "sdk"}, {"sdk"}, true},
           {{"sdk", "xiaomi"}, {"sdk"}, false},
           {{"sdk"}, {"sdk", "sdk"}, false},
           {{"upush", "xiaomi"}, {"upush", "xiaomi"}, false},
       }) {
    EXPECT_EQ(unorderedEqualDomain(c.distro, c.file), c.equal)
        << ::testing::PrintToString(c.distro) << " vs " << ::testing::PrintToString(c.file);
  }
}

TEST(CheckQuickSDKChannelConfig, EmptyValuesCountAsMissing) {
  CheckerProcesser runner(config::Config{"g", "k", "http://127.0.0.1:1", ""});
  // A passing run must hand back the preset's DeveloperMessage unchanged. A failing run must
  // replace it with one message that names every missing key, comma-separated, in the fixed order
  // the rows show.
  const CheckResult preset = checkRegistry().at("E26").Result;
  struct Case {
    std::map<std::string, std::string> parameters;
    // Empty means passes; anything else is the whole developer message expected.
    std::string message;  // empty: passes
  };
  // The second row shows that a key present with an empty value counts as missing. The third shows
  // that with no keys at all, both are listed: code before key.
  for (const auto& c : std::vector<Case>{
           {{{"quicksdk_android_product_code", "c"}, {"quicksdk_android_product_key", "k"}}, ""},
           {{{"quicksdk_android_product_code", ""}, {"quicksdk_android_product_key", "k"}},
            "QuickSDK parameters not configured in VeltoSDK.json: quicksdk_android_product_code"},
           {{},
            "QuickSDK parameters not configured in VeltoSDK.json: quicksdk_android_product_code, "
            "quicksdk_android_product_key"},
       }) {
    // Each row replaces the runner's VeltoSDK.json state before the check runs, so no row sees
    // parameters left by the one before.
    runner.setVeltoJson({"quicksdk", "", {"quicksdk"}, c.parameters});
    auto [result, status] = checkQuickSDKChannelConfig(runner, preset, {});
    EXPECT_EQ(result.Passed, c.message.empty());
    EXPECT_EQ(result.DeveloperMessage, c.message.empty() ? preset.DeveloperMessage : c.message);
  }
}

TEST(CheckRegistry, MandatoryChecksFirstAndEveryCodeOnce) {
  const auto& registry = checkRegistry();
  // The registry holds exactly 26 checks. checksOrder() must start with E4 and end with E26.
  EXPECT_EQ(registry.size(), 26u);
  EXPECT_EQ(checksOrder().front(), "E4");
  EXPECT_EQ(checksOrder().back(), "E26");
  // Every entry must carry its own code as Id, start unpassed, and hold a callable handler.
  for (const auto& [code, def] : registry) {
    EXPECT_EQ(def.Result.Id, code);
    EXPECT_FALSE(def.Result.Passed);
    EXPECT_TRUE(static_cast<bool>(def.Handler)) << code;
  }
  EXPECT_EQ(registry.at("E13").Domanin, "oppo");
  EXPECT_EQ(registry.at("E26").Domanin, "quicksdk");
}

TEST(CheckerProcesser, HasDomainIsFalseBeforeTheDistroIsKnown) {
  // No distro state has been set on this runner, so no domain can be known yet.
  CheckerProcesser runner(config::Config{"g", "k", "http://127.0.0.1:1", ""});
  EXPECT_FALSE(runner.HasDomain("sdk"));
}

}  // namespace
}  // namespace velto::android::checker
