#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace qm {

// Fills the "%s" placeholders of a fixed message text with `values`, in order. Placeholders
// beyond the values stay as written; values beyond the placeholders are dropped.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace qm
