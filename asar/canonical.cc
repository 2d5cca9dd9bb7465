/*
 * Resolves paths with a stack of names still to walk and a text of what is already resolved.
 * resolve pops one name, appends it and asks read_link whether the result is a link; a link's
 * target goes back on the stack and is walked before the rest. canonical_form starts from "/",
 * canonical_below from a base taken as resolved, and is_within compares such results as text.
 */
#include "asar/canonical.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file.h"

namespace asar {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINKS = 40;  // as the kernel allows

using qm::platform::throw_errno;

// Components of `p`, last first, onto `todo`, so that popping gives them in order.
void push_components(std::vector<std::string>& todo, std::string_view p) {
  std::size_t end = p.size();
  while (end > 0) {
    std::size_t start = p.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    // Empty names are skipped: "/a//b" pushes "b", then "a".
    if (end > start) todo.emplace_back(p.substr(start, end - start));
    end = start > 0 ? start - 1 : 0;
  }
}

// The target of `p` when it is a symbolic link; a missing path (or one below a
// non-directory) is no link.
bool read_link(const std::string& p, std::string& target) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_errno("lstat", p);
  }
  if (!S_ISLNK(st.st_mode)) return false;
  // One byte more than lstat reported, because readlink cuts a long target without saying so: only
  // a count below the buffer size proves the text whole. Otherwise the buffer doubles and the call
  // is repeated.
  target.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256);
  while (true) {
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) throw_errno("readlink", p);
    if (static_cast<std::size_t>(n) < target.size()) return target.resize(n), true;
    target.resize(target.size() * 2);
  }
}

void append_name(std::string& done, std::string_view name) {
  if (done.empty() || done.back() != '/') done += '/';
  done += name;
}

void drop_last(std::string& done) {
  std::size_t cut = done.rfind('/');
  // At least the leading "/" remains, so ".." at the root stays there: "/a/b" gives "/a", and "/a"
  // gives "/".
  done.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
}

std::string resolve(std::string done, std::vector<std::string> todo, std::string_view original) {
  int links = 0;
  std::string target;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      drop_last(done);
      continue;
    }
    std::size_t before = done.size();
    append_name(done, name);
    if (!read_link(done, target)) continue;
    if (++links > MAX_LINKS) throw_errno("canonical", std::string(original), ELOOP);
    // A relative target starts in the directory holding the link, so the link's own name is cut
    // off again.
    done.resize(before);
    if (target.starts_with('/')) done.resize(1);  // absolute: back to "/"
    push_components(todo, target);
  }
  return done;
}

}  // namespace

fs::path canonical_form(const fs::path& path) {
  std::string abs = fs::absolute(path).string();
  std::vector<std::string> todo;
  push_components(todo, abs);
  return resolve("/", std::move(todo), path.native());
}

std::string canonical_below(const std::string& base, std::string_view rel) {
  if (rel.starts_with('/')) return canonical_form(fs::path(rel)).string();
  std::vector<std::string> todo;
  push_components(todo, rel);
  return resolve(base, std::move(todo), rel);
}

bool is_within(std::string_view path, std::string_view base, bool allow_equal) {
  if (path == base) return allow_equal;
  if (base == "/") return path.starts_with('/');
  // The slash test keeps "/ab" from counting as below "/a". The index is in range because equal
  // texts were handled above.
  return path.starts_with(base) && path[base.size()] == '/';
}

}  // namespace asar
