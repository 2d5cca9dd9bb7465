#include "engine/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace qm {

namespace {

std::filesystem::path temp_name(const std::filesystem::path& target) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return target.string() + ".tmp" + std::to_string(generator() % 1000000000);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  for (;;) {
    temp_ = temp_name(target_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = Fd(fd, temp_);
      return;
    }
    if (errno != EEXIST) throw_errno("create", temp_);
  }
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temp)
    : target_(std::move(target)), temp_(std::move(temp)) {
  if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) throw_errno("remove", temp_);
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno("create", temp_);
  fd_ = Fd(fd, temp_);
}

AtomicFile::~AtomicFile() {
  if (temp_.empty()) return;
  fd_ = Fd();
  ::unlink(temp_.c_str());
}

void AtomicFile::commit() {
  sync(fd_);
  fd_.close();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno("rename", temp_);
  temp_.clear();
  sync_dir(target_.parent_path());
}

}  // namespace qm
