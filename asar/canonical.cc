#include "asar/canonical.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string>
#include <system_error>

namespace asar {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINKS = 40;  // as the kernel allows

void push_front_components(std::deque<std::string>& todo, const fs::path& p) {
  std::deque<std::string> parts;
  for (const fs::path& part : p.relative_path()) parts.push_back(part.string());
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// Whether `p` is a symbolic link; a missing path (or one below a non-directory) is none.
bool is_link(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return S_ISLNK(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw fs::filesystem_error("lstat", p, std::error_code(errno, std::generic_category()));
}

fs::path resolve(fs::path done, std::deque<std::string> todo, const fs::path& original) {
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / name;
    if (!is_link(next)) {
      done = std::move(next);
      continue;
    }
    if (++links > MAX_LINKS) {
      throw fs::filesystem_error("canonical", original,
                                 std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    fs::path target = fs::read_symlink(next);
    if (target.is_absolute()) done = target.root_path();
    push_front_components(todo, target);
  }
  return done;
}

}  // namespace

fs::path canonical_form(const fs::path& path) {
  fs::path abs = fs::absolute(path);
  std::deque<std::string> todo;
  push_front_components(todo, abs);
  return resolve(abs.root_path(), std::move(todo), path);
}

fs::path canonical_form(const fs::path& base, const fs::path& rel) {
  if (rel.is_absolute()) return canonical_form(rel);
  std::deque<std::string> todo;
  push_front_components(todo, rel);
  return resolve(base, std::move(todo), base / rel);
}

}  // namespace asar
