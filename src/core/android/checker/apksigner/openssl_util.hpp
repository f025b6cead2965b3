// OpenSSL pieces shared by the native verifier's signature schemes: owning pointers, digests and certificates.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace velto::android::checker::apksigner {

struct FreeMdCtx {
  void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
struct FreePkey {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct FreeX509 {
  void operator()(X509 *p) const { X509_free(p); }
};
struct FreePkcs7 {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
struct FreeBio {
  void operator()(BIO *p) const { BIO_free(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeMdCtx>;
using Pkey = std::unique_ptr<EVP_PKEY, FreePkey>;
using X509Ptr = std::unique_ptr<X509, FreeX509>;

// The digest of `data` with `md`.
std::string digestOf(const EVP_MD *md, std::string_view data);
// The certificate of a DER encoding; null when it is malformed or followed by other bytes.
X509Ptr parseCertificate(std::string_view der);
// The DER encoding of the certificate's public key (SubjectPublicKeyInfo); empty when it cannot be encoded.
std::string publicKeyDer(X509 *cert);

}  // namespace velto::android::checker::apksigner
