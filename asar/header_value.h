#pragma once
// Reading values out of a parsed header, or another JSON file of the archive such as its
// package.json, leniently where real archives differ, and strictly where a hostile value
// could do harm.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace asar {

// The one rule for whether a JSON value counts as true: false, null, 0, "", [] and {} do
// not (they count as empty); everything else does.
bool truth_value(const nlohmann::ordered_json& value);

// A JSON number's integer part, or the decimal integer a string holds (optional sign
// and surrounding white space). Anything else, or a value outside int64, throws
// ValueError mentioning `what`.
std::int64_t integer_value(const nlohmann::ordered_json& value, std::string_view what);

}  // namespace asar
