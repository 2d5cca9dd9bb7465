/*
 * Approximates a ratio by a fraction with a bounded denominator and computes a proportional image
 * height, using no state between calls.
 */
#include "window/scaling.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qm {
namespace {

Fraction reduced(std::int64_t p, std::int64_t q) {
  std::int64_t g = std::gcd(p, q);
  return {p / g, q / g};
}

// |a/b - n/d| compared as exact cross products.
std::int64_t distance_scaled(Fraction f, std::int64_t n, std::int64_t d) {
  std::int64_t diff = f.p * d - n * f.q;
  return diff < 0 ? -diff : diff;
}

}  // namespace

// Walks the continued fraction of the reduced ratio until the next denominator would exceed
// max_den, then compares the last convergent with the largest semiconvergent that fits. For 3/7
// with max_den 5 these are 1/2 and 2/5, and 2/5 is nearer.
Fraction best_fraction(std::int64_t num, std::int64_t den, std::int64_t max_den) {
  Fraction exact = reduced(num, den);
  if (exact.q <= max_den) return exact;
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  std::int64_t n = exact.p, d = exact.q;
  while (true) {
    std::int64_t a = n / d;
    std::int64_t q2 = q0 + a * q1;
    if (q2 > max_den) break;
    std::int64_t p2 = p0 + a * p1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    std::int64_t r = n - a * d;
    n = d, d = r;
  }
  // The first pass always sets q1 to 1, since max_den is at least 1, so this never divides by
  // zero.
  std::int64_t k = (max_den - q0) / q1;
  Fraction semi{p0 + k * p1, q0 + k * q1};
  Fraction last{p1, q1};
  // Exact comparison of |semi - num/den| and |last - num/den| by cross products.
  std::int64_t d_semi = distance_scaled(semi, exact.p, exact.q) * last.q;
  std::int64_t d_last = distance_scaled(last, exact.p, exact.q) * semi.q;
  return d_last <= d_semi ? reduced(last.p, last.q) : reduced(semi.p, semi.q);
}

int scaled_height(int height, int width, int image_w) {
  double exact = static_cast<double>(static_cast<std::int64_t>(height) * width) / image_w;
  double below = std::floor(exact);
  double rest = exact - below;
  // 2.5 stays at 2 because 2 is even, while 3.5 goes up to 4.
  bool up = rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0);
  return std::max(1, static_cast<int>(up ? below + 1 : below));
}

}  // namespace qm
