#include "asar/wildcard.h"

#include <optional>

namespace asar {
namespace {

struct SetMatch {
  bool matched;
  std::size_t length;  // pattern bytes the set spans
};

// The bracket set opening at pattern[0]; no value when it has no closing "]".
std::optional<SetMatch> match_set(std::string_view pattern, char c) {
  std::size_t i = 1;
  bool negate = i < pattern.size() && pattern[i] == '!';
  if (negate) ++i;
  std::size_t first = i;
  bool hit = false;
  while (i < pattern.size() && (pattern[i] != ']' || i == first)) {
    auto lo = static_cast<unsigned char>(pattern[i]);
    auto hi = lo;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hi = static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    }
    auto uc = static_cast<unsigned char>(c);
    hit = hit || (lo <= uc && uc <= hi);
    ++i;
  }
  if (i >= pattern.size()) return std::nullopt;
  return SetMatch{hit != negate, i + 1};
}

// Matches one pattern element at the head of `pattern` against `c`; returns the
// element's length, or 0 when it does not match.
std::size_t match_one(std::string_view pattern, char c) {
  if (pattern[0] == '?') return 1;
  if (pattern[0] == '[') {
    if (auto set = match_set(pattern, c)) return set->matched ? set->length : 0;
  }
  return pattern[0] == c ? 1 : 0;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Backtracking to the last "*" only: linear in practice, no recursion.
  std::size_t p = 0, n = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = {++p, n};
    } else if (std::size_t len = p < pattern.size() ? match_one(pattern.substr(p), name[n]) : 0) {
      p += len;
      ++n;
    } else if (star) {
      p = star->first;
      n = ++star->second;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace asar
