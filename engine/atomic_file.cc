/*
 * Writes go to a newly created temporary file, which commit() renames over the target and the
 * destructor otherwise unlinks. Both constructors end with fd_ open on that file, and temp_ stays
 * non-empty for as long as there is a temporary file to remove.
 */
#include "engine/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace qm {

namespace {

constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL;

std::filesystem::path temp_name(const std::filesystem::path& target) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return target.string() + ".tmp" + std::to_string(generator() % 1000000000);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  for (;;) {
    temp_ = temp_name(target_);
    // A name already taken (EEXIST) leads to another draw; other errors throw.
    if (auto fd = platform::try_open(temp_, CREATE_NEW)) {
      fd_ = std::move(*fd);
      return;
    }
    if (errno != EEXIST) platform::throw_errno("create", temp_);
  }
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temp)
    : target_(std::move(target)), temp_(std::move(temp)) {
  if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) platform::throw_errno("remove", temp_);
  auto fd = platform::try_open(temp_, CREATE_NEW);
  if (!fd) platform::throw_errno("create", temp_);
  fd_ = std::move(*fd);
}

AtomicFile::~AtomicFile() {
  if (temp_.empty()) return;
  fd_ = platform::Fd();
  ::unlink(temp_.c_str());
}

void AtomicFile::commit() {
  platform::flush(fd_);
  fd_.close();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) platform::throw_errno("rename", temp_);
  // Cleared only after the rename, so that a failure before it still lets the destructor unlink
  // the file.
  temp_.clear();
  platform::flush_folder(target_.parent_path());
}

}  // namespace qm
