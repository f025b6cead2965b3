/*
 * Builds the build-server client and performs its read-only requests. NewClient applies each
 * Option in order to a fresh HTTPClientOptions, stops at the first refusal, and then derives the
 * User-Agent from the username. Every request goes through doRequest, which sends the User-Agent
 * and basic-auth credentials, returns the parsed body on status 200 and turns any other status
 * into an error built from the server's code, message and x-trace-id header. The list methods then
 * check the body's shape member by member. GetSigningKey passes the raw signing_key object to
 * ConvertSignKeyResponseToCore, which builds the record that matches the requested platform.
 */
#include "core/http/client.hpp"

#include "base/encoding.hpp"
#include "base/http.hpp"
#include "core/settings.hpp"
#include "core/version/version.hpp"

namespace velto::http {

using base::Json;
using base::Result;
using base::Status;

namespace {

// The path segment between the endpoint and "build" in every request, as in
// "<endpoint>/v1/build/distros".
constexpr const char* kApiVersion = "v1";

// Shares one emptiness check among the With* options. The check runs when NewClient applies the
// option, not when the option is made, so an empty value shows up as a NewClient failure carrying
// `message`.
Option requireNonEmpty(std::string value, std::string HTTPClientOptions::*field, const char* message) {
  return [value = std::move(value), field, message](HTTPClientOptions& o) -> Status {
    if (value.empty()) return base::fail(message);
    o.*field = value;
    return {};
  };
}

}  // namespace

Option WithUsername(std::string username) {
  return requireNonEmpty(std::move(username), &HTTPClientOptions::Username, "the username not be empty.");
}
Option WithPassword(std::string password) {
  return requireNonEmpty(std::move(password), &HTTPClientOptions::Password, "the password not be empty.");
}
Option WithEndpoint(std::string endpoint) {
  return requireNonEmpty(std::move(endpoint), &HTTPClientOptions::Endpoint, "the endpoint not be empty.");
}

base::Error ErrorResponse::toError() const {
  return base::errorf("ErrorCode: %s, Message: %s, TraceId: %s", ErrorCode, Message, TraceId);
}

std::string UserAgent(const std::string& gameId) {
  return base::sprintf("velto/%s game/%s %s/%s os/%s arch/%s", version::Version, gameId, version::Compiler,
                       version::CompilerVersion, version::OS, version::Arch);
}

Result<HttpClient> NewClient(const std::vector<Option>& options) {
  HttpClient client;
  for (const auto& option : options) {
    VELTO_TRY(option(client.options_));
  }
  // The game part of the User-Agent is whatever WithUsername set; with no such option it stays
  // empty.
  client.userAgent_ = UserAgent(client.options_.Username);
  return client;
}

Result<HttpClient> NewClientForProfile(const config::Config& cfg) {
  // An empty game ID, build key or endpoint makes NewClient fail with that option's message. The
  // username is applied first, so its error is the one reported when several are empty.
  return NewClient({WithUsername(cfg.GameId), WithPassword(cfg.BuildKey), WithEndpoint(cfg.Endpoint)});
}

Result<Json> HttpClient::doRequest(const std::string& url, settings::AnswerKind kind) const {
  // The URL is checked before any network traffic, so a malformed endpoint fails here without a
  // request.
  VELTO_TRY(base::validateUrl(url));
  base::HttpRequest request;
  request.url = url;
  request.headers["User-Agent"] = userAgent_;
  request.basicAuth = std::make_pair(options_.Username, options_.Password);
  request.limits = settings::HttpLimits(kind);
  auto response = base::httpFetch(request);
  // A transport failure is passed on unchanged and has no trace ID, since there is no response.
  if (!response) return base::fail(response.error());

  std::string traceId = response->header("x-trace-id");
  // Only status 200 counts as success; every other status, including other 2xx codes, goes down
  // the error path. The trace header is read first but used only there.
  if (response->status == 200) return base::parseJson(response->body);

  // Any other status is a failure whose body should be the server's error record.
  auto body = base::parseJson(response->body);
  // Each decoding step runs only if the previous one succeeded, so the first problem is the one
  // reported: unparsable JSON, a body that is not an object, or a bad "error" or "message" member.
  Status decoded = body ? base::expectObject(*body, "ErrorResponse") : Status(base::fail(body.error()));
  ErrorResponse error;
  if (decoded) decoded = base::readMember(*body, "error", error.ErrorCode);
  if (decoded) decoded = base::readMember(*body, "message", error.Message);
  if (!decoded) {
    return base::fail(
        base::errorf("failed to parse ErrorResponse, url = %s, status_code = %d, cause = %s, trace_id = %s", url,
                     response->status, decoded.error().message(), traceId));
  }
  // The trace ID comes from the response header, not from the body.
  error.TraceId = traceId;
  return base::fail(error.toError());
}

Result<core::Distros> HttpClient::ListDistros(const core::Platform& platform) const {
  auto body = doRequest(base::sprintf("%s/%s/build/distros?platform=%s", options_.Endpoint, kApiVersion, platform));
  if (!body) return base::fail(body.error());
  VELTO_TRY(base::expectObject(*body, "DistrosResponse"));
  core::Distros result;
  auto list = body->find("distros");
  // An absent or null "distros" gives an empty result, not an error.
  if (list == body->end() || list->is_null()) return result;
  if (!list->is_array())
    return base::fail(base::errorf("json: cannot unmarshal %s into distros of type array", base::jsonTypeName(*list)));
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    std::string path = base::sprintf("distros[%d]", i);
    VELTO_TRY(base::expectObject(item, path));
    // A null entry passes the object check and is skipped, so it adds no distro.
    if (item.is_null()) continue;
    core::Distro d;
    for (auto [key, field] :
         {std::pair{"distro", &d.Name}, std::pair{"game_icon_url", &d.IconURL}, std::pair{"bundle_id", &d.BundleId},
          std::pair{"description", &d.Description}, std::pair{"variant_mode", &d.VariantMode}}) {
      VELTO_TRY(base::readMember(item, key, *field, path));
    }
    VELTO_TRY(base::readMember(item, "domains", d.Domains, path));
    // The answer's other members (platform, display_name) are checked for type but not kept.
    std::string ignored;
    for (const char* key : {"platform", "display_name"}) {
      VELTO_TRY(base::readMember(item, key, ignored, path));
    }
    // Entries are keyed by name, so a later entry with the same name replaces an earlier one.
    result.Distros[d.Name] = std::move(d);
  }
  return result;
}

