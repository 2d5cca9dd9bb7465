#pragma once
#include <cstdint>

namespace qm {

// A non-negative fraction p/q in lowest terms, q >= 1.
struct Fraction {
  std::int64_t p;
  std::int64_t q;
  bool operator==(const Fraction&) const = default;
};

// The fraction closest to num/den among those with denominator <= max_den (continued
// fractions; on an exact tie the last convergent wins). Preconditions: num >= 0,
// den > 0, max_den >= 1.
Fraction best_fraction(std::int64_t num, std::int64_t den, std::int64_t max_den);

// Height of an image_w x height image brought to `width`: height * width / image_w
// rounded to the nearest integer, a half to the even one, and never below 1.
// Preconditions: image_w > 0, width > 0.
int scaled_height(int height, int width, int image_w);

}  // namespace qm
