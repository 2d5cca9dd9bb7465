/*
 * Splits and rejoins archive paths as plain text and tells whether a name would climb above the
 * root, without looking at the disk.
 */
#include "asar/archive_path.h"

namespace asar {

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t cut = path.find('/');
    std::string_view name = path.substr(0, cut);
    if (!name.empty() && name != ".") parts.emplace_back(name);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr would give back the same
    // text and the loop would not end.
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  return parts;
}

std::string join_components(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::string join_components(const std::vector<std::string>& parts) {
  return join_components(parts, parts.size());
}

bool leaves_root(long depth, std::string_view name) {
  if (name.starts_with('/')) return true;
  while (!name.empty()) {
    std::size_t cut = name.find('/');
    std::string_view c = name.substr(0, cut);
    name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
    if (c.empty() || c == ".") continue;
    depth += c == ".." ? -1 : 1;
    // Tested after each component, not on the final sum: from depth 0, "a/../../b" goes 1, 0, -1
    // and is refused here, although "b" would bring it back to 0.
    if (depth < 0) return true;
  }
  return false;
}

}  // namespace asar