Result<core::DistroParameters> HttpClient::ListParameters(const std::string& distro) const {
  auto body = doRequest(base::sprintf("%s/%s/build/parameters?distro=%s", options_.Endpoint, kApiVersion, distro));
  if (!body) return base::fail(body.error());
  VELTO_TRY(base::expectObject(*body, "ParametersResponse"));
  core::DistroParameters result;
  VELTO_TRY(base::readMember(*body, "distro", result.DistroName));
  VELTO_TRY(base::readMember(*body, "parameters", result.Parameters));
  return result;
}

Result<core::MsaCerts> HttpClient::GetMSACert(const std::string& bundleId) const {
  std::string url = base::sprintf("%s/%s/build/msa-certs", options_.Endpoint, kApiVersion);
  if (!bundleId.empty()) url = base::sprintf("%s?bundle_id=%s", url, bundleId);
  auto body = doRequest(url, settings::AnswerKind::Certificates);
  if (!body) return base::fail(body.error());
  VELTO_TRY(base::expectObject(*body, "GetMsaCertsResponse"));
  core::MsaCerts result;
  auto list = body->find("msa_certs");
  if (list == body->end() || list->is_null()) return result;
  if (!list->is_array())
    return base::fail(
        base::errorf("json: cannot unmarshal %s into msa_certs of type array", base::jsonTypeName(*list)));
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    std::string path = base::sprintf("msa_certs[%d]", i);
    VELTO_TRY(base::expectObject(item, path));
    core::MsaCert cert;
    // Unlike ListDistros, a null entry is kept as an empty MsaCert, so Certs has one element for
    // each array entry.
    if (!item.is_null()) {
      VELTO_TRY(base::readMember(item, "bundle_id", cert.BundleId, path));
      VELTO_TRY(base::readMember(item, "cert_pem", cert.CertPem, path));
    }
    result.Certs.push_back(std::move(cert));
  }
  return result;
}

