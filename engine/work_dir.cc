#include "engine/work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/file_lock.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* PREFIX = "fontpatch_";
constexpr const char* LOCK = "lock";
// The lock is marked and locked under this name before it takes its own, so that every
// "lock" is whole.
constexpr const char* LOCK_UNTIL_MARKED = "lock.tmp";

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

// The start of a regular file (links not followed), one byte more than a mark has; no
// value when there is no such file.
std::optional<std::string> head_of(const fs::path& file, std::optional<platform::Fd>& opened) {
  opened = platform::try_open(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (!opened || ::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string head(WORK_DIR_MARK.size() + 1, '\0');
  try {
    head.resize(platform::read_full(*opened, head));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return head;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// A folder that a run killed before its lock was whole left: empty, or holding only the
// lock under its first name with the mark written as far as it got.
bool half_made(const fs::path& dir) {
  const auto names = names_in(dir);
  if (names.empty()) return true;
  std::optional<platform::Fd> opened;
  const auto head = names.size() == 1 && names[0] == LOCK_UNTIL_MARKED ? head_of(dir / LOCK_UNTIL_MARKED, opened)
                                                                      : std::nullopt;
  return head && WORK_DIR_MARK.starts_with(*head) && try_lock_exclusive(*opened);
}

void remove_if_ended(const fs::path& dir) noexcept {
  if (!is_own_folder(dir)) return;
  std::error_code ec;
  const fs::file_status lock_status = fs::symlink_status(dir / LOCK, ec);
  if (fs::exists(lock_status)) {
    std::optional<platform::Fd> lock;
    if (head_of(dir / LOCK, lock) == WORK_DIR_MARK && try_lock_exclusive(*lock)) remove_contents_then_lock(dir);
  } else if (lock_status.type() == fs::file_type::not_found && half_made(dir)) {
    std::error_code ignored;
    fs::remove(dir / LOCK_UNTIL_MARKED, ignored);
    fs::remove(dir, ignored);
  }
}

void remove_ended_work_dirs(const fs::path& temp) noexcept {
  std::error_code ec;
  for (auto it = fs::directory_iterator(temp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    remove_if_ended(it->path());
  }
}

std::pair<TempDir, platform::Fd> sweep_and_make(const Stop& stop) {
  const fs::path temp = fs::temp_directory_path();
  const platform::Fd making = lock_folder(temp, stop);
  remove_ended_work_dirs(temp);
  TempDir dir(PREFIX);
  platform::Fd lock = platform::open_file(dir.path() / LOCK_UNTIL_MARKED, O_WRONLY | O_CREAT | O_EXCL, 0600);
  platform::write_all(lock, WORK_DIR_MARK);
  lock_exclusive(lock, stop);
  fs::rename(dir.path() / LOCK_UNTIL_MARKED, dir.path() / LOCK);
  return {std::move(dir), std::move(lock)};
}

}  // namespace

WorkDir::WorkDir(const Stop& stop) : WorkDir(sweep_and_make(stop)) {}

WorkDir::WorkDir(std::pair<TempDir, platform::Fd> made) noexcept
    : dir_(std::move(made.first)), lock_(std::move(made.second)) {}

WorkDir::~WorkDir() { remove(); }

void WorkDir::remove() noexcept {
  if (path().empty()) return;
  remove_contents_then_lock(path());
  lock_ = platform::Fd();
  dir_.remove();
}

}  // namespace qm
