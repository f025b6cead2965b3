/*
 * Checks the Go-style formatting and error helpers: sprintf with its verbs, flags and error forms,
 * errorf and how %w keeps a cause that %v drops, sysError's message and kind for an errno, and the
 * VELTO_TRY macros that either pass a value on or return the first failure. Most formats go
 * straight to sprintf, while runtime() hands an unchecked format and argument list to sprintfArgs
 * so the malformed-call forms (MISSING, EXTRA, wrong type) can be reached. Every test compares
 * produced text with an exact expected string, so any change in output wording shows up here.
 */
#include "base/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace velto::base {
namespace {

// A format that the compiler cannot check, as the template engine's printf gets one: checked as it runs.
std::string runtime(std::string_view format, std::initializer_list<FormatArg> args) {
  // The span points into the initializer_list's backing array, which lives as long as the
  // parameter, so it stays valid for the whole sprintfArgs call.
  return sprintfArgs(format, std::span(args.begin(), args.size()));
}

// The last three cases go through runtime() so their mismatches are found as the format runs. One
// argument for two %s gives %!s(MISSING) for the second verb, a string under %d gives
// %!d(string=x), and an argument with no verb left is appended as %!(EXTRA int=1).
TEST(Sprintf, VerbsMatchGo) {
  struct Case {
    std::string got, want;
  };
  std::vector<Case> cases = {
      {sprintf("failed to delete distro %s, reason: %v", "a", Error("boom")),
       "failed to delete distro a, reason: boom"},
      {sprintf("status %d of %d", 404, 7u), "status 404 of 7"},
      {sprintf("%q", "a\"b\n\tc\\"), R"("a\"b\n\tc\\")"},
      {sprintf("%q", "中文"), "\"中文\""},
      {sprintf("%q", std::string("\x01\xff", 2)), R"("\x01\xff")"},
      {sprintf("%t %t", true, false), "true false"},
      {sprintf("100%%"), "100%"},
      {sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {sprintf("%q", std::vector<std::string>{"a", "b"}), R"(["a" "b"])"},
      {sprintf("[%-5s][%3d]", "ab", 7), "[ab   ][  7]"},
      {runtime("%s and %s", {"one"}), "one and %!s(MISSING)"},
      {runtime("%d", {"x"}), "%!d(string=x)"},
      {runtime("x", {1}), "x%!(EXTRA int=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// %#06x of 255 pads the digits to six ('0000ff') and then adds 0x, so the width does not count the
// prefix. '% X' on "hi" puts a space between the hex bytes ('68 69'). %*d takes its width from the
// arguments: 4 then 7 gives '   7', and 3 then 1 under '-' gives '1  '.
TEST(Sprintf, QuotesAndHexAsGoDoes) {
  struct Case {
    std::string got, want;
  };
  std::vector<Case> cases = {
      // Runes that Unicode does not count as printable are escaped, so an invisible character shows.
      {sprintf("%q", "a\u200bb"), R"("a\u200bb")"},
      {sprintf("%q", "1\u00a02"), R"("1\u00a02")"},
      {sprintf("%q", "x\u2028y\U000e0001"), R"("x\u2028y\U000e0001")"},
      {sprintf("%q", "\x7f\u0085\uE000"), R"("\x7f\u0085\ue000")"},
      // Letters, marks, symbols and the plain space stay as they are.
      {sprintf("%q", "é ñ ✓ 😀 \u0301"), "\"é ñ ✓ 😀 \u0301\""},
      {sprintf("%#q", "a\"b"), "`a\"b`"},
      {sprintf("%q", 'x'), "'x'"},
      {sprintf("%x|%X|%#x|%08x|%#06x", 255, 255, 255, 255, 255), "ff|FF|0xff|000000ff|0x0000ff"},
      {sprintf("%x|% X", "hi", "hi"), "6869|68 69"},
      {sprintf("%5.1f|%-6d|%+d|%c|%U|%b|%o", 3.14159, 42, 5, 0x4E2D, 0x4E2D, 5, 8), "  3.1|42    |+5|中|U+4E2D|101|10"},
      {sprintf("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |"},
      // Widths count runes, not bytes.
      {sprintf("[%-4s]", "中文"), "[中文  ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// %w both writes the cause's text and keeps the error as cause(), so is() sees NotExist through
// the wrapper; %v writes the same text but leaves cause() null and loses the kind.
TEST(Errorf, PercentWKeepsCausePercentVOnlyText) {
  // sysError joins the operation, the path and a lower-case errno description with a colon, and
  // maps ENOENT to ErrorKind::NotExist.
  Error notExist = sysError("open", "/x/velto.yaml", ENOENT);
  EXPECT_EQ(notExist.message(), "open /x/velto.yaml: no such file or directory");
  EXPECT_TRUE(notExist.is(ErrorKind::NotExist));

  Error wrapped = errorf("error reading source file: %w", notExist);
  EXPECT_EQ(wrapped.message(), "error reading source file: open /x/velto.yaml: no such file or directory");
  EXPECT_TRUE(wrapped.is(ErrorKind::NotExist));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), notExist.message());

  Error flattened = errorf("failed to request signing key: %v", notExist);
  EXPECT_FALSE(flattened.is(ErrorKind::NotExist));
  EXPECT_EQ(flattened.cause(), nullptr);

  // The cause is the argument that %w consumes, not simply the first error argument.
  Error two = errorf("%v then %w", Error("first"), notExist);
  // %v of a plain Error writes only its message, and the %w argument still becomes the cause even
  // though it comes second.
  EXPECT_EQ(two.message(), "first then open /x/velto.yaml: no such file or directory");
  EXPECT_TRUE(two.is(ErrorKind::NotExist));
}

// Fails for zero and every negative value, so a test picks which argument stops a chain just by
// its sign.
Result<int> parsePositive(int value) {
  if (value <= 0) return fail(errorf("not positive: %d", value));
  return value;
}

// Each value is recorded only after its check passes, so 'seen' shows exactly how far VELTO_TRY
// let execution go before it returned the error.
Status checkBoth(int a, int b, std::vector<int>& seen) {
  VELTO_TRY(parsePositive(a));
  seen.push_back(a);
  VELTO_TRY(parsePositive(b));
  seen.push_back(b);
  return {};
}

// VELTO_TRY_ASSIGN declares its variable from the Result's value, with an explicit type or auto,
// or returns the error from sum; sum(-1, 3) therefore never runs the second check.
Result<int> sum(int a, int b) {
  VELTO_TRY_ASSIGN(int x, parsePositive(a));
  VELTO_TRY_ASSIGN(auto y, parsePositive(b));
  return x + y;
}

TEST(Try, PassesValuesOnAndReturnsTheFirstError) {
  std::vector<int> seen;
  EXPECT_TRUE(checkBoth(1, 2, seen));
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  seen.clear();
  // With 3 and -4 the first check passes and pushes 3, the second fails, so seen holds {3} and the
  // message names -4.
  auto failed = checkBoth(3, -4, seen);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "not positive: -4");
  EXPECT_EQ(seen, (std::vector<int>{3}));

  EXPECT_EQ(sum(2, 3), 5);
  EXPECT_EQ(sum(-1, 3).error().message(), "not positive: -1");
  // Zero fails as well because the check is value <= 0.
  EXPECT_EQ(sum(1, 0).error().message(), "not positive: 0");
}

// EEXIST maps to Exist and EACCES to Permission; an empty path drops both the path and its space,
// giving 'read: input/output error'.
TEST(SysError, KindsFollowErrno) {
  EXPECT_TRUE(sysError("mkdir", "/a", EEXIST).is(ErrorKind::Exist));
  EXPECT_TRUE(sysError("open", "/a", EACCES).is(ErrorKind::Permission));
  EXPECT_EQ(sysError("open", "/a", EACCES).message(), "open /a: permission denied");
  EXPECT_EQ(sysError("read", "", EIO).message(), "read: input/output error");
}

}  // namespace
}  // namespace velto::base
