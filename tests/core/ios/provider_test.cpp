/*
 * Runs the iOS data provider against a local development server. GetDistro fetches one distro,
 * writes it to ios/<name>/distro.json under the working folder, and returns its bundle id, domains
 * and parameters. IterateDistro calls the callback once for each name it is given, and
 * RequestSigningKey returns a signing key with a certificate SHA-1.
 */
#include "core/ios/provider/data_provider.hpp"

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/devserver.hpp"
#include "support/temp_dir.hpp"

namespace velto::ios::provider {
namespace {

TEST(IOSProvider, GetDistroWritesTheDistroAndReturnsItsOwnDomains) {
  auto server = testing::DevServer::start();
  ASSERT_TRUE(server) << server.error().message();
  testing::ScratchDir dir;
  config::Config cfg{testing::kExampleGameId, testing::kExampleBuildKey, server->url(), ""};
  auto provider = NewDataProvider(dir.path(), cfg);
  ASSERT_TRUE(provider);

  auto distro = provider->GetDistro("app_store");
  ASSERT_TRUE(distro) << distro.error().message();
  EXPECT_EQ(distro->BundleId, "com.ostrel.demogame");
  EXPECT_EQ(distro->Domains, (std::vector<std::string>{"applog", "douyin", "ostrel_account", "ostrel_store", "sentry",
                                                       "sign_in_with_apple", "upush", "weixin"}));
  EXPECT_EQ(distro->Parameters.at("ostrel_account_nvs_app_id"), "Sy8fK2pQ-ios");
  EXPECT_EQ(distro->Icon, "");
  EXPECT_TRUE(base::pathExists(dir / "ios/app_store/distro.json"));

  // An unknown distro name fails with that name in the message.
  EXPECT_EQ(provider->GetDistro("nope").error().message(), "unknown distro nope");

  // Without names nothing is visited.
  int visits = 0;
  ASSERT_TRUE(provider->IterateDistro({}, [&](const Distro&) -> base::Status {
    ++visits;
    return {};
  }));
  EXPECT_EQ(visits, 0);
  // The visit count carries over from the empty call, so reaching 1 shows the named distro was
  // visited exactly once.
  ASSERT_TRUE(provider->IterateDistro({"app_store"}, [&](const Distro& d) -> base::Status {
    EXPECT_EQ(d.Name, "app_store");
    ++visits;
    return {};
  }));
  EXPECT_EQ(visits, 1);

  auto key = provider->RequestSigningKey();
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->CertSha1.empty());
}

}  // namespace
}  // namespace velto::ios::provider
