#include "platform/path_text.h"

#include <vector>

namespace qm::platform {

std::string normal_path_text(std::string_view path, DotDot dot_dot) {
  const bool two_slashes = path.starts_with("//") && !path.starts_with("///");
  const std::string root = two_slashes ? "//" : path.starts_with('/') ? "/" : "";
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (dot_dot == DotDot::fold && part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (!root.empty()) continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) out.append(i ? "/" : "").append(parts[i]);
  return out.empty() ? "." : out;
}

}  // namespace qm::platform
