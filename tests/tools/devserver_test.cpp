// velto-devserver through the real binary: authentication, the four operations, the example game's data,
// faults, static files and request recording.
#include "support/devserver.hpp"
#include "support/text.hpp"

#include "core/android/packer/domains.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The five platforms the tests walk; each must be one the server accepts in the platform query,
// because getJson fails the test on any non-200 answer.
const std::vector<std::string> kPlatforms = {"android", "ios", "harmonyos", "webgl", "windows"};

// --- Helpers --------------------------------------------------------------------------------

httplib::Client clientFor(const DevServer& server, const char* user = kExampleGameId,
                          const char* password = kExampleBuildKey) {
  // A fresh client per call, so each caller gets its own connection and its own auth settings.
  // Passing a null user leaves out the Authorization header, which the static-file requests use.
  httplib::Client c("127.0.0.1", server.port());
  if (user) c.set_basic_auth(user, password);
  // A ten-second read timeout bounds every request, so a hung answer fails the test instead of
  // stalling it.
  c.set_read_timeout(10, 0);
  return c;
}

// With exceptions off, malformed input yields a discarded value rather than throwing. is_object()
// and similar checks on it are then false, so a bad body fails the expectations instead of
// aborting the test.
json parse(const std::string& body) { return json::parse(body, nullptr, /*allow_exceptions=*/false); }

// Expects the build server's error body and a trace header; returns the error code.
std::string expectErrorAnswer(const httplib::Result& r, int status) {
  // Returns an empty code when there is no response or the body is not an object, so a caller
  // comparing the result with an expected code fails as well.
  EXPECT_TRUE(r) << httplib::to_string(r.error());
  if (!r) return {};
  EXPECT_EQ(r->status, status) << r->body;
  json body = parse(r->body);
  EXPECT_TRUE(body.is_object()) << r->body;
  if (!body.is_object()) return {};
  // Both fields must be non-empty strings; an empty error or message counts as a malformed error
  // body.
  EXPECT_TRUE(body["error"].is_string() && !body["error"].get<std::string>().empty()) << r->body;
  EXPECT_TRUE(body["message"].is_string() && !body["message"].get<std::string>().empty()) << r->body;
  EXPECT_FALSE(r->get_header_value("x-trace-id").empty());
  // value() yields an empty string if "error" is not a string, so callers never see a type
  // exception.
  return body.value("error", "");
}

// Sends `request` as is on a fresh connection and returns every byte received until the server closes.
std::string rawExchange(int port, const std::string& request) {
  // Plain sockets are used instead of httplib so the test sees the exact bytes on the wire,
  // including short bodies, raw headers and closes without any answer.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "<socket failed>";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  timeval timeout{10, 0};
  // The receive timeout keeps recv from blocking forever if the server neither answers nor closes;
  // a timeout ends the loop like a close.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of a SIGPIPE that
  // would kill the test process. A partial send counts as failure.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Reads until recv returns 0 (orderly close) or an error, so the result is everything the
    // server sent on this connection.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) received.append(buf, static_cast<size_t>(n));
  } else {
    // A marker string instead of an empty result keeps a failed connection distinguishable from a
    // server that closed without sending anything.
    received = "<connect or send failed>";
  }
  close(fd);
  return received;
}

std::string rawGet(int port, const std::string& target, const std::string& extraHeaders = "") {
  // Connection: close makes the server end the connection after one answer, which is what ends the
  // read loop in rawExchange. extraHeaders must already end each line in CRLF; the final CRLF
  // closes the header block.
  return rawExchange(port,
                     "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n");
}

std::string basicAuthHeader(const char* user, const char* password) {
  // Builds the same header value httplib would send, as a complete header line for the raw
  // requests.
  auto [name, value] = httplib::make_basic_authentication_header(user, password);
  return name + ": " + value + "\r\n";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps bytes as they are, so the content compares exactly with what the server
  // sends.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string decodeBase64(const std::string& text) {
  // EVP_DecodeBlock writes at most three bytes per four input characters, so the input length is
  // always enough room.
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding positions as output bytes, so they are removed here. For
  // example, "QQ==" decodes to 3 bytes by its count, of which 3 - 2 = 1 is real.
  size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr readPemCertificate(const std::string& pem) {
  // The memory BIO only reads the string and is freed right after parsing; the certificate does
  // not depend on it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // On a parse failure the pointer is null, so callers test it with ASSERT_TRUE or EXPECT_TRUE.
  return X509Ptr(cert, X509_free);
}

std::string commonName(X509* cert) {
  char buf[256] = {};
  // The zero-filled buffer gives an empty string when the subject has no common name; longer names
  // are cut to fit 256 bytes.
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
  return buf;
}

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts its own server process, so faults and recorded requests from one test never
    // reach another.
    auto started = DevServer::start();
    // A fatal failure in SetUp skips the test body, so server() is never used while server_ is
    // empty.
    ASSERT_TRUE(started) << started.error().message();
    server_.emplace(std::move(*started));
  }

  DevServer& server() { return *server_; }

  // Fetches a build API target with the example game's credentials. It checks the success contract
  // (status 200, JSON content type, a trace id) before returning the parsed body. The result is
  // null on a transport failure.
  json getJson(const std::string& target) {
    auto c = clientFor(server());
    auto r = c.Get(target);
    EXPECT_TRUE(r) << target << ": " << httplib::to_string(r.error());
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << target << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(r->get_header_value("x-trace-id").empty());
    return parse(r->body);
  }

  std::optional<DevServer> server_;
};

// --- Authentication and games -----------------------------------------------------------------

