#include "engine/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

AtomicFile::AtomicFile(std::filesystem::path target, std::string_view suffix, const platform::FileStatus& like)
    : target_(std::move(target)), fresh_(target_.string() + std::string(suffix)) {
  if (::unlink(fresh_.c_str()) != 0 && errno != ENOENT) platform::throw_errno("remove", fresh_);
  auto fd = platform::try_open(fresh_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) platform::throw_errno("create", fresh_);
  fd_ = std::move(*fd);
  // The owner first: a change of owner may clear mode bits.
  platform::take_owner(fd_, like);
  platform::set_mode(fd_, like.mode & 07777);
}

AtomicFile::~AtomicFile() {
  if (fresh_.empty()) return;
  fd_ = platform::Fd();
  ::unlink(fresh_.c_str());
}

void AtomicFile::commit(const std::function<void()>& before_rename) {
  platform::flush(fd_);
  fd_.close();
  if (before_rename) before_rename();
  if (::rename(fresh_.c_str(), target_.c_str()) != 0) platform::throw_errno("rename", fresh_);
  fresh_.clear();
  platform::flush_folder(target_.parent_path());
}

}  // namespace qm
