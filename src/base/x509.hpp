// X.509 certificates, read through OpenSSL.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::base {

// What the callers need of a certificate.
struct Certificate {
  std::string Der;        // the certificate's own bytes (DER)
  std::string SerialHex;  // the serial number in upper-case hexadecimal without leading zeros ("-" first if negative)
};

// Reads one certificate: from the first PEM block of `bytes`, whatever its label, or, when `bytes` hold no PEM
// block, from `bytes` as DER, which must hold the certificate and nothing after it. Errors: OpenSSL's reasons,
// "trailing data after the certificate".
Result<Certificate> parseCertificate(std::string_view bytes);

// The reasons OpenSSL queued for its last failure, oldest first, joined with ": "; the queue is emptied.
std::string opensslReasons();

}  // namespace velto::base