TEST_F(DevServerTest, BasicAuthenticationNeedsTheGamesOwnBuildKey) {
  // Each case installs its own credentials on a fresh client, so auth from one case cannot carry
  // into the next.
  struct Case {
    const char* name;
    std::function<void(httplib::Client&)> authorize;
    int status;
  };
  const std::vector<Case> cases = {
      {"no header", [](httplib::Client&) {}, 401},
      {"wrong key", [](httplib::Client& c) { c.set_basic_auth(kExampleGameId, "wrong"); }, 401},
      {"other game's key", [](httplib::Client& c) { c.set_basic_auth(kExampleGameId, kOtherBuildKey); }, 401},
      {"key of this game for the other", [](httplib::Client& c) { c.set_basic_auth(kOtherGameId, kExampleBuildKey); },
       401},
      {"unknown game", [](httplib::Client& c) { c.set_basic_auth("999999", kExampleBuildKey); }, 401},
      {"bearer token", [](httplib::Client& c) { c.set_bearer_token_auth(kExampleBuildKey); }, 401},
      {"example game", [](httplib::Client& c) { c.set_basic_auth(kExampleGameId, kExampleBuildKey); }, 200},
      {"other game", [](httplib::Client& c) { c.set_basic_auth(kOtherGameId, kOtherBuildKey); }, 200},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    httplib::Client c("127.0.0.1", server().port());
    tc.authorize(c);
    // All three operations are checked per case, because authentication must hold for each
    // endpoint and not only for one.
    for (const char* target :
         {"/v1/build/distros?platform=android", "/v1/build/msa-certs", "/v1/build/signing-key?platform=android"}) {
      SCOPED_TRACE(target);
      auto r = c.Get(target);
      ASSERT_TRUE(r);
      // A refusal must carry both the Unauthorized error body and a Basic challenge in
      // WWW-Authenticate.
      if (tc.status == 401) {
        EXPECT_EQ(expectErrorAnswer(r, 401), "Unauthorized");
        EXPECT_NE(r->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
      } else {
        EXPECT_EQ(r->status, 200) << r->body;
      }
    }
  }
}

TEST_F(DevServerTest, GamesAreKeptApart) {
  // The second game's credentials; its answers must differ from the example game's wherever the
  // names overlap.
  auto other = clientFor(server(), kOtherGameId, kOtherBuildKey);
  auto distros = other.Get("/v1/build/distros?platform=android");
  ASSERT_TRUE(distros && distros->status == 200);
  std::set<std::string> names;
  const json list = parse(distros->body)["distros"];
  for (const auto& d : list) names.insert(d["distro"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"official", "bilibili"}));

  // Both games have a distro "official": each sees its own.
  auto mine = getJson("/v1/build/parameters?distro=official");
  // The same distro name is resolved within the authenticated game; the two version strings below
  // show which game's record was used.
  auto theirs = other.Get("/v1/build/parameters?distro=official");
  ASSERT_TRUE(theirs && theirs->status == 200);
  EXPECT_EQ(mine["parameters"]["sdk_android_version"], "4.6.2");
  EXPECT_EQ(parse(theirs->body)["parameters"]["sdk_android_version"], "4.5.0");

  // A distro that exists only for the example game is unknown to the other game, not forbidden.
  EXPECT_EQ(expectErrorAnswer(other.Get("/v1/build/parameters?distro=xiaomi"), 404), "NotFound");
  auto key = other.Get("/v1/build/signing-key?platform=android");
  ASSERT_TRUE(key && key->status == 200);
  EXPECT_EQ(parse(key->body)["signing_key"]["key_alias"], "other");
  auto certs = other.Get("/v1/build/msa-certs");
  ASSERT_TRUE(certs && certs->status == 200);
  // The other game is served only its own certificate; the example game's certificates must not
  // leak into its list.
  ASSERT_EQ(parse(certs->body)["msa_certs"].size(), 1u);
  EXPECT_EQ(parse(certs->body)["msa_certs"][0]["bundle_id"], "com.ostrel.othergame");
}

// --- The four operations on the example game ----------------------------------------------------

TEST_F(DevServerTest, DistrosOfEveryPlatformHaveTheServerShape) {
  // The exact distro set per platform; comparing sets makes the order of the answer irrelevant.
  const std::map<std::string, std::set<std::string>> expected = {
      {"android", {"official", "xiaomi", "huawei", "oppo", "vivo", "taptap", "honor"}},
      {"ios", {"app_store", "testflight"}},
      {"harmonyos", {"huawei_appgallery", "official_harmony"}},
      {"webgl", {"minigame_weixin", "minigame_douyin"}},
      {"windows", {"steam", "official_pc"}},
  };
  // Every key except "domains" must be one of these and hold a string; any other key in a distro
  // fails the test.
  const std::set<std::string> stringKeys = {"distro",        "platform",  "display_name", "description",
                                            "game_icon_url", "bundle_id", "variant_mode"};
  for (const auto& platform : kPlatforms) {
    SCOPED_TRACE(platform);
    json answer = getJson("/v1/build/distros?platform=" + platform);
    ASSERT_TRUE(answer.is_object());
    // The answer is an object with exactly one key, so extra top-level fields are rejected.
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_TRUE(answer["distros"].is_array());
    std::set<std::string> names;
    for (const auto& d : answer["distros"]) {
      for (const auto& [key, value] : d.items()) {
        if (key == "domains") {
          ASSERT_TRUE(value.is_array());
          for (const auto& domain : value) EXPECT_TRUE(domain.is_string());
        } else {
          EXPECT_TRUE(stringKeys.contains(key)) << "unexpected key " << key;
          EXPECT_TRUE(value.is_string()) << key;
        }
      }
      EXPECT_EQ(d["platform"], platform);
      EXPECT_TRUE(d["domains"].is_array());
      names.insert(d["distro"].get<std::string>());
    }
    EXPECT_EQ(names, expected.at(platform));
  }

  // The example covers a distro without description and one without icon.
  json android = getJson("/v1/build/distros?platform=android")["distros"];
  // value(key, "") treats a missing key and an empty string alike, so either counts as lacking.
  auto lacks = [&](const char* key) {
    return std::any_of(android.begin(), android.end(), [&](const json& d) { return d.value(key, "").empty(); });
  };
  EXPECT_TRUE(lacks("description"));
  EXPECT_TRUE(lacks("game_icon_url"));
}

TEST_F(DevServerTest, ParametersAnswerNamesTheDistroAndHoldsStrings) {
  json answer = getJson("/v1/build/parameters?distro=xiaomi");
  ASSERT_TRUE(answer.is_object());
  // Exactly two keys: the distro name echoed back and the parameter map.
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer["distro"], "xiaomi");
  ASSERT_TRUE(answer["parameters"].is_object());
  // Parameters are a flat map of strings only; numbers or nested objects would fail here.
  for (const auto& [key, value] : answer["parameters"].items()) EXPECT_TRUE(value.is_string()) << key;
  EXPECT_EQ(answer["parameters"]["xiaomi_app_id"], "2882303761520298765");
}

// Setup may swap "upush" for any of its vendor variants, so a distro with push must carry what each needs.
const std::vector<std::string> kPushVariants = {"upush_honor", "upush_huawei", "upush_meizu",
                                                "upush_oppo",  "upush_vivo",   "upush_xiaomi"};

