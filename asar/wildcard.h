#pragma once
// Shell-style wildcard matching of a whole name, case-sensitive: "*" any run, "?" any
// one character, "[set]" / "[!set]" one character in / not in the set (ranges "a-z";
// a "]" first in the set is literal; a "[" without its "]" is literal). A leading "."
// is not special. Works on bytes.
#include <string_view>

namespace asar {

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace asar
