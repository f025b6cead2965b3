// Shared server records: the program's view of the build server's data.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velto::core {

// A platform name: "android", "ios", "harmonyos", "webgl", "windows".
using Platform = std::string;
// A signing key type (HarmonyOS key sets).
using SigningKeyType = std::string;

// One distro as listed by the build server.
struct Distro {
  std::string Name;
  std::string IconURL;
  std::vector<std::string> Domains;
  std::string BundleId;
  std::string Description;
  std::string VariantMode;
};

// The distros of one platform, by name.
struct Distros {
  std::map<std::string, Distro> Distros;
};

// The parameters of one distro.
struct DistroParameters {
  std::string DistroName;
  std::map<std::string, std::string> Parameters;
};

// One MSA certificate in PEM text.
struct MsaCert {
  std::string BundleId;
  std::string CertPem;
};

// The MSA certificates of one answer, in answer order.
struct MsaCerts {
  std::vector<MsaCert> Certs;
};

// Fields shared by every signing key record.
struct Response {
  std::string TraceId;
};

// The game's Android keystore and its password.
struct AndroidSigningKey : Response {
  std::string Keystore;  // the keystore file's bytes
  std::string Password;
  std::string KeyAlias;
  std::string KeyPassword;
};

// The iOS distribution certificate's identity.
struct IOSSigningKey : Response {
  std::string CertName;
  std::string CertSerialNumber;
  std::string CertSha1;
};

// One HarmonyOS key set: provisioning profile and certificate bytes.
struct HarmonyOSSigningKey : Response {
  std::string Type;
  std::string KeyAlias;
  std::string Profile;
  std::string Certificate;
};

}  // namespace velto::core