TEST_F(DevServerTest, ExampleAndroidDistrosCarryWhatTheirDomainsNeed) {
  bool someUnusedVersion = false, someProvider = false;
  // Both games are walked, so the example data of each must satisfy the packer's domain registry.
  for (auto [user, key] : {std::pair{kExampleGameId, kExampleBuildKey}, std::pair{kOtherGameId, kOtherBuildKey}}) {
    auto c = clientFor(server(), user, key);
    auto distros = c.Get("/v1/build/distros?platform=android");
    ASSERT_TRUE(distros && distros->status == 200);
    const json list = parse(distros->body)["distros"];
    for (const auto& d : list) {
      const std::string name = d["distro"];
      SCOPED_TRACE(std::string(user) + "/" + name);
      auto r = c.Get("/v1/build/parameters?distro=" + name);
      ASSERT_TRUE(r && r->status == 200);
      // Converting to a string map throws if any value is not a string, which fails the test.
      const auto params = parse(r->body)["parameters"].get<std::map<std::string, std::string>>();
      auto domains = d["domains"].get<std::vector<std::string>>();
      // A distro with "upush" is checked with all the vendor variants too, since setup may pick
      // any of them.
      if (std::find(domains.begin(), domains.end(), "upush") != domains.end())
        domains.insert(domains.end(), kPushVariants.begin(), kPushVariants.end());

      // The registry knows every domain, and each finds its version and placeholder parameters.
      auto selected = android::packer::GetDistroDomains(domains, name, params);
      // GetDistroDomains must accept every listed domain name for this distro and its parameters.
      ASSERT_TRUE(selected) << selected.error().message();
      std::set<std::string> versionKeys;
      // Every selected domain must build its Gradle snippet from these parameters. Artifact
      // domains also add the key naming their version parameter.
      for (const auto& [domain, object] : *selected) {
        auto gradle = object->GetGradle(params, "landscape");
        EXPECT_TRUE(gradle) << domain << ": " << gradle.error().message();
        if (object->IsArtifact()) versionKeys.insert(object->GetVersionKey());
      }
      // Marks that some distro carries an sdk_android_version parameter that none of its artifact
      // domains reads. This shows the example data covers unused version parameters.
      for (const auto& [k, v] : params)
        if (k.starts_with("sdk_android_version") && !versionKeys.contains(k)) someUnusedVersion = true;
      // When a provider parameter is present, the app id parameter whose name ends in that
      // provider's value must exist too.
      if (auto provider = params.find("ostrel_account_nvs_provider"); provider != params.end()) {
        someProvider = true;
        EXPECT_TRUE(params.contains("ostrel_account_nvs_app_id_" + provider->second));
      }
    }
  }
  // These flags are set across both games and all distros; a single distro exercising each case is
  // enough.
  EXPECT_TRUE(someUnusedVersion) << "no distro carries a version parameter of a domain it does not use";
  EXPECT_TRUE(someProvider) << "no distro exercises ostrel_account_nvs_provider";
}

TEST_F(DevServerTest, MsaCertificatesAreRealAndCoverTheDistrosThatNeedThem) {
  std::set<std::string> needed;
  // The needed bundle ids come from the distros that list either of the two domains requiring a
  // certificate, on both platforms that can have them.
  for (const char* platform : {"android", "harmonyos"}) {
    const json list = getJson(std::string("/v1/build/distros?platform=") + platform)["distros"];
    for (const auto& d : list)
      for (const auto& domain : d["domains"])
        if (domain == "applog" || domain == "kwaimonitor") needed.insert(d["bundle_id"].get<std::string>());
  }
  // An empty set would make the equality check below pass trivially, so it is ruled out first.
  ASSERT_FALSE(needed.empty());

  json all = getJson("/v1/build/msa-certs");
  ASSERT_EQ(all.size(), 1u);
  std::set<std::string> served;
  for (const auto& cert : all["msa_certs"]) {
    // Each entry has exactly the bundle id and the PEM text.
    ASSERT_EQ(cert.size(), 2u);
    std::string bundle = cert["bundle_id"];
    served.insert(bundle);
    X509Ptr x509 = readPemCertificate(cert["cert_pem"]);
    ASSERT_TRUE(x509) << bundle;
    // The certificate's subject common name must equal the bundle id it is served for, so the PEM
    // is a real certificate for that bundle.
    EXPECT_EQ(commonName(x509.get()), bundle);
  }
  // Set equality: no needed bundle is missing and no extra certificate is served.
  EXPECT_EQ(served, needed);

  json one = getJson("/v1/build/msa-certs?bundle_id=com.ostrel.demogame.mi");
  ASSERT_EQ(one["msa_certs"].size(), 1u);
  EXPECT_EQ(one["msa_certs"][0]["bundle_id"], "com.ostrel.demogame.mi");
  // An unknown bundle id filter gives an empty list with status 200, not a 404.
  EXPECT_TRUE(getJson("/v1/build/msa-certs?bundle_id=com.unknown")["msa_certs"].empty());
}

TEST_F(DevServerTest, AndroidKeystoreOpensWithItsPasswordAndAlias) {
  json answer = getJson("/v1/build/signing-key?platform=android");
  EXPECT_EQ(answer["platform"], "android");
  json key = answer["signing_key"];
  ASSERT_TRUE(key["keystore"].is_string());
  std::string der = decodeBase64(key["keystore"]);
  // The base64 field must decode to exactly the keystore file from the example data.
  EXPECT_EQ(der, readFile(exampleGameDir() / "keys" / "android-demo-game.p12"));

  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_PKCS12 advances p past the parsed bytes, which is why a separate pointer into der is
  // passed.
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())),
                                                      PKCS12_free);
  ASSERT_TRUE(p12);
  EVP_PKEY* pkey = nullptr;
  X509* cert = nullptr;
  // Parsing succeeds only with the right password, so this checks the password field against the
  // keystore.
  ASSERT_EQ(PKCS12_parse(p12.get(), key["password"].get<std::string>().c_str(), &pkey, &cert, nullptr), 1);
  // PKCS12_parse hands back owned objects; the certificate is kept under a deleter, while the key
  // is only needed to prove it was present.
  X509Ptr certOwner(cert, X509_free);
  EVP_PKEY_free(pkey);
  EXPECT_NE(pkey, nullptr);
  int aliasLength = 0;
  // The alias is a byte string that need not end in a null byte, so it is copied using the
  // returned length.
  const unsigned char* alias = X509_alias_get0(cert, &aliasLength);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(aliasLength)), key["key_alias"]);
}

