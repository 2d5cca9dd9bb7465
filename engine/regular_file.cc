/*
 * Asks stat, which follows links, and separates absence from real failures.
 */
#include "engine/regular_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file.h"

namespace qm {

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  // Saved at once, before another call can change errno.
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return false;
  platform::throw_errno("cannot query file status", path, err);
}

}  // namespace qm
