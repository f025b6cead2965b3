/*
 * Table tests for three text helpers: splitList cuts a comma list into items, closestMatch picks
 * the candidate nearest to a mistyped word or none, and editDistance counts the edits between two
 * strings. Each case names its input when it fails.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace velto::base {
namespace {

TEST(SplitList, DropsBlankItemsAndKeepsTheOthersAsTheyAre) {
  struct Case {
    std::string value;
    std::vector<std::string> items;
  };
  // Only items that are blank after trimming are dropped; the rest keep their spaces, so "E2, E3"
  // gives "E2" and " E3", and an input of commas and whitespace alone gives no items at all.
  const std::vector<Case> cases = {
      {"", {}},
      {",", {}},
      {" , ,\t", {}},
      {"a", {"a"}},
      {"a,,b,", {"a", "b"}},
      {",--offline,--continue", {"--offline", "--continue"}},
      {"E2, E3", {"E2", " E3"}},
  };
  // The quotes make empty and whitespace-only inputs visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(splitList(c.value), c.items) << '"' << c.value << '"';
}

TEST(ClosestMatch, SuggestsNearNamesOnly) {
  const std::vector<std::string> commands = {"android", "completion", "configure", "harmonyos",
                                             "ios",     "version",    "webgl",     "windows"};
  const std::vector<std::string> subcommands = {"build", "check",        "gen-variant", "get-variant",
                                                "init",  "list-distros", "setup",       "upload-symbols"};
  const std::vector<std::string> distros = {"huawei", "ostrel", "oppo", "vivo", "xiaomi"};
  struct Case {
    std::string word;
    const std::vector<std::string>* candidates;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"andriod", &commands, "android"},  // two letters swapped count once
      {"andorid", &commands, "android"},
      {"confgure", &commands, "configure"},
      {"iso", &commands, "ios"},
      {"help", &commands, std::nullopt},
      {"xyz", &commands, std::nullopt},
      {"chek", &subcommands, "check"},
      {"list", &subcommands, "list-distros"},  // a prefix of three or more characters
      {"upload", &subcommands, "upload-symbols"},
      {"gt-variant", &subcommands, "get-variant"},
      {"ge-variant", &subcommands, "gen-variant"},  // a tie goes to the earlier candidate
      {"st", &subcommands, std::nullopt},
      {"xiomi", &distros, "xiaomi"},
      {"opo", &distros, "oppo"},
      {"vvo", &distros, "vivo"},
      {"oppo2", &distros, "oppo"},
      {"hauwei", &distros, "huawei"},
      {"honor", &distros, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(closestMatch(c.word, *c.candidates), c.expected) << c.word;
}

TEST(EditDistance, CountsEditsAndNeighbourSwaps) {
  EXPECT_EQ(editDistance("", ""), 0u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("artifcat", "artifact"), 1u);
  // k to s, e to i and an added g.
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  // Swapping "ca" to "ac" and then inserting b would take two steps, but a swapped pair may not be
  // edited again, so the count is 3.
  EXPECT_EQ(editDistance("ca", "abc"), 3u);  // no edit of a swapped pair
}

}  // namespace
}  // namespace velto::base