TEST_F(DevServerTest, IosAndHarmonyOsKeysHaveTheirFields) {
  json ios = getJson("/v1/build/signing-key?platform=ios");
  EXPECT_EQ(ios["platform"], "ios");
  for (const char* field : {"certificate_name", "certificate_serial_number", "certificate_sha1"})
    EXPECT_FALSE(ios["signing_key"].value(field, "").empty()) << field;
  // The SHA-1 fingerprint must be 40 characters, two hex digits for each of the digest's 20 bytes.
  EXPECT_EQ(ios["signing_key"]["certificate_sha1"].get<std::string>().size(), 40u);

  // The HarmonyOS signing key depends on the type query, so each of the three types is fetched and
  // checked separately.
  for (const char* type : {"debug", "release", "internal_testing"}) {
    SCOPED_TRACE(type);
    json answer = getJson(std::string("/v1/build/signing-key?platform=harmonyos&type=") + type);
    EXPECT_EQ(answer["platform"], "harmonyos");
    json key = answer["signing_key"];
    EXPECT_EQ(key["type"], type);
    EXPECT_FALSE(key.value("key_alias", "").empty());
    // The certificate field is base64 of PEM text, decoded before PEM parsing.
    X509Ptr cert = readPemCertificate(decodeBase64(key["certificate"]));
    EXPECT_TRUE(cert);

    // The profile is a signed CMS structure whose content names the HarmonyOS bundle.
    std::string profile = decodeBase64(key["profile"]);
    // The profile field is base64 of a DER-encoded CMS structure.
    BIO* in = BIO_new_mem_buf(profile.data(), static_cast<int>(profile.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    ASSERT_NE(cms, nullptr);
    BIO* out = BIO_new(BIO_s_mem());
    // CMS_NO_SIGNER_CERT_VERIFY checks the signature without building a certificate chain. On
    // success the signed content is written to out.
    EXPECT_EQ(CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY), 1);
    char* data = nullptr;
    // The memory BIO owns the data pointer, so the content is copied into a string and parsed
    // before BIO_free(out).
    long length = BIO_get_mem_data(out, &data);
    json content = parse(std::string(data, static_cast<size_t>(length)));
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    EXPECT_EQ(content["bundle-info"]["bundle-name"], "com.ostrel.demogame.hm");
  }
}

TEST_F(DevServerTest, BadRequestsGetAnErrorBody) {
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  // Status codes follow the case. A missing or unknown value in a fixed set (platform) is 400,
  // while an unknown record (distro, key type, a platform without a signing key, an unknown path)
  // is 404. The wrong method is 405.
  const std::vector<Case> cases = {
      {"GET", "/v1/build/parameters?distro=nope", 404},
      {"GET", "/v1/build/parameters", 400},
      {"GET", "/v1/build/distros?platform=mac", 400},
      {"GET", "/v1/build/distros", 400},
      {"GET", "/v1/build/signing-key?platform=harmonyos&type=nope", 404},
      {"GET", "/v1/build/signing-key?platform=harmonyos", 404},
      {"GET", "/v1/build/signing-key?platform=webgl", 404},
      {"GET", "/v1/build/signing-key?platform=mac", 400},
      {"GET", "/v1/build/nothing", 404},
      {"POST", "/v1/build/distros?platform=android", 405},
      {"GET", "/elsewhere", 404},
  };
  auto c = clientFor(server());
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.method) + " " + tc.target);
    // POST sends an empty text body; only the method differs from the GET case.
    auto r = std::string(tc.method) == "GET" ? c.Get(tc.target) : c.Post(tc.target, "", "text/plain");
    // Every case must get the JSON error body and a trace id, whatever its status.
    expectErrorAnswer(r, tc.status);
  }
}

TEST_F(DevServerTest, IconUrlsPointBackAtTheServer) {
  // Counts the distros with an icon, so the test cannot pass with none.
  int icons = 0;
  for (const auto& platform : kPlatforms) {
    const json list = getJson("/v1/build/distros?platform=" + platform)["distros"];
    for (const auto& d : list) {
      std::string url = d.value("game_icon_url", "");
      if (url.empty()) continue;
      SCOPED_TRACE(url);
      // Icon URLs are absolute and start with this server's own base URL, so the server inserts
      // its actual address.
      ASSERT_TRUE(url.starts_with(server().url() + "/static/icons/"));
      httplib::Client plain("127.0.0.1", server().port());  // icons need no authentication
      // Stripping the base URL leaves the path to request on the same server.
      auto r = plain.Get(url.substr(server().url().size()));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
      // The body must begin with the PNG signature, so an actual image came back, not an error
      // page labelled as PNG.
      EXPECT_TRUE(r->body.starts_with("\x89PNG\r\n\x1a\n"));
      ++icons;
    }
  }
  EXPECT_GE(icons, 5);
}

// --- Faults ------------------------------------------------------------------------------------

TEST_F(DevServerTest, FaultsReplaceOrChangeTheAnswer) {
  const std::string distros = "/v1/build/distros?platform=android";
  struct Case {
    const char* name;
    json fault;
    std::string target;
    std::function<void(const httplib::Response&)> check;
  };
  // A fault matches on path, and optionally on query and method. It replaces status, body or
  // headers in any combination, leaving the rest of the normal answer in place.
  const std::vector<Case> cases = {
      {"404 with an error body",
       {{"path", "/v1/build/distros"}, {"status", 404}, {"json", {{"error", "DistroNotFound"}, {"message", "gone"}}}},
       distros,
       [](const httplib::Response& r) {
         EXPECT_EQ(r.status, 404);
         EXPECT_EQ(parse(r.body), (json{{"error", "DistroNotFound"}, {"message", "gone"}}));
         EXPECT_FALSE(r.get_header_value("x-trace-id").empty());
       }},
      {"502 HTML page without trace header",
       {{"path", "/v1/build/distros"},
        {"status", 502},
        {"body", "<html><body>Bad Gateway</body></html>"},
        {"content_type", "text/html"},
        {"trace_id", false}},
       distros,
       [](const httplib::Response& r) {
         EXPECT_EQ(r.status, 502);
         EXPECT_EQ(r.body, "<html><body>Bad Gateway</body></html>");
         EXPECT_EQ(r.get_header_value("Content-Type"), "text/html");
         EXPECT_FALSE(r.has_header("x-trace-id"));
       }},
      {"201 with a JSON body",
       {{"path", "/v1/build/distros"}, {"status", 201}, {"json", {{"distros", json::array()}}}},
       distros,
       [](const httplib::Response& r) {
         EXPECT_EQ(r.status, 201);
         EXPECT_EQ(parse(r.body), (json{{"distros", json::array()}}));
         EXPECT_EQ(r.get_header_value("Content-Type"), "application/json");
       }},
      {"content type only, normal body",
       {{"path", "/v1/build/distros"}, {"content_type", "text/html"}},
       distros,
       [](const httplib::Response& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_EQ(r.get_header_value("Content-Type"), "text/html");
         // With only content_type set, the real answer is still sent: seven android distros for
         // the example game.
         EXPECT_EQ(parse(r.body)["distros"].size(), 7u);
       }},
      {"fixed trace id",
       {{"path", "/v1/build/parameters"},
        {"status", 500},
        {"json", {{"error", "E"}, {"message", "m"}}},
        {"headers", {{"x-trace-id", "trace-123"}}}},
       "/v1/build/parameters?distro=xiaomi",
       [](const httplib::Response& r) {
         EXPECT_EQ(r.status, 500);
         // The fault's header replaces the generated trace id instead of adding a second one.
         EXPECT_EQ(r.get_header_value_count("x-trace-id"), 1u);
         EXPECT_EQ(r.get_header_value("x-trace-id"), "trace-123");
       }},
      {"query must match: other platform untouched",
       {{"path", "/v1/build/distros"}, {"query", {{"platform", "ios"}}}, {"status", 503}},
       distros,
       [](const httplib::Response& r) { EXPECT_EQ(r.status, 200); }},
      {"query must match: named platform hit",
       {{"path", "/v1/build/signing-key"},
        {"query", {{"platform", "harmonyos"}, {"type", "release"}}},
        {"status", 503}},
       "/v1/build/signing-key?type=release&platform=harmonyos",
       [](const httplib::Response& r) { EXPECT_EQ(r.status, 503); }},
      {"method must match",
       {{"path", "/v1/build/distros"}, {"method", "POST"}, {"status", 503}},
       distros,
       [](const httplib::Response& r) { EXPECT_EQ(r.status, 200); }},
      {"${SERVER} in a fault body",
       {{"path", "/v1/build/distros"}, {"body", "see ${SERVER}/x"}},
       distros,
       [this](const httplib::Response& r) { EXPECT_EQ(r.body, "see " + server().url() + "/x"); }},
  };
  auto c = clientFor(server());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Faults are cleared before each case, so only the current case's fault is active.
    ASSERT_TRUE(server().clearFaults());
    auto added = server().addFault(tc.fault);
    ASSERT_TRUE(added) << added.error().message();
    auto r = c.Get(tc.target);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    tc.check(*r);
  }
}

