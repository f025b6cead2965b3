// The native signature verifier: reads the APK's signatures itself (APK Signature Scheme v2, v3 and v3.1 in the signing
// block, v1 JAR signatures in META-INF) and judges them as `apksigner verify` does, without Java.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/android/checker/apksigner/apksigner.hpp"

namespace velto::android::checker::apksigner {

// What the verification of an APK found.
struct ApkVerification {
  bool V1 = false;           // the JAR signature was checked and holds
  bool V2 = false;           // the v2 block was checked and holds
  bool V3 = false;           // the v3 block was checked and holds
  bool V31 = false;          // the v3.1 block was checked and holds
  int MinSdkVersion = 1;     // from the APK's manifest
  int TargetSdkVersion = 0;  // from the APK's manifest; 0 when it names none
  // DER encodings of the signers' certificates of the scheme that decides (v3, else v2, else v1), in order.
  std::vector<std::string> SignerCertificates;
};

// Verifies the signatures of the APK at `apkPath` by the rules of the Android platform: an APK with a v2 or v3 block is
// judged by those blocks (and by its JAR signature too when its minSdkVersion is below 24), a v1-only APK by its JAR
// signature (refused from targetSdkVersion 30 on), and stripped schemes are detected. Errors start with "DOES NOT
// VERIFY: " followed by the first reason found.
base::Result<ApkVerification> verifyApkSignatures(const std::string &apkPath);

// The certificates of the signers of the deciding scheme, in order, as `apksigner verify --print-certs` names them;
// the `ApkCertificateReader` of the native verifier.
base::Result<std::vector<Certificate>> readNativeApkCertificates(const std::string &apkPath);
// The certificate of the last of them.
base::Result<Certificate> readNativeApkCertificate(const std::string &apkPath);

// The certificate description of a DER-encoded X.509 certificate (fingerprints of the DER bytes, names, validity).
base::Result<Certificate> describeCertificateDer(const std::string &der);

// The native verifier: E3 through `verifyCertificate` with `readNativeApkCertificates`. Never fails; the result type
// matches the Java verifier's `New`.
base::Result<std::unique_ptr<Apksigner>> NewNative();

}  // namespace velto::android::checker::apksigner
