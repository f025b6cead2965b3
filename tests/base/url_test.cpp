/*
 * Runs parseURL over a table of raw strings, each expected either to split into scheme, host and
 * path or to fail with an exact message in the wording of Go's net/url.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace velto::base {
namespace {

TEST(ParseURL, SplitsAndRefusesAsGoDoes) {
  struct Case {
    std::string raw;
    std::string scheme, host, path;  // expected parts
    std::string error;               // expected message instead, when not empty
  } cases[] = {
      {"https://game.example.com/open/app", "https", "game.example.com", "/open/app", ""},
      {"HTTPS://Host:8443/a%20b?q=1#frag", "https", "Host:8443", "/a b", ""},
      {"https://user@[::1]:80/", "https", "[::1]:80", "/", ""},
      {"mailto:a@b", "mailto", "", "", ""},
      {"/only/a/path", "", "", "/only/a/path", ""},
      {"https://h%C3%A9st/", "https", "h\xC3\xA9st", "/", ""},
      {"://x", "", "", "", "parse \"://x\": missing protocol scheme"},
      {"a:b/c", "a", "", "", ""},
      {"1a:b/c", "", "", "", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      {"https://h/%zz", "", "", "", "parse \"https://h/%zz\": invalid URL escape \"%zz\""},
      {"https://h:x/", "", "", "", "parse \"https://h:x/\": invalid port \":x\" after host"},
      {"https://h\x01/", "", "", "", "parse \"https://h\\x01/\": net/url: invalid control character in URL"},
      {"https://a b/", "", "", "", "parse \"https://a b/\": invalid character \" \" in host name"},
  };
  // The scheme is lowered while the host keeps its case and port; user info, query and fragment
  // stay out of host and path, and the path is unescaped. "a:b/c" has a scheme and an empty path,
  // but "1a:b/c" cannot begin with a scheme, so it is read as a path.
  for (const auto& c : cases) {
    auto url = parseURL(c.raw);
    if (!c.error.empty()) {
      ASSERT_FALSE(url) << c.raw;
      EXPECT_EQ(url.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(url) << c.raw << ": " << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme) << c.raw;
    EXPECT_EQ(url->host, c.host) << c.raw;
    EXPECT_EQ(url->path, c.path) << c.raw;
  }
}

}  // namespace
}  // namespace velto::base