TEST_F(DevServerTest, FaultWithTimesServesOnlyTheNextRequests) {
  // times 2 makes the fault serve exactly the next two matching requests and then disappear.
  ASSERT_TRUE(server().addFault({{"path", "/v1/build/msa-certs"}, {"status", 503}, {"times", 2}}));
  auto c = clientFor(server());
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    auto r = c.Get("/v1/build/msa-certs");
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
  }
  // Four requests: two faulted, then two normal answers.
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200}));
}

TEST_F(DevServerTest, DelayHoldsOneAnswerWhileOthersGoOn) {
  // No times field, so the delay applies to every parameters request for the rest of the test.
  ASSERT_TRUE(server().addFault({{"path", "/v1/build/parameters"}, {"delay_ms", 1500}}));
  // start is taken before the thread is created, so delayedTook covers the whole wait of the
  // delayed request.
  auto start = std::chrono::steady_clock::now();
  std::optional<int> delayedStatus;
  std::chrono::steady_clock::duration delayedTook{};
  std::thread delayed([&] {
    auto c = clientFor(server());
    auto r = c.Get("/v1/build/parameters?distro=vivo");
    delayedTook = std::chrono::steady_clock::now() - start;
    // delayedStatus stays empty if the request failed, which makes the check on it fail.
    if (r) delayedStatus = r->status;
  });
  // The pause lets the delayed request reach the server before the quick one, so the quick one
  // runs while the other is held.
  std::this_thread::sleep_for(100ms);
  auto quickStart = std::chrono::steady_clock::now();
  auto c = clientFor(server());
  auto quick = c.Get("/v1/build/distros?platform=android");
  auto quickTook = std::chrono::steady_clock::now() - quickStart;
  delayed.join();
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->status, 200);
  // The quick answer coming in well under the delay shows that one delayed request does not block
  // the others.
  EXPECT_LT(quickTook, 1000ms);
  EXPECT_EQ(delayedStatus, 200);
  EXPECT_GE(delayedTook, 1500ms);
}

TEST_F(DevServerTest, TruncatedBodyPromisesMoreThanItSends) {
  struct Case {
    const char* name;
    std::string target;
    std::string path;
    std::string auth;
    size_t cut;
  };
  // Each case is fetched whole first to learn its real body, then once more with a truncate fault
  // of cut bytes.
  const std::vector<Case> cases = {
      // A client that accepts gzip still gets the bytes as they are, so lengths and cuts mean what they say.
      {"build API answer", "/v1/build/parameters?distro=vivo", "/v1/build/parameters",
       basicAuthHeader(kExampleGameId, kExampleBuildKey) + "Accept-Encoding: gzip\r\n", 10},
      {"static file", "/static/icons/vivo.png", "/static/icons/vivo.png", "", 5},
      {"nothing of the body", "/static/icons/vivo.png", "/static/icons/vivo.png", "", 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The raw exchange keeps the body as sent; httplib would report an error on a short body
    // instead of returning it.
    std::string whole = rawGet(server().port(), tc.target, tc.auth);
    std::string wholeBody = whole.substr(whole.find("\r\n\r\n") + 4);
    // The cut must be shorter than the real body, or the fault would not shorten anything.
    ASSERT_GT(wholeBody.size(), tc.cut);
    // No Content-Encoding proves the body was not compressed, so byte counts and cuts apply
    // directly to what is on the wire.
    EXPECT_EQ(whole.find("Content-Encoding"), std::string::npos);

    // times 1 limits the fault to the next request only.
    ASSERT_TRUE(server().addFault({{"path", tc.path}, {"truncate", tc.cut}, {"times", 1}}));
    std::string cut = rawGet(server().port(), tc.target, tc.auth);
    auto headEnd = cut.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << cut;
    std::string head = cut.substr(0, headEnd);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    // The header still promises the full length while only the first cut bytes follow. With a cut
    // of 0 no body bytes are sent at all.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(wholeBody.size())), std::string::npos) << head;
    EXPECT_EQ(cut.substr(headEnd + 4), wholeBody.substr(0, tc.cut));
  }
  // A client sees a read error, not a short success.
  ASSERT_TRUE(server().addFault({{"path", "/v1/build/distros"}, {"truncate", 3}}));
  // This fault has no times, so it stays active; the httplib client treats a body shorter than its
  // Content-Length as a read error.
  auto r = clientFor(server()).Get("/v1/build/distros?platform=android");
  EXPECT_FALSE(r);
}

TEST_F(DevServerTest, HostileBodiesHaveTheSizeAndPaceAsked) {
  const std::string target = "/v1/build/parameters?distro=vivo";
  const std::string auth = basicAuthHeader(kExampleGameId, kExampleBuildKey);
  // Takes everything after the first blank line, so this works only for answers with a fixed
  // length and no chunk framing.
  auto bodyOf = [](const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); };
  const std::string normal = bodyOf(rawGet(server().port(), target, auth));
  ASSERT_FALSE(normal.empty());

  // Padded with spaces, so JSON stays JSON; or cut.
  for (size_t size : {normal.size() + 1000, size_t{10}}) {
    // First pass: normal size plus 1000, which is padded with spaces. Second pass: 10, which cuts
    // the body.
    ASSERT_TRUE(server().addFault({{"path", "/v1/build/parameters"}, {"body_size", size}, {"times", 1}}));
    std::string raw = rawGet(server().port(), target, auth);
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
    // Builds the expected body for either case. For a 120-byte normal body, 1120 gives the body
    // plus 1000 spaces, and 10 gives its first ten bytes.
    std::string expected = (normal + std::string(size > normal.size() ? size - normal.size() : 0, ' ')).substr(0, size);
    EXPECT_EQ(bodyOf(raw), expected);
  }

  // Endless: chunked, and still coming after far more than the answer.
  ASSERT_TRUE(server().addFault({{"path", "/static/icons/vivo.png"}, {"endless", true}, {"times", 1}}));
  // A null user sends no credentials, which static files do not need.
  httplib::Client endless = clientFor(server(), nullptr);
  size_t received = 0;
  std::string head;
  auto r = endless.Get(
      "/static/icons/vivo.png",
      [&](const httplib::Response& res) {
        // The header check records Transfer-Encoding and Content-Length joined by "|", so both are
        // checked in one comparison.
        head = res.get_header_value("Transfer-Encoding") + "|" + res.get_header_value("Content-Length");
        return true;
      },
      [&](const char*, size_t n) {
        received += n;
        // Returning false aborts the download once 8 MiB (8 << 20 = 8388608 bytes) have arrived,
        // far more than the icon.
        return received < (8u << 20);
      });
  // The request fails because the client aborted it; the server had not ended the body by then.
  EXPECT_FALSE(r) << "the client hung up, the server never ended";
  // chunked with an empty Content-Length: an endless body is sent chunked and announces no length.
  EXPECT_EQ(head, "chunked|");
  EXPECT_GE(received, 8u << 20);

  // Trickled: one byte at a time, the whole body in the end.
  ASSERT_TRUE(server().addFault({{"path", "/static/icons/vivo.png"}, {"trickle_ms", 100}, {"body_size", 6}}));
  // trickle_ms 100 with body_size 6 sends six bytes one at a time, 100 ms apart.
  std::vector<size_t> pieces;
  auto start = std::chrono::steady_clock::now();
  auto trickled = clientFor(server(), nullptr).Get("/static/icons/vivo.png", [&](const char*, size_t n) {
    pieces.push_back(n);
    return true;
  });
  ASSERT_TRUE(trickled);
  // Six bytes with five gaps of 100 ms between them take at least 500 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  // Each byte arrives as its own piece, so the receiver sees exactly six calls of one byte each.
  EXPECT_EQ(pieces, std::vector<size_t>(6, 1));
}

