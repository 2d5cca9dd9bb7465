// File calls that differ between systems, chosen by what the build found (CMake's feature
// tests set QM_HAVE_*), not by the system's name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace qm::platform {

std::int64_t kernel_copy(int in, int out, std::size_t n) noexcept {
#if QM_HAVE_COPY_FILE_RANGE
  return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
#else
  (void)in, (void)out, (void)n;
  errno = ENOSYS;
  return -1;
#endif
}

int flush_to_storage(int fd) noexcept {
#ifdef F_FULLFSYNC
  // Refused on some file systems (network shares, FAT); fsync is then the best there is.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

}  // namespace qm::platform
