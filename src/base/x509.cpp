/*
 * Reads one X.509 certificate with OpenSSL, taking the first PEM block when the bytes hold one and
 * the bytes themselves as DER otherwise. The DER parse must use up every byte. The serial number
 * is kept as hexadecimal. OpenSSL's error queue is drained into the messages.
 */
#include "base/x509.hpp"

#include <limits>
#include <memory>
#include <optional>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace velto::base {

namespace {

// The bytes of the first PEM block, when `bytes` hold one.
std::optional<std::string> firstPemBlock(std::string_view bytes) {
  // Checking for the marker first avoids a PEM parse, and the errors it would queue, on plain DER
  // input.
  if (bytes.find("-----BEGIN ") == std::string_view::npos) return std::nullopt;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                BIO_free);
  if (!bio) return std::nullopt;
  char *name = nullptr, *header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
    // The failed PEM attempt's queued errors are cleared so they do not show up later in
    // opensslReasons.
    ERR_clear_error();
    return std::nullopt;
  }
  std::string block(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return block;
}

}  // namespace

std::string opensslReasons() {
  std::string text;
  // Pops codes until the queue is empty. A reason already present as a substring of the text is
  // not added again.
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    std::string part = reason ? reason : sprintf("error code %d", static_cast<std::uint64_t>(code));
    if (text.find(part) == std::string::npos) text += (text.empty() ? "" : ": ") + part;
  }
  return text;
}

Result<Certificate> parseCertificate(std::string_view bytes) {
  Certificate cert;
  // If the bytes mention "-----BEGIN " but hold no readable block, they are still tried as DER and
  // fail there.
  if (auto pem = firstPemBlock(bytes))
    cert.Der = std::move(*pem);
  else
    cert.Der = std::string(bytes);
  // d2i_X509 takes its length as a long, so larger input cannot be passed to it.
  if (cert.Der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
    return fail("certificate too large");
  const auto* p = reinterpret_cast<const unsigned char*>(cert.Der.data());
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, static_cast<long>(cert.Der.size())),
                                                   X509_free);
  if (!x509) {
    std::string reasons = opensslReasons();
    return fail(reasons.empty() ? std::string("not a certificate") : reasons);
  }
  // d2i_X509 advances p past what it read; stopping short of the end means extra bytes follow the
  // certificate.
  if (p != reinterpret_cast<const unsigned char*>(cert.Der.data()) + cert.Der.size())
    return fail("trailing data after the certificate");
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509.get()), nullptr),
                                                     BN_free);
  if (!serial) return fail(sprintf("serial number: %s", opensslReasons()));
  // BN_bn2hex returns OpenSSL-allocated text, copied into SerialHex before it is freed.
  char* hex = BN_bn2hex(serial.get());
  if (!hex) return fail(sprintf("serial number: %s", opensslReasons()));
  cert.SerialHex = hex;
  OPENSSL_free(hex);
  return cert;
}

}  // namespace velto::base
