/*
 * Turns one JSON value from a header into a bool or an int64. The integer route depends on the
 * JSON type: integers are range-checked, floats are truncated, and strings are trimmed and must
 * parse whole. Each route ends in a value that fits int64 or in the same ValueError; negative
 * numbers pass, so a caller that cannot use them has to test for them.
 */
#include "asar/header_value.h"

#include <charconv>
#include <cmath>
#include <string>

#include "asar/errors.h"

namespace asar {
namespace {

[[noreturn]] void refuse(std::string_view what) {
  throw ValueError("invalid integer value for " + std::string(what));
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::int64_t integer_of_text(std::string_view text, std::string_view what) {
  text = trim(text);
  // from_chars takes a leading minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The parse must reach the end of the text: " 42 " gives 42, but "42x" stops at the x and is
  // refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) refuse(what);
  return out;
}

std::int64_t integer_of_float(double value, std::string_view what) {
  // Rounds toward zero, so -3.9 gives -3. NaN and infinity pass through trunc and are caught
  // below, because casting them to an integer is undefined.
  double whole = std::trunc(value);
  // 2^63 is exactly representable; everything below it fits.
  if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) {
    refuse(what);
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace

bool truth_value(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return false;
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string: return !value.get_ref<const std::string&>().empty();
    default: return !value.empty();  // arrays, objects
  }
}

std::int64_t integer_value(const nlohmann::ordered_json& value, std::string_view what) {
  // is_number_integer also holds for unsigned numbers, so they are handled first:
  // 9223372036854775808 read as int64 would turn negative.
  if (value.is_number_integer() && value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) refuse(what);
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return integer_of_float(value.get<double>(), what);
  if (value.is_string()) return integer_of_text(value.get_ref<const std::string&>(), what);
  refuse(what);
}

}  // namespace asar
