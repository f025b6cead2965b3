// The build server client: four read-only requests with the profile's credentials.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/config.hpp"
#include "core/model.hpp"
#include "core/settings.hpp"

namespace velto::http {

// The client's settings: game ID, build key and the server's base URL.
struct HTTPClientOptions {
  std::string Username;
  std::string Password;
  std::string Endpoint;
};

// An option sets one field of HTTPClientOptions; an empty value is refused.
using Option = std::function<base::Status(HTTPClientOptions&)>;

// Sets the user name (the game ID).
Option WithUsername(std::string username);
// Sets the password (the build key).
Option WithPassword(std::string password);
// Sets the server's base URL, without a trailing slash.
Option WithEndpoint(std::string endpoint);

// The error answer of the server: "ErrorCode: %s, Message: %s, TraceId: %s".
struct ErrorResponse {
  std::string ErrorCode;
  std::string Message;
  std::string TraceId;
  // The error value carrying this answer's text.
  base::Error toError() const;
};

// A decoded signing-key answer, before it is turned into the platform's record.
struct GetSigningKeyResponse {
  std::string Platform;
  base::Json SigningKey;
};

// One of the platform signing-key records.
using SigningKey = std::variant<core::AndroidSigningKey, core::IOSSigningKey, core::HarmonyOSSigningKey>;

// Turns a signing-key answer into the record of the requested platform.
base::Result<SigningKey> ConvertSignKeyResponseToCore(const GetSigningKeyResponse& response,
                                                      const core::Platform& platform);

// The User-Agent value: "velto/<version> game/<id> <compiler>/<version> os/<os> arch/<arch>".
std::string UserAgent(const std::string& gameId);

// Talks to the build server. Holds no mutable state after it is made.
class HttpClient {
 public:
  // Lists the distros of a platform.
  base::Result<core::Distros> ListDistros(const core::Platform& platform) const;
  // Lists the parameters of a distro.
  base::Result<core::DistroParameters> ListParameters(const std::string& distro) const;
  // Lists MSA certificates of a bundle ID; an empty bundle ID asks for all of the game's certificates.
  base::Result<core::MsaCerts> GetMSACert(const std::string& bundleId) const;
  // Fetches the signing key of a platform, optionally of one key type.
  base::Result<SigningKey> GetSigningKey(const core::Platform& platform,
                                         const std::optional<core::SigningKeyType>& type = std::nullopt) const;
  // Fetches the Android signing key.
  base::Result<core::AndroidSigningKey> GetAndroidSigningKey() const;

  const HTTPClientOptions& options() const { return options_; }
  const std::string& userAgent() const { return userAgent_; }

 private:
  friend base::Result<HttpClient> NewClient(const std::vector<Option>& options);
  // Sends a GET for `url` and decodes a 200 answer's JSON body into a value.
  base::Result<base::Json> doRequest(const std::string& url,
                                     settings::AnswerKind kind = settings::AnswerKind::Api) const;

  HTTPClientOptions options_;
  std::string userAgent_;
};

// Makes a client from the options, applied in order.
base::Result<HttpClient> NewClient(const std::vector<Option>& options);
// Makes a client with the profile's game ID, build key and endpoint.
base::Result<HttpClient> NewClientForProfile(const config::Config& cfg);

}  // namespace velto::http
