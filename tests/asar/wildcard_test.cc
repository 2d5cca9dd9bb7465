/*
 * Checks the file name matcher with tables of pattern, name and expected answer, all run through
 * one parameterised test. The first table covers stars, question marks, sets and letter case, the
 * second characters of several bytes, and the third bytes that are not valid UTF-8.
 */
#include "asar/wildcard.h"

#include <gtest/gtest.h>

namespace {

// Both texts are C strings, so no case can contain a zero byte.
struct Case {
  const char* pattern;
  const char* name;
  bool match;
};

class Wildcard : public ::testing::TestWithParam<Case> {};

TEST_P(Wildcard, MatchesTheWholeName) {
  EXPECT_EQ(asar::wildcard_match(GetParam().pattern, GetParam().name), GetParam().match);
}

// A ] directly after [ or [! belongs to the set, and a - just before the closing ] stands for
// itself. A [ that is never closed is an ordinary character, so "[ab" fits only the text "[ab". A
// leading dot is nothing special: "*" fits ".hidden".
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

// Characters, not bytes: "é" is two bytes, "空" three, "😀" four.
INSTANTIATE_TEST_SUITE_P(Utf8, Wildcard, ::testing::Values(
    Case{"?", "\xC3\xA9", true}, Case{"??", "\xC3\xA9", false}, Case{"caf?", "caf\xC3\xA9", true},
    Case{"?", "\xE7\xA9\xBA", true}, Case{"?", "\xF0\x9F\x98\x80", true},
    Case{"[\xE7\xA9\xBA]", "\xE7\xA9\xBA", true}, Case{"[\xE7\xA9\xBA]", "\xE7", false},
    Case{"[!a]", "\xE7\xA9\xBA", true}, Case{"[!\xE7\xA9\xBA]", "\xE7\xA9\xBA", false},
    Case{"[!\xE7\xA9\xBA]x", "ax", true}, Case{"[\xC3\xA0-\xC3\xBC]", "\xC3\xA9", true},
    Case{"[\xC3\xA0-\xC3\xBC]", "a", false}, Case{"[a-z]", "\xC3\xA9", false},
    Case{"[a-\xE9\xBF\xBF]", "\xE7\xA9\xBA", true}, Case{"?\xE6\x9C\xAC.js", "\xE6\x97\xA5\xE6\x9C\xAC.js", true},
    Case{"*\xC3\xA9", "a\xC3\xA9\xC3\xA9", true}, Case{"*?\xC3\xA9", "\xC3\xA9", false},
    Case{"[\xC3\xA9]", "\xC3\xA9", true}, Case{"[\xC3\xA9", "\xC3\xA9", false}));

// Bytes that begin no valid sequence (a lone lead byte, a cut sequence, an encoded
// surrogate, an overlong form) are one character each, equal only to themselves.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8, Wildcard, ::testing::Values(
    Case{"?", "\xFF", true}, Case{"\xFF", "\xFF", true}, Case{"\xFF", "\xFE", false},
    Case{"?", "\xE6\x97", false}, Case{"??", "\xE6\x97", true}, Case{"\xE6?", "\xE6\x97", true},
    Case{"???", "\xED\xA0\x80", true}, Case{"??", "\xC0\xAF", true},
    Case{"[!a]", "\xFF", true}, Case{"[\xFF]", "\xFF", true}, Case{"[a-z]", "\xFF", false},
    Case{"a\xE6", "a\xE6", true}, Case{"a\xE6", "a\xE6\x97", false}, Case{"[\xE6", "[\xE6", true},
    Case{"*", "\xE6\x97\xA5\x97", true}, Case{"*\x97", "\xE6\x97\xA5\x97", true},
    Case{"?\x97", "\xE6\x97\xA5", false}));

}  // namespace
