#pragma once
// Shell-style wildcard matching of a whole name, case-sensitive: "*" any run, "?" any
// one character, "[set]" / "[!set]" one character in / not in the set (ranges "a-z";
// a "]" first in the set is literal; a "[" without its "]" is literal). A leading "."
// is not special. Characters are UTF-8 code points, in the pattern and in the name. A
// byte that begins no valid sequence is one character on its own (U+DC00 plus the byte,
// a value valid UTF-8 never yields), so any input is safe and such a byte is matched
// by "?", by itself and by a set that holds it.
#include <string_view>

namespace asar {

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace asar