TEST_F(DevServerTest, DropClosesTheConnectionWithoutAnswer) {
  ASSERT_TRUE(server().addFault({{"path", "/v1/build/signing-key"}, {"drop", true}, {"times", 1}}));
  // An empty result means the server closed the connection without sending a single byte.
  EXPECT_EQ(rawGet(server().port(), "/v1/build/signing-key?platform=android",
                   basicAuthHeader(kExampleGameId, kExampleBuildKey)),
            "");
  // times 1 means the next request is answered normally again.
  auto after = clientFor(server()).Get("/v1/build/signing-key?platform=android");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);

  auto recorded = server().requests();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 2u);
  // A dropped request is still recorded, with status 0 and no trace id, since no answer was sent.
  EXPECT_EQ((*recorded)[0].status, 0);
  EXPECT_EQ((*recorded)[0].traceId, "");
  EXPECT_EQ((*recorded)[1].status, 200);
}

TEST_F(DevServerTest, ControlFaultsAreCheckedListedAndCleared) {
  // A client without credentials: the control endpoints need no build key.
  httplib::Client c("127.0.0.1", server().port());
  auto bad = c.Post("/_control/faults", R"({"path": "/v1/build/distros", "stauts": 500})", "application/json");
  // The body has a misspelt key; unknown keys are rejected instead of ignored, and the message
  // names the key.
  EXPECT_EQ(expectErrorAnswer(bad, 400), "InvalidArgument");
  EXPECT_NE(bad->body.find("stauts"), std::string::npos);
  expectErrorAnswer(c.Post("/_control/faults", "not json", "application/json"), 400);
  // A fault path must start with a slash.
  expectErrorAnswer(c.Post("/_control/faults", R"({"path": "no-slash"})", "application/json"), 400);
  // Rejected shapes: a zero trickle interval, endless combined with body_size, and a negative
  // body_size.
  for (const char* shape : {R"({"path": "/a", "trickle_ms": 0})", R"({"path": "/a", "endless": true, "body_size": 9})",
                            R"({"path": "/a", "body_size": -1})"})
    expectErrorAnswer(c.Post("/_control/faults", shape, "application/json"), 400);

  // An array adds several faults in one call.
  ASSERT_TRUE(server().addFault(json::array({{{"path", "/a"}, {"status", 500}, {"times", 3}}, {{"path", "/b"}}})));
  auto listed = c.Get("/_control/faults");
  ASSERT_TRUE(listed);
  json faults = parse(listed->body)["faults"];
  ASSERT_EQ(faults.size(), 2u);
  // The listing keeps the order in which faults were added and shows the remaining times.
  EXPECT_EQ(faults[0]["times"], 3);
  ASSERT_TRUE(server().clearFaults());
  EXPECT_TRUE(parse(c.Get("/_control/faults")->body)["faults"].empty());
}

// --- Data files --------------------------------------------------------------------------------

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Including the pid and the test name keeps the folders of concurrent runs and of different
    // tests apart.
    dir_ = fs::temp_directory_path() / ("velto-devserver-test-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Removes the folder and everything the test wrote into it, including symlinks.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the server is started with its path.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  fs::path dir_;
};

// A minimal valid game: id g1, build key k1, one android distro "a" with a single string
// parameter.
constexpr const char* kSmallGame =
    R"({"game_id": "g1", "build_key": "k1", "distros": {"android": [{"distro": "a", "parameters": {"p": "v"}}]}})";

TEST_F(DataFiles, FaultsFromTheDataFileApplyFromTheStart) {
  // The fault comes from the data file and serves once; its message uses ${SERVER}.
  auto file = write("data.json", std::string(R"({"games": [)") + kSmallGame + R"(], "faults": [
      {"path": "/v1/build/distros", "status": 500, "json": {"error": "Boom", "message": "at ${SERVER}"}, "times": 1}]})");
  auto server = DevServer::start({file, ""});
  ASSERT_TRUE(server) << server.error().message();
  auto c = clientFor(*server, "g1", "k1");
  auto first = c.Get("/v1/build/distros?platform=android");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 500);
  // ${SERVER} is replaced in data-file faults just as in faults added over the control API.
  EXPECT_EQ(parse(first->body)["message"], "at " + server->url());
  auto second = c.Get("/v1/build/distros?platform=android");
  ASSERT_TRUE(second);
  // times 1 from the data file means the second request gets the real answer.
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(parse(second->body)["distros"][0]["distro"], "a");
  // Without --static there are no static files.
  expectErrorAnswer(c.Get("/static/icons/vivo.png"), 404);
}

