/*
 * Creates a uniquely named folder on construction; the destructor first walks it to restore
 * permissions, then deletes it.
 */
#include "scratch.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace qm::test {

namespace fs = std::filesystem;

namespace {

fs::path made(const std::string& prefix) {
  // mkdtemp replaces the six X in place, so `pattern` then holds the real name.
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return fs::canonical(pattern);
}

}  // namespace

Scratch::Scratch(const std::string& prefix) : root(made(prefix)) {}

Scratch::~Scratch() {
  std::error_code ec;
  // Tests make folders read-only; make them removable again.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); ++it) {
    // is_directory follows links, so links are excluded lest a folder outside the tree be changed.
    // The rights are added before the iterator steps into the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root, ec);
}

}  // namespace qm::test
