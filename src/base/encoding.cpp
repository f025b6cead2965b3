/*
 * Converts between bytes and standard padded Base64 with OpenSSL's block functions, checking the
 * input by hand before decoding it.
 */
#include "base/encoding.hpp"

#include <openssl/evp.h>

namespace velto::base {

Result<std::string> decodeBase64(std::string_view text, std::string_view what) {
  if (text.empty()) return std::string();
  auto invalid = [&](size_t at) { return fail(errorf("illegal base64 data in %s at input byte %d", what, at)); };
  // EVP_DecodeBlock is lenient about blanks and padding; check the alphabet and shape first.
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // An '=' counts as padding only in the last two positions, and any character after one fails;
    // a 4-character text ending in "==" gives pad 2.
    if (c == '=' && i + 2 >= text.size() && i >= text.size() - 2) {
      ++pad;
      continue;
    }
    if (!alpha || pad > 0) return invalid(i);
  }
  // A length that is not a multiple of 4 is reported at the start of the incomplete last group: 6
  // characters report byte 4.
  if (text.size() % 4 != 0) return invalid(text.size() - text.size() % 4);
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return invalid(0);
  // EVP_DecodeBlock returns 3 bytes per group, padding included, so the padding count is
  // subtracted: 3 - 2 = 1 byte.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  // 5 bytes need 4 * ((5+2)/3) = 8 characters, plus one for the NUL that EVP_EncodeBlock writes;
  // resizing to n = 8 drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace velto::base