TEST_F(DataFiles, BadDataFilesStopTheServerWithAReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  // Each reason is a piece of the message the server prints before exiting; the launcher's error
  // message must contain it.
  const std::vector<Case> cases = {
      {"not JSON", "{", "not valid JSON"},
      {"no games", "{}", "\"games\""},
      {"unknown platform", R"({"games": [{"game_id": "g", "build_key": "k", "distros": {"mac": []}}]})",
       "unknown platform"},
      {"distro twice",
       R"({"games": [{"game_id": "g", "build_key": "k", "distros": {"android": [{"distro": "a"}], "ios": [{"distro": "a"}]}}]})",
       "appears twice"},
      {"parameter not a string",
       R"({"games": [{"game_id": "g", "build_key": "k", "distros": {"android": [{"distro": "a", "parameters": {"n": 1}}]}}]})",
       "must be a string"},
      {"misspelt key", R"({"games": [{"game_id": "g", "build_key": "k", "distro": {}}]})", "unknown key \"distro\""},
      {"game twice", std::string(R"({"games": [)") + kSmallGame + "," + kSmallGame + "]}", "appears twice"},
      {"bad fault", std::string(R"({"games": [)") + kSmallGame + R"(], "faults": [{"status": 500}]})", "\"path\""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The same file name is reused; write() replaces the previous case's text.
    auto server = DevServer::start({write("bad.json", tc.text), ""});
    ASSERT_FALSE(server);
    // The launcher's error must report that the process exited with status 1 and include the
    // server's reason.
    EXPECT_NE(server.error().message().find("exit status 1"), std::string::npos) << server.error().message();
    EXPECT_NE(server.error().message().find(tc.reason), std::string::npos) << server.error().message();
  }
}

// --- Static files --------------------------------------------------------------------------------

TEST_F(DevServerTest, StaticFilesAnswerRangesExactly) {
  // The served bytes must equal this file exactly; the range cases below slice it.
  const std::string file = readFile(exampleGameDir() / "static" / "icons" / "vivo.png");
  const size_t n = file.size();
  // More than 100 bytes are needed for the 100-100000 case to start inside the file.
  ASSERT_GT(n, 100u);
  struct Case {
    std::string range;
    int status;
    std::string contentRange;  // empty: no header
    std::string body;
  };
  const std::string total = "/" + std::to_string(n);
  const std::vector<Case> cases = {
      {"", 200, "", file},
      {"bytes=0-9", 206, "bytes 0-9" + total, file.substr(0, 10)},
      {"bytes=10-", 206, "bytes 10-" + std::to_string(n - 1) + total, file.substr(10)},
      {"bytes=-5", 206, "bytes " + std::to_string(n - 5) + "-" + std::to_string(n - 1) + total, file.substr(n - 5)},
      {"bytes=100-100000", 206, "bytes 100-" + std::to_string(n - 1) + total, file.substr(100)},
      {"bytes=" + std::to_string(n - 1) + "-", 206,
       "bytes " + std::to_string(n - 1) + "-" + std::to_string(n - 1) + total, file.substr(n - 1)},
      {"bytes=" + std::to_string(n) + "-", 416, "bytes */" + std::to_string(n), ""},
      {"bytes=0-1,4-5", 200, "", file},
  };
  httplib::Client c("127.0.0.1", server().port());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.range);
    httplib::Headers headers;
    if (!tc.range.empty()) headers.emplace("Range", tc.range);
    auto r = c.Get("/static/icons/vivo.png", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, tc.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), tc.contentRange);
    // A 416 answer's body is not compared; only its status and Content-Range are.
    if (tc.status != 416) {
      EXPECT_EQ(r->body, tc.body);
      EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(tc.body.size()));
      EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    }

    // HEAD must give the same status and Content-Length as GET for the same Range, with no body.
    auto head = c.Head("/static/icons/vivo.png", headers);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, tc.status);
    EXPECT_TRUE(head->body.empty());
    if (tc.status != 416) {
      EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(tc.body.size()));
    }
  }
}

TEST_F(DevServerTest, SdkFolderServesReleasesWithTheDownloadFaults) {
  const std::string path = "/sdk/releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip";
  const std::string file = readFile(exampleSdkDir() / "releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip");
  ASSERT_GT(file.size(), 200u);
  httplib::Client c("127.0.0.1", server().port());
  auto sums = c.Get("/sdk/releases/velto-sdk-webgl/1.8.0/SHA256SUMS");
  ASSERT_TRUE(sums);
  EXPECT_EQ(sums->status, 200);
  // The checksum file uses the two-space separator before the file name, and ends with a newline.
  EXPECT_TRUE(sums->body.ends_with("  velto-sdk-webgl_1.8.0.zip\n")) << sums->body;
  auto head = c.Head(path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(file.size()));
  EXPECT_EQ(head->get_header_value("Accept-Ranges"), "bytes");

  // A server that ignores Range sends the whole file and does not offer ranges.
  ASSERT_TRUE(server().addFault({{"path", path}, {"ignore_range", true}, {"times", 1}}));
  // With ignore_range the Range header is disregarded and the whole file is sent with 200.
  auto whole = c.Get(path, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, file);
  EXPECT_FALSE(whole->has_header("Accept-Ranges"));
  EXPECT_FALSE(whole->has_header("Content-Range"));

  // Without a length the body comes chunked, for GET and HEAD alike; cut short, its last chunk never comes.
  ASSERT_TRUE(server().addFault({{"path", path}, {"content_length", false}, {"times", 3}}));
  // times 3 covers exactly the raw GET, the httplib GET and the HEAD that follow.
  std::string raw = rawGet(server().port(), path);
  std::string rawHead = raw.substr(0, raw.find("\r\n\r\n"));
  // Without a length, the body is sent chunked and the head carries no Content-Length.
  EXPECT_TRUE(contains(rawHead, "Transfer-Encoding: chunked")) << rawHead;
  EXPECT_FALSE(contains(rawHead, "Content-Length")) << rawHead;
  auto chunked = c.Get(path);
  ASSERT_TRUE(chunked);
  // httplib reassembles the chunks, so the body must still equal the file.
  EXPECT_EQ(chunked->body, file);
  auto headless = c.Head(path);
  ASSERT_TRUE(headless);
  EXPECT_FALSE(headless->has_header("Content-Length"));
  // A chunked body cut at 100 bytes never sends its final empty chunk, so the client reports an
  // error.
  ASSERT_TRUE(server().addFault({{"path", path}, {"content_length", false}, {"truncate", 100}, {"times", 1}}));
  EXPECT_FALSE(c.Get(path));

  // 416 once, then the file again.
  ASSERT_TRUE(server().addFault({{"path", path}, {"method", "GET"}, {"status", 416}, {"times", 1}}));
  // The 416 fault is limited to GET and to one use; the second identical request gets the real
  // partial answer.
  auto refused = c.Get(path, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 416);
  auto part = c.Get(path, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // 206 with the file from byte 10 on, the normal answer to this range.
  EXPECT_EQ(part->body, file.substr(10));
}

TEST_F(DataFiles, StaticPathsStayInsideTheFolder) {
  // secret.txt sits outside the served folder, and link.txt is a symlink inside it that points out
  // to the secret.
  fs::create_directories(dir_ / "static" / "sub");
  write("secret.txt", "top secret");
  write("static/sub/ok.txt", "fine");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "static" / "link.txt");
  auto server =
      DevServer::start({write("data.json", std::string(R"({"games": [)") + kSmallGame + "]}"), dir_ / "static"});
  ASSERT_TRUE(server) << server.error().message();

  std::string ok = rawGet(server->port(), "/static/sub/ok.txt");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200")) << ok;
  // The answer must end with the blank line and then exactly the four-byte body.
  EXPECT_TRUE(ok.ends_with("\r\n\r\nfine"));
  // Traversal attempts: plain dot-dot, percent-encoded dots in either case, nested dot-dot, a
  // symlink leaving the folder, and encoded slashes.
  for (const char* target :
       {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/sub/../../secret.txt",
        "/static/sub/%2E%2E/%2E%2E/secret.txt", "/static/link.txt", "/static/sub/..%2f..%2fsecret.txt"}) {
    SCOPED_TRACE(target);
    std::string answer = rawGet(server->port(), target);
    // Either refusal status is accepted, but the secret's content must never appear in the answer.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403") || answer.starts_with("HTTP/1.1 404")) << answer;
    EXPECT_EQ(answer.find("top secret"), std::string::npos);
  }
  std::string missing = rawGet(server->port(), "/static/none.txt");
  EXPECT_TRUE(missing.starts_with("HTTP/1.1 404")) << missing;
  // A missing static file still gets the JSON error body.
  EXPECT_NE(missing.find("\"error\""), std::string::npos);
}

