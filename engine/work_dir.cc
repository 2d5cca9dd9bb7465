#include "engine/work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file_lock.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* PREFIX = "fontpatch_";
constexpr const char* LOCK = "lock";
// The lock file is locked under this name before it takes its own, so that no folder
// ever shows an unlocked "lock" while its run is alive.
constexpr const char* LOCK_UNTIL_HELD = "lock.tmp";

// The lock goes last: a run killed while removing leaves a folder that is still swept.
void remove_contents_then_lock(const fs::path& dir) noexcept {
  std::error_code ignored;
  for (auto it = fs::directory_iterator(dir, ignored); !ignored && it != fs::directory_iterator();
       it.increment(ignored)) {
    if (it->path().filename() != LOCK) fs::remove_all(it->path(), ignored);
  }
  ignored.clear();
  fs::remove(dir / LOCK, ignored);
  fs::remove(dir, ignored);
}

bool is_own_folder(const fs::path& dir) {
  struct stat st {};
  return dir.filename().string().starts_with(PREFIX) && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid();
}

void remove_if_ended(const fs::path& dir) noexcept {
  if (!is_own_folder(dir)) return;
  const auto lock = platform::try_open(dir / LOCK, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!lock) return;
  struct stat st {};
  if (::fstat(lock->get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (try_lock_exclusive(*lock)) remove_contents_then_lock(dir);
}

}  // namespace

WorkDir::WorkDir() : dir_(PREFIX) {
  lock_ = platform::open_file(path() / LOCK_UNTIL_HELD, O_RDONLY | O_CREAT | O_EXCL, 0600);
  lock_exclusive(lock_);
  fs::rename(path() / LOCK_UNTIL_HELD, path() / LOCK);
}

WorkDir::~WorkDir() { remove(); }

void WorkDir::remove() noexcept {
  if (path().empty()) return;
  remove_contents_then_lock(path());
  lock_ = platform::Fd();
  dir_.remove();
}

void remove_ended_work_dirs() noexcept {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  for (auto it = fs::directory_iterator(temp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    remove_if_ended(it->path());
  }
}

}  // namespace qm
