/*
 * Decodes and encodes UTF-8 one rune at a time. Any invalid input reads as kRuneError with a
 * length of one byte, so a scan always moves forward.
 */
#include "base/utf8.hpp"

namespace velto::base {

char32_t decodeRune(std::string_view s, std::size_t i, std::size_t& length) {
  auto c = static_cast<unsigned char>(s[i]);
  length = 1;
  if (c < 0x80) return c;
  // The lead byte gives the sequence length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // Continuation bytes (10xxxxxx) and F8 to FF get 0 and are invalid as a start.
  std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return kRuneError;
  // The mask keeps the lead byte's payload bits: 0x7F>>2 = 0x1F, >>3 = 0x0F, >>4 = 0x07.
  char32_t r = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, such as C0 80 decoding to 0 below kShortest[2] = 0x80, along with
  // values past U+10FFFF and UTF-16 surrogates.
  if (r < kShortest[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  length = n;
  return r;
}

void appendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // Example: U+00E9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0, length = 0; i < s.size(); i += length) {
    // decodeRune always sets length to at least 1, so the loop ends, and each invalid byte counts
    // once.
    decodeRune(s, i, length);
    ++n;
  }
  return n;
}

}  // namespace velto::base