// The record is chosen by the `platform` argument; response.Platform appears only in the error
// text for unsupported platforms.
Result<SigningKey> ConvertSignKeyResponseToCore(const GetSigningKeyResponse& response, const core::Platform& platform) {
  const Json& key = response.SigningKey;
  VELTO_TRY(base::expectObject(key, "signing_key"));
  auto read = [&](const char* name, std::string& out) { return base::readMember(key, name, out, "signing_key"); };
  if (platform == "android") {
    core::AndroidSigningKey k;
    std::string keystore;
    VELTO_TRY(read("keystore", keystore));
    VELTO_TRY(read("password", k.Password));
    VELTO_TRY(read("key_alias", k.KeyAlias));
    // Base64 is decoded only after all members are read, so a missing member is reported before a
    // malformed keystore.
    auto bytes = base::decodeBase64(keystore, "signing_key.keystore");
    if (!bytes) return base::fail(bytes.error());
    k.Keystore = std::move(*bytes);
    // One password serves for the keystore and the key.
    k.KeyPassword = k.Password;
    return k;
  }
  if (platform == "ios") {
    core::IOSSigningKey k;
    VELTO_TRY(read("certificate_name", k.CertName));
    VELTO_TRY(read("certificate_serial_number", k.CertSerialNumber));
    VELTO_TRY(read("certificate_sha1", k.CertSha1));
    return k;
  }
  if (platform == "harmonyos") {
    core::HarmonyOSSigningKey k;
    std::string profile, certificate;
    VELTO_TRY(read("type", k.Type));
    VELTO_TRY(read("key_alias", k.KeyAlias));
    VELTO_TRY(read("profile", profile));
    VELTO_TRY(read("certificate", certificate));
    // Profile and certificate arrive as base64 text and are stored as decoded bytes, while type
    // and key_alias are kept as text.
    auto p = base::decodeBase64(profile, "signing_key.profile");
    if (!p) return base::fail(p.error());
    auto c = base::decodeBase64(certificate, "signing_key.certificate");
    if (!c) return base::fail(c.error());
    k.Profile = std::move(*p);
    k.Certificate = std::move(*c);
    return k;
  }
  return base::fail(base::errorf("unsupported platform: %s", response.Platform));
}

Result<SigningKey> HttpClient::GetSigningKey(const core::Platform& platform,
                                             const std::optional<core::SigningKeyType>& type) const {
  // With a type, for example platform "harmonyos" and type "debug", the URL ends in
  // "/v1/build/signing-key?platform=harmonyos&type=debug".
  std::string url =
      type ? base::sprintf("%s/%s/build/signing-key?platform=%s&type=%s", options_.Endpoint, kApiVersion, platform,
                           *type)
           : base::sprintf("%s/%s/build/signing-key?platform=%s", options_.Endpoint, kApiVersion, platform);
  auto body = doRequest(url);
  if (!body) return base::fail(body.error());
  VELTO_TRY(base::expectObject(*body, "GetSigningKeyResponse"));
  GetSigningKeyResponse response;
  VELTO_TRY(base::readMember(*body, "platform", response.Platform));
  // If signing_key is absent, the member keeps its default-constructed Json, and
  // ConvertSignKeyResponseToCore decides the outcome.
  if (auto it = body->find("signing_key"); it != body->end()) response.SigningKey = *it;
  return ConvertSignKeyResponseToCore(response, platform);
}

Result<core::AndroidSigningKey> HttpClient::GetAndroidSigningKey() const {
  auto key = GetSigningKey("android");
  if (!key) return base::fail(key.error());
  // Conversion with "android" can only produce an AndroidSigningKey, so std::get cannot throw
  // here.
  return std::get<core::AndroidSigningKey>(*key);
}

}  // namespace velto::http
