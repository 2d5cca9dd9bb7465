#include "asar/archive_path.h"

namespace asar {

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t cut = path.find('/');
    std::string_view name = path.substr(0, cut);
    if (!name.empty() && name != ".") parts.emplace_back(name);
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

// Called for every entry of a header, so it walks the components in place.
bool leaves_root(std::string_view base, std::string_view name) {
  if (name.starts_with('/') || base.starts_with('/')) return true;
  long depth = 0;
  for (std::string_view part : {base, name}) {
    while (!part.empty()) {
      std::size_t cut = part.find('/');
      std::string_view c = part.substr(0, cut);
      part = cut == std::string_view::npos ? std::string_view() : part.substr(cut + 1);
      if (c.empty() || c == ".") continue;
      depth += c == ".." ? -1 : 1;
      if (depth < 0) return true;
    }
  }
  return false;
}

}  // namespace asar
