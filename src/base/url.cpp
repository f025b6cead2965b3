/*
 * Splits a URL into a lower-cased scheme, a host with its port, and an unescaped path, using these
 * steps. The whole text is refused on any control character. The fragment is cut off after its
 * escapes are checked. A scheme is taken when letters, digits or "+-." before a ':' start with a
 * letter. The query is dropped. An authority after "//" is checked for its port and unescaped with
 * host rules. Every error is wrapped as `parse "<raw>": <reason>`.
 */
#include "base/url.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velto::base {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Only reached for bytes isHex accepted, so anything not a digit or a lower-case letter here is
  // 'A' to 'F'.
  return c - 'A' + 10;
}

// Characters a host may hold as they are, besides letters, digits and bytes of multi-byte characters.
bool isHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// Decodes %XX escapes. In a host only bytes outside ASCII may be escaped (and "%25"), and characters
// that would need escaping are refused.
Result<std::string> unescape(std::string_view s, bool host) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Needs two hex digits after '%'. A cut-off escape such as "%4" at the end is quoted as far
      // as it goes, at most three characters.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return fail(errorf("invalid URL escape %q", std::string(s.substr(i, std::min<size_t>(3, s.size() - i)))));
      }
      // A first hex digit below 8 means the escaped byte is ASCII. In a host "%41" is refused,
      // while "%C3%A9" decodes and "%25" is let through.
      if (host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return fail(errorf("invalid URL escape %q", std::string(s.substr(i, 3))));
      }
      // Example: "%2F" gives 2*16+15 = 47, a '/' byte, and i skips past both hex digits.
      out += static_cast<char>(unhex(s[i + 1]) * 16 + unhex(s[i + 2]));
      i += 2;
      continue;
    }
    // Bytes of 0x80 and up pass unchecked so that raw multi-byte characters can stay in a host.
    if (host && static_cast<unsigned char>(c) < 0x80 && !isHostChar(c)) {
      return fail(errorf("invalid character %q in host name", std::string(1, c)));
    }
    out += c;
  }
  return out;
}

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> parseHost(std::string_view host) {
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return fail(Error("missing ']' in host"));
    std::string_view port = host.substr(close + 1);
    // After "]" only nothing or ':' plus digits may follow. A bare ":" passes, because all_of over
    // an empty port is true.
    if (!port.empty() && (port[0] != ':' || !isDigits(port.substr(1)))) {
      return fail(errorf("invalid port %q after host", std::string(port)));
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!isDigits(host.substr(colon + 1))) {
      return fail(errorf("invalid port %q after host", std::string(host.substr(colon))));
    }
  }
  // The host keeps its port and brackets; the unescape only checks characters and decodes escapes.
  return unescape(host, true);
}

}  // namespace

Result<URL> parseURL(const std::string& raw) {
  auto failed = [&](const Error& e) { return fail(errorf("parse %q: %v", raw, e)); };
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return failed(Error("net/url: invalid control character in URL"));
    }
  }
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment's decoded text is not kept; it is only checked for bad escapes.
    if (auto fragment = unescape(rest.substr(hash + 1), false); !fragment) return failed(fragment.error());
    rest = rest.substr(0, hash);
  }
  URL url;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // A digit or "+-." as the very first character means no scheme at all, for example "1a:b".
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return failed(Error("missing protocol scheme"));
      url.scheme = std::string(rest.substr(0, i));
      std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = rest.substr(i + 1);
    }
    break;
  }
  // The query is dropped. With no '?' in the text, find gives npos and substr keeps everything.
  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) return url;  // opaque, such as "mailto:a@b": no host, no path
    // Without a scheme, a ':' before the first '/' would read as one. "1a:b/c" fails here, while
    // "a/b:c" is a plain path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return failed(Error("first path segment in URL cannot contain colon"));
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // Any user information up to the last '@' is dropped, so "u@p@h" keeps only "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    auto host = parseHost(authority);
    if (!host) return failed(host.error());
    url.host = *host;
  }
  auto path = unescape(rest, false);
  if (!path) return failed(path.error());
  url.path = *path;
  return url;
}

}  // namespace velto::base
