/*
 * Checks two parts of the Android code. The first is how the upush domain is expanded into
 * per-vendor variants. The second is how `NewPackRequest` builds a pack request from a processor's
 * config, a distro and a keystore triple.
 */
#include "core/android/android.hpp"

#include <gtest/gtest.h>

namespace velto::android {
namespace {

// When a vendor domain is present, upush is dropped and an upush_<vendor> entry is added for that
// vendor, then the list is sorted, so {upush, vivo, sdk} becomes {sdk, upush_vivo, vivo}. Repeated
// upush entries leave no trace. With no vendor present, upush stays.
TEST(ReplaceUPush, AddsVendorVariantsAndSorts) {
  using List = std::vector<std::string>;
  struct Case {
    List in, want;
  };
  for (const auto& c : std::vector<Case>{
           {{"upush", "vivo", "sdk"}, {"sdk", "upush_vivo", "vivo"}},
           {{"vivo", "upush"}, {"upush_vivo", "vivo"}},
           {{"sdk", "upush"}, {"sdk", "upush"}},
           {{"upush", "xiaomi", "huawei", "upush"}, {"huawei", "upush_huawei", "upush_xiaomi", "xiaomi"}},
           {{"meizu", "honor", "oppo", "upush"},
            {"honor", "meizu", "oppo", "upush_honor", "upush_meizu", "upush_oppo"}},
       }) {
    EXPECT_EQ(replaceUPush(c.in), c.want);
  }
}

TEST(NewPackRequest, TakesTheRecordAndTheKeyAndReplacesUPushOnlyWhenPresent) {
  AndroidProcesser processor(
      config::Config{"310027", "k", "http://127.0.0.1:1", ""},
      *http::NewClient({http::WithUsername("g"), http::WithPassword("k"), http::WithEndpoint("http://127.0.0.1:1")}));
  provider::Distro distro;
  distro.Name = "vivo";
  distro.Icon = "game_icon.png";
  distro.BundleId = "com.x.vivo";
  distro.VariantMode = "vasdolly";
  distro.Domains = {"vivo", "sdk", "upush"};
  distro.Parameters = {{"a", "1"}};
  // The triple is read as alias, keystore file and password, in that order. Orientation stays
  // empty because this distro leaves it unset.
  auto pr = processor.NewPackRequest("/data/android", distro, {"alias", "310027.jks", "pw"});
  EXPECT_EQ(pr.DataDir, "/data/android");
  EXPECT_EQ(pr.GameId, "310027");
  EXPECT_EQ(pr.Domains, (std::vector<std::string>{"sdk", "upush_vivo", "vivo"}));
  EXPECT_EQ(pr.Keystore, "310027.jks");
  EXPECT_EQ(pr.KeystoreAlias, "alias");
  EXPECT_EQ(pr.KeystorePassword, "pw");
  EXPECT_EQ(pr.Orientation, "");

  distro.Domains = {"vivo", "sdk"};
  // Without upush the domains come back exactly as given and are not sorted.
  EXPECT_EQ(processor.NewPackRequest("/d", distro, {}).Domains, (std::vector<std::string>{"vivo", "sdk"}))
      << "without upush the order stays";
}

}  // namespace
}  // namespace velto::android
