/*
 * Tests the HTTP build-API client against a development server started for each test. The fixture
 * starts the server, builds a client with the example game ID and build key, and queues faults
 * that make the server answer with an error status, a non-JSON body, a delay or a broken
 * connection. The tests check option validation and the decoding of each operation's answer. They
 * also check the credentials and user agent sent on every request, how failed answers become error
 * messages with trace IDs, signing-key conversion per platform, the stall timeout, and transport
 * failures that name the URL.
 */
#include "core/http/client.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "support/devserver.hpp"

namespace velto::http {
namespace {

using testing::DevServer;

// Server and client are held in optionals so they can be built in SetUp after start succeeds. An
// ASSERT failure in SetUp stops the test before either is used.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = DevServer::start();
    ASSERT_TRUE(started) << started.error().message();
    server.emplace(std::move(*started));
    auto made = NewClient(
        {WithUsername(testing::kExampleGameId), WithPassword(testing::kExampleBuildKey), WithEndpoint(server->url())});
    ASSERT_TRUE(made);
    client.emplace(std::move(*made));
  }
  // Each fault holds for the number of matching requests in its "times" field. The last check of
  // the failure test relies on the faults being used up.
  void fault(const nlohmann::json& f) { ASSERT_TRUE(server->addFault(f)); }
  // Empty when the request list cannot be read or is empty. Otherwise it is the trace ID recorded
  // for the latest request.
  std::string lastTraceId() {
    auto requests = server->requests();
    return requests && !requests->empty() ? requests->back().traceId : "";
  }

  std::optional<DevServer> server;
  std::optional<HttpClient> client;
};

// Each empty option is refused with its own message, compared exactly as the client words it.
TEST(NewClient, RefusesEmptyOptions) {
  struct Case {
    std::vector<Option> options;
    std::string message;
  };
  std::vector<Case> cases = {
      {{WithUsername(""), WithPassword("k"), WithEndpoint("http://x")}, "the username not be empty."},
      {{WithUsername("g"), WithPassword(""), WithEndpoint("http://x")}, "the password not be empty."},
      {{WithUsername("g"), WithPassword("k"), WithEndpoint("")}, "the endpoint not be empty."},
  };
  for (const auto& c : cases) {
    auto made = NewClient(c.options);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), c.message);
  }
}

TEST_F(ClientTest, ReadsEachOperationsAnswerAndSendsCredentials) {
  auto distros = client->ListDistros("android");
  ASSERT_TRUE(distros) << distros.error().message();
  const auto& xiaomi = distros->Distros.at("xiaomi");
  EXPECT_EQ(xiaomi.BundleId, "com.ostrel.demogame.mi");
  // The icon URL comes back absolute, resolved against the server's URL.
  EXPECT_EQ(xiaomi.IconURL, server->url() + "/static/icons/xiaomi.png");
  EXPECT_EQ(xiaomi.Domains.front(), "xiaomi");

  auto params = client->ListParameters("xiaomi");
  ASSERT_TRUE(params);
  EXPECT_EQ(params->DistroName, "xiaomi");
  EXPECT_EQ(params->Parameters.at("xiaomi_app_id"), "2882303761520298765");

  // An empty bundle ID lists every certificate and sends no query, as the recorded requests below
  // show.
  auto all = client->GetMSACert("");
  auto one = client->GetMSACert("com.ostrel.demogame.mi");
  ASSERT_TRUE(all && one);
  EXPECT_GT(all->Certs.size(), 1u);
  ASSERT_EQ(one->Certs.size(), 1u);
  EXPECT_TRUE(one->Certs[0].CertPem.starts_with("-----BEGIN CERTIFICATE-----"));

  auto android = client->GetAndroidSigningKey();
  ASSERT_TRUE(android) << android.error().message();
  EXPECT_EQ(android->KeyAlias, "demo");
  EXPECT_EQ(android->KeyPassword, android->Password);
  EXPECT_GT(android->Keystore.size(), 1000u);

  auto harmony = client->GetSigningKey("harmonyos", "release");
  ASSERT_TRUE(harmony);
  // GetSigningKey returns a variant, and the platform decides which key type it holds.
  EXPECT_EQ(std::get<core::HarmonyOSSigningKey>(*harmony).KeyAlias, "demo_release");

  auto requests = server->requests();
  ASSERT_TRUE(requests);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& r : *requests) seen.emplace_back(r.path, r.query);
  // The recorded requests match the call order, with path and query kept apart.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"/v1/build/distros", "platform=android"},
                      {"/v1/build/parameters", "distro=xiaomi"},
                      {"/v1/build/msa-certs", ""},
                      {"/v1/build/msa-certs", "bundle_id=com.ostrel.demogame.mi"},
                      {"/v1/build/signing-key", "platform=android"},
                      {"/v1/build/signing-key", "platform=harmonyos&type=release"},
                  }));
  // Basic credentials are the base64 of "gameId:buildKey", and every request carries them.
  std::string basic =
      "Basic " + base::encodeBase64(std::string(testing::kExampleGameId) + ":" + testing::kExampleBuildKey);
  for (const auto& r : *requests) {
    EXPECT_EQ(r.authorization, basic);
    EXPECT_EQ(r.userAgent, client->userAgent());
  }
}

