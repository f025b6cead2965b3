/*
 * Computes SHA-256 and SHA-1 digests with OpenSSL's EVP interface and returns them as lower-case
 * hex. A file is streamed in 64 KiB reads into a digest context that a unique_ptr frees on every
 * return. Byte strings take the one-shot EVP_Digest instead. Both paths end in hex.
 */
#include "base/digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

namespace velto::base {
namespace {

// Each byte becomes its high nibble, then its low nibble, so 0x3a gives "3a" and a 32-byte SHA-256
// digest gives 64 characters.
std::string hex(const unsigned char* data, unsigned int size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

Result<std::string> sha256File(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(sysError("open", path, errno));
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  unsigned char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it, so the error reports the failed read.
      int e = errno;
      ::close(fd);
      return fail(sysError("read", path, e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // EVP_MAX_MD_SIZE fits any digest; `size` receives the real length, 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return hex(digest, size);
}

namespace {
std::string digestHex(std::string_view bytes, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr);
  return hex(digest, size);
}
}  // namespace

std::string sha256Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha256()); }

std::string sha1Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha1()); }

}  // namespace velto::base
