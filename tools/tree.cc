#include "tree.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace qm::tools {

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::directory_entry& entry) {
  // The link's own status is taken, so a link to a folder is not reported as "dir".
  const fs::file_status st = entry.symlink_status();
  if (fs::is_symlink(st)) return "link:" + fs::read_symlink(entry.path()).string();
  if (fs::is_directory(st)) return "dir";
  if (fs::is_regular_file(st)) return "file:" + std::to_string(entry.file_size());
  return "other";
}

// Whether `path` is `base` or lies below it, comparing whole components.
bool at_or_below(const fs::path& path, const fs::path& base) {
  // Against base a/b, the path a/bc differs at the second component and is rejected, where a
  // string prefix test would accept it.
  auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return b == base.end();
}

}  // namespace

std::map<std::string, std::string> entries_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path().lexically_relative(root).generic_string()] = describe(entry);
  }
  return out;
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
  const fs::path base = fs::canonical(root);
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink()) {
      std::error_code ec;
      out[rel] = "link:" + fs::weakly_canonical(entry.path(), ec).lexically_relative(base).generic_string();
    } else if (entry.is_directory()) {
      out[rel] = "dir";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      const bool x = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      out[rel] = "file:" + std::string(std::istreambuf_iterator<char>(in), {}) + (x ? "+x" : "");
    }
  }
  return out;
}

std::vector<std::string> unexpected_entries(const fs::path& root, const std::vector<fs::path>& allowed,
                                            const std::vector<fs::path>& trees) {
  std::vector<std::string> out;
  for (const auto& [text, what] : entries_below(root)) {
    const fs::path rel = text;
    bool fine = false;
    // The arguments are reversed here: allowing x/y.txt also passes its parent x, but not x/z.txt.
    for (const fs::path& a : allowed) fine = fine || at_or_below(a, rel);
    for (const fs::path& t : trees) fine = fine || at_or_below(rel, t) || at_or_below(t, rel);
    if (!fine) out.push_back(text + " (" + what + ")");
  }
  return out;
}

std::vector<std::string> links_leading_out(const fs::path& dir) {
  // Resolved paths are compared with this base, so it must be canonical as well; otherwise a
  // folder reached through a link would make its inner links look as if they led out.
  const fs::path base = fs::canonical(dir);
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_symlink()) continue;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(entry.path(), ec);
    // A loop of links leads nowhere, so not out either (real archives hold such loops).
    if (ec == std::errc::too_many_symbolic_link_levels) continue;
    if (ec || !at_or_below(resolved, base)) out.push_back(entry.path().lexically_relative(dir).string());
  }
  return out;
}

}  // namespace qm::tools