TEST_F(ClientTest, FailedAnswersBecomeErrorsWithTraceIds) {
  const std::string url = server->url() + "/v1/build/distros?platform=android";
  // The server's own error record.
  fault({{"path", "/v1/build/distros"},
         {"status", 404},
         {"json", {{"error", "NotFound"}, {"message", "no game"}}},
         {"headers", {{"x-trace-id", "trace-404"}}},
         {"times", 1}});
  auto e404 = client->ListDistros("android");
  ASSERT_FALSE(e404);
  EXPECT_EQ(e404.error().message(), "ErrorCode: NotFound, Message: no game, TraceId: trace-404");

  // An HTML page from a proxy, without trace header.
  fault({{"path", "/v1/build/distros"},
         {"status", 502},
         {"body", "<html>Bad Gateway</html>"},
         {"content_type", "text/html"},
         {"trace_id", false},
         {"times", 1}});
  auto e502 = client->ListDistros("android");
  ASSERT_FALSE(e502);
  // A body that is not an error record still becomes an error naming the URL, status and parse
  // cause. trace_id is empty because the fault suppresses the header.
  EXPECT_TRUE(e502.error().message().starts_with("failed to parse ErrorResponse, url = " + url +
                                                 ", status_code = 502, cause = "))
      << e502.error().message();
  EXPECT_TRUE(e502.error().message().ends_with(", trace_id = ")) << e502.error().message();

  // Only 200 is success: a 201 body is read as an error record.
  fault({{"path", "/v1/build/distros"},
         {"status", 201},
         {"json", {{"error", "Created"}, {"message", "odd"}}},
         {"times", 1}});
  auto e201 = client->ListDistros("android");
  ASSERT_FALSE(e201);
  // The server attaches a trace ID by default, so the message must carry the one it recorded for
  // this request.
  EXPECT_EQ(e201.error().message(), "ErrorCode: Created, Message: odd, TraceId: " + lastTraceId());

  // A 200 whose body is not the expected JSON.
  fault({{"path", "/v1/build/distros"}, {"status", 200}, {"body", "<html>login</html>"}, {"times", 1}});
  EXPECT_FALSE(client->ListDistros("android"));
  fault(
      {{"path", "/v1/build/distros"}, {"json", {{"distros", {{{"distro", "a"}, {"domains", "sdk"}}}}}}, {"times", 1}});
  auto wrongType = client->ListDistros("android");
  ASSERT_FALSE(wrongType);
  // A type mismatch is reported with the JSON path of the bad member.
  EXPECT_EQ(wrongType.error().message(), "json: cannot unmarshal string into distros[0].domains of type []string");

  // Broken connections are transport errors that name the URL.
  for (const nlohmann::json& f : {nlohmann::json{{"path", "/v1/build/distros"}, {"truncate", 10}, {"times", 1}},
                                  nlohmann::json{{"path", "/v1/build/distros"}, {"drop", true}, {"times", 1}}}) {
    fault(f);
    auto broken = client->ListDistros("android");
    ASSERT_FALSE(broken) << f.dump();
    // A truncated body and a dropped connection both yield an error prefixed with the method and
    // quoted URL.
    EXPECT_TRUE(broken.error().message().starts_with("Get \"" + url + "\": ")) << broken.error().message();
  }
  EXPECT_TRUE(client->ListDistros("android")) << "the faults were used up";
}

TEST_F(ClientTest, SigningKeyAnswersAreCheckedPerPlatform) {
  // An Android keystore must decode as base64, and invalid input is refused with the decoder's
  // message.
  GetSigningKeyResponse bad{"android", {{"keystore", "not*base64"}, {"password", "p"}}};
  auto badKey = ConvertSignKeyResponseToCore(bad, "android");
  ASSERT_FALSE(badKey);
  EXPECT_TRUE(badKey.error().message().starts_with("illegal base64 data")) << badKey.error().message();

  GetSigningKeyResponse webgl{"webgl", {{"x", "y"}}};
  EXPECT_EQ(ConvertSignKeyResponseToCore(webgl, "webgl").error().message(), "unsupported platform: webgl");

  // The iOS answer's certificate fields map onto IOSSigningKey.
  GetSigningKeyResponse ios{"ios",
                            {{"certificate_name", "n"}, {"certificate_serial_number", "s"}, {"certificate_sha1", "h"}}};
  auto key = ConvertSignKeyResponseToCore(ios, "ios");
  ASSERT_TRUE(key);
  EXPECT_EQ(std::get<core::IOSSigningKey>(*key).CertSha1, "h");
}

TEST_F(ClientTest, AStalledServerIsAbandoned) {
  ::setenv("VELTO_HTTP_STALL_TIMEOUT", "1", 1);
  // The server's 4000 ms delay outlasts the timeout of 1 set through the environment. The client
  // was built in SetUp, so the variable takes effect when the request runs, and it is removed
  // right after.
  fault({{"path", "/v1/build/distros"}, {"delay_ms", 4000}, {"times", 1}});
  auto stalled = client->ListDistros("android");
  ::unsetenv("VELTO_HTTP_STALL_TIMEOUT");
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().message().starts_with("Get \"")) << stalled.error().message();
}

TEST(HttpClientTransport, RefusedConnectionNamesTheUrl) {
  // Nothing answers on loopback port 1, so the call fails with the full request URL in the
  // message.
  auto made = NewClient({WithUsername("g"), WithPassword("k"), WithEndpoint("http://127.0.0.1:1")});
  ASSERT_TRUE(made);
  auto r = made->ListDistros("android");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Get \"http://127.0.0.1:1/v1/build/distros?platform=android\": "))
      << r.error().message();
  // NewClient accepts an ftp endpoint, and the failure appears only when a request is made.
  auto bad = NewClient({WithUsername("g"), WithPassword("k"), WithEndpoint("ftp://x")});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ListDistros("android"));
}

}  // namespace
}  // namespace velto::http
