/*
 * Substitutes left to right in one pass over the format, so a "%s" inside an inserted value is
 * never expanded.
 */
#include "engine/text.h"

namespace qm {

std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t at; value != values.end() && (at = format.find("%s")) != std::string_view::npos;) {
    out.append(format.substr(0, at)).append(*value++);
    format.remove_prefix(at + 2);
  }
  return out.append(format);
}

}  // namespace qm