// --- Recording and trace IDs ------------------------------------------------------------------------

TEST_F(DevServerTest, RecordsEachRequestWithItsHeadersAndAnswer) {
  const std::string agent = "velto/2.29.0 game/310027 go/go1.22.5 os/darwin arch/amd64";
  auto c = clientFor(server());
  // A custom User-Agent shows the recording keeps the header exactly as sent.
  c.set_default_headers({{"User-Agent", agent}});
  auto distros = c.Get("/v1/build/distros?platform=android");
  httplib::Client plain("127.0.0.1", server().port());
  // A static request with a Range and no credentials; it is recorded with an empty authorization
  // and status 206.
  auto icon = plain.Get("/static/icons/vivo.png", {{"Range", "bytes=0-3"}});
  // No credentials on a build API request, so this one is recorded with status 401.
  auto refused = plain.Get("/v1/build/msa-certs");
  ASSERT_TRUE(distros && icon && refused);
  // The control request comes after the three recorded ones; the count of 3 below shows it was not
  // recorded.
  ASSERT_TRUE(server().addFault({{"path", "/x"}}));  // control requests are not recorded

  auto recorded = server().requests();
  ASSERT_TRUE(recorded) << recorded.error().message();
  ASSERT_EQ(recorded->size(), 3u);
  const auto& r0 = (*recorded)[0];
  EXPECT_EQ(r0.method, "GET");
  EXPECT_EQ(r0.path, "/v1/build/distros");
  EXPECT_EQ(r0.query, "platform=android");
  // The recorded authorization is the full header value, scheme included.
  EXPECT_EQ(r0.authorization, httplib::make_basic_authentication_header(kExampleGameId, kExampleBuildKey).second);
  EXPECT_EQ(r0.userAgent, agent);
  EXPECT_EQ(r0.range, "");
  EXPECT_EQ(r0.status, 200);
  // The recorded trace id is the one sent back to the client.
  EXPECT_EQ(r0.traceId, distros->get_header_value("x-trace-id"));
  const auto& r1 = (*recorded)[1];
  EXPECT_EQ(r1.path, "/static/icons/vivo.png");
  EXPECT_EQ(r1.range, "bytes=0-3");
  EXPECT_EQ(r1.authorization, "");
  EXPECT_EQ(r1.status, 206);
  EXPECT_EQ((*recorded)[2].status, 401);
  EXPECT_EQ((*recorded)[2].traceId, refused->get_header_value("x-trace-id"));

  // clearRequests empties the log, so the next listing is empty.
  ASSERT_TRUE(server().clearRequests());
  auto cleared = server().requests();
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->empty());
}

TEST_F(DevServerTest, TraceIdsDifferPerRequest) {
  auto c = clientFor(server());
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    // Alternates a 404 (odd-numbered steps fetch ios distros, even ones an unknown distro), so
    // error answers must get fresh ids too.
    auto r = c.Get(i % 2 ? "/v1/build/distros?platform=ios" : "/v1/build/parameters?distro=nope");
    ASSERT_TRUE(r);
    ids.insert(r->get_header_value("x-trace-id"));
  }
  // Twenty requests give twenty distinct, non-empty ids.
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_FALSE(ids.contains(""));
}

// --- The launcher -------------------------------------------------------------------------------

TEST_F(DevServerTest, StopEndsTheServerEvenDuringADelayAndLeavesNoProcess) {
  // A 60-second delay holds the request far longer than stop may take.
  ASSERT_TRUE(server().addFault({{"path", "/v1/build/distros"}, {"delay_ms", 60000}}));
  // The request runs on its own thread; it blocks until the server answers or goes away.
  std::thread waiting([&] { clientFor(server()).Get("/v1/build/distros?platform=android"); });
  // The pause lets the held request reach the server before stop is called.
  std::this_thread::sleep_for(200ms);
  // The pid is read before stop, so it can be probed after the process is gone.
  pid_t pid = server().pid();
  auto start = std::chrono::steady_clock::now();
  server().stop();
  // stop must end the server while a request is still held, well before the delay runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // The join returns once the held request has ended, so no thread is left waiting on the dead
  // server.
  waiting.join();
  // Reaped, not a zombie: the pid no longer names a process.
  EXPECT_EQ(kill(pid, 0), -1);
  // ESRCH from kill with signal 0 means no process has this pid any more.
  EXPECT_EQ(errno, ESRCH);
  server().stop();  // stopping twice is harmless
}

}  // namespace
}  // namespace velto::testing
