#pragma once
// Paths inside an archive: "/"-separated text relative to the root, "" for the root.
#include <string>
#include <string_view>
#include <vector>

namespace asar {

// The components of `path`: empty names (repeated or trailing "/") and "." dropped;
// ".." kept as an ordinary name.
std::vector<std::string> path_components(std::string_view path);

// The components joined by "/".
std::string join_components(const std::vector<std::string>& parts, std::size_t count);
std::string join_components(const std::vector<std::string>& parts);

// Whether `name` below a folder `depth` levels below the root is absolute or climbs above
// the root.
bool leaves_root(long depth, std::string_view name);

}  // namespace asar
