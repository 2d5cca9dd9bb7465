#include "asar/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool match;
};

class Wildcard : public ::testing::TestWithParam<Case> {};

TEST_P(Wildcard, MatchesTheWholeName) {
  EXPECT_EQ(asar::wildcard_match(GetParam().pattern, GetParam().name), GetParam().match);
}

INSTANTIATE_TEST_SUITE_P(Cases, Wildcard, ::testing::Values(
    Case{"*.node", "a.node", true}, Case{"*.node", "b.js", false},
    Case{"*.NODE", "a.node", false}, Case{"*.node", "a.node.bak", false},
    Case{"*", ".hidden", true}, Case{".*", ".hidden", true}, Case{"", "", true},
    Case{"res", "res", true}, Case{"res", "res2", false}, Case{"r?s", "res", true},
    Case{"r?s", "rs", false}, Case{"[abc].js", "b.js", true}, Case{"[abc].js", "d.js", false},
    Case{"[!abc].js", "d.js", true}, Case{"[!abc].js", "a.js", false},
    Case{"[a-c]x", "bx", true}, Case{"[a-c]x", "dx", false}, Case{"[]]", "]", true},
    Case{"[!]]", "]", false}, Case{"[a-]", "-", true}, Case{"[ab", "[ab", true},
    Case{"[ab", "a", false}, Case{"a*b*c", "axxbyyc", true}, Case{"a*b*c", "axxbyy", false},
    Case{"**", "anything", true}, Case{"lib/*.node", "a.node", false}));

}  // namespace
