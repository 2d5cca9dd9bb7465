/*
 * Builds waiting and non-waiting locks on flock, retrying when a signal cuts the call short.
 */
#include "engine/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "engine/interrupt.h"

namespace qm {

void lock_exclusive(const platform::Fd& fd) {
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) fd.fail("flock");
    throw_if_interrupted();
  }
}

bool try_lock_exclusive(const platform::Fd& fd) noexcept {
  int rc;
  // Failures other than EINTR also give false.
  do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

platform::Fd lock_folder(const std::filesystem::path& dir) {
  platform::Fd folder = platform::open_file(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
  lock_exclusive(folder);
  // The returned descriptor carries the lock, so the caller must keep it open.
  return folder;
}

}  // namespace qm
