#include "asar/wildcard.h"

#include <optional>

namespace asar {
namespace {

struct Char {
  char32_t code;
  std::size_t length;  // bytes of text it spans
};

constexpr bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A lead byte: how many 80..BF bytes follow it, and the range of the first of them
// that keeps out overlong forms, surrogates and values past U+10FFFF.
struct Lead {
  std::size_t tail;
  unsigned char low, high;
};

std::optional<Lead> lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{1, 0x80, 0xBF};
  if (b == 0xE0) return Lead{2, 0xA0, 0xBF};
  if (b == 0xED) return Lead{2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return Lead{2, 0x80, 0xBF};
  if (b == 0xF0) return Lead{3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return Lead{3, 0x80, 0xBF};
  if (b == 0xF4) return Lead{3, 0x80, 0x8F};
  return std::nullopt;
}

// The character at text[i], i < size. A byte that begins no valid sequence stands for
// itself as U+DC00 + byte: lone surrogates never come out of valid UTF-8.
Char char_at(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  Char undecodable{0xDC00u + b, 1};
  auto lead = lead_of(b);
  if (!lead || i + lead->tail >= text.size()) return undecodable;
  auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < lead->low || second > lead->high) return undecodable;
  char32_t code = b & (0x7Fu >> (lead->tail + 1));
  for (std::size_t k = 1; k <= lead->tail; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if (!continuation(c)) return undecodable;
    code = code << 6 | (c & 0x3Fu);
  }
  return {code, lead->tail + 1};
}

struct SetMatch {
  bool matched;
  std::size_t length;  // pattern bytes the set spans
};

// The bracket set opening at pattern[0]; no value when it has no closing "]".
std::optional<SetMatch> match_set(std::string_view pattern, char32_t c) {
  std::size_t i = 1;
  bool negate = i < pattern.size() && pattern[i] == '!';
  if (negate) ++i;
  std::size_t first = i;
  bool hit = false;
  while (i < pattern.size() && (pattern[i] != ']' || i == first)) {
    Char lo = char_at(pattern, i);
    Char hi = lo;
    std::size_t dash = i + lo.length;
    if (dash + 1 < pattern.size() && pattern[dash] == '-' && pattern[dash + 1] != ']') {
      hi = char_at(pattern, dash + 1);
      i = dash + 1;
    }
    hit = hit || (lo.code <= c && c <= hi.code);
    i += hi.length;
  }
  if (i >= pattern.size()) return std::nullopt;
  return SetMatch{hit != negate, i + 1};
}

// Matches one pattern element at the head of `pattern` against `c`; returns the
// element's length in bytes, or 0 when it does not match.
std::size_t match_one(std::string_view pattern, char32_t c) {
  if (pattern[0] == '?') return 1;
  if (pattern[0] == '[') {
    if (auto set = match_set(pattern, c)) return set->matched ? set->length : 0;
  }
  Char literal = char_at(pattern, 0);
  return literal.code == c ? literal.length : 0;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Backtracking to the last "*" only: linear in practice, no recursion.
  std::size_t p = 0, n = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;
  while (n < name.size()) {
    Char c = char_at(name, n);
    if (p < pattern.size() && pattern[p] == '*') {
      star = {++p, n};
    } else if (std::size_t len = p < pattern.size() ? match_one(pattern.substr(p), c.code) : 0) {
      p += len;
      n += c.length;
    } else if (star) {
      p = star->first;
      n = star->second += char_at(name, star->second).length;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace asar
