/*
 * Small OpenSSL helpers: computing a digest, strictly parsing a DER certificate, and exporting a
 * certificate's public key as DER.
 */
#include "core/android/checker/apksigner/openssl_util.hpp"

#include <openssl/err.h>

namespace velto::android::checker::apksigner {

std::string digestOf(const EVP_MD *md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char *>(out), length);
}

X509Ptr parseCertificate(std::string_view der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 advances p past what it decoded, so any leftover bytes reject the certificate.
  if (cert && p != reinterpret_cast<const unsigned char *>(der.data() + der.size())) cert.reset();
  // Clears queued OpenSSL errors so a failed parse does not carry into later error reports.
  ERR_clear_error();
  return cert;
}

std::string publicKeyDer(X509 *cert) {
  unsigned char *out = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &out);
  // An empty string signals encoding failure. OpenSSL allocates out, so it is freed after the
  // copy.
  if (length <= 0) return {};
  std::string der(reinterpret_cast<char *>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

}  // namespace velto::android::checker::apksigner
