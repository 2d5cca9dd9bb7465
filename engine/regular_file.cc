#include "engine/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace qm {

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return false;
  throw std::filesystem::filesystem_error("cannot query file status", path,
                                          std::error_code(err, std::generic_category()));
}

}  // namespace qm
