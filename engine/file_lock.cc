#include "engine/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qm {

namespace {

// Short enough that a stop is seen at once, whichever thread the signal went to.
constexpr auto RETRY = std::chrono::milliseconds(20);

}  // namespace

bool try_lock_exclusive(const platform::Fd& fd) noexcept {
  int rc;
  // Failures other than EINTR also give false.
  do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void lock_exclusive(const platform::Fd& fd, const Stop& stop, const std::function<void()>& on_wait) {
  for (bool told = false; !try_lock_exclusive(fd);) {
    if (errno != EWOULDBLOCK) fd.fail("flock");
    if (!told && on_wait) on_wait();
    told = true;
    stop.check();
    std::this_thread::sleep_for(RETRY);
    stop.check();
  }
}

platform::Fd lock_folder(const std::filesystem::path& dir, const Stop& stop, const std::function<void()>& on_wait) {
  platform::Fd folder = platform::open_file(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
  lock_exclusive(folder, stop, on_wait);
  return folder;
}

}  // namespace qm
