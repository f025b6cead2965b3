// UTF-8 as Go reads it: runes decoded one at a time, a byte that starts no valid sequence read as U+FFFD of length 1,
// and Go's notion of a printable rune.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto::base {

// The rune that stands for an invalid byte or code point.
inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the rune at s[i] and sets `length` to its byte count; an invalid or overlong sequence, a surrogate or a
// truncated sequence reads as kRuneError with length 1 (Go's utf8.DecodeRuneInString).
char32_t decodeRune(std::string_view s, std::size_t i, std::size_t& length);

// Appends the UTF-8 form of `r`; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void appendRune(std::string& out, char32_t r);

// The number of runes of `s`, counting each byte of an invalid sequence as one.
std::size_t runeCount(std::string_view s);

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintRune(char32_t r);

}  // namespace velto::base
