/*
 * Wraps the POSIX descriptor calls so that failures become exceptions, interrupted reads and
 * writes are retried and short ones are continued. copy_rest() is built from read_some() and
 * write_all(), and read_up_to() from read_some() alone.
 */
#include "engine/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/interrupt.h"
#include "platform/platform.h"

namespace qm {

namespace {
constexpr std::size_t CHUNK = 1 << 16;
}

// Reads errno itself, so nothing that may change it can run between the failed call and this one.
void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Fd::close() {
  if (fd_ < 0) return;
  // fd_ becomes -1 before the result is known: after a failed close the destructor must not close
  // the same number again, which another open may have been given by then.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) throw_errno("close", path_);
}

Fd open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno("open", path);
  return Fd(fd, path);
}

std::size_t read_some(const Fd& in, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno("read", in.path());
  }
}

void write_all(const Fd& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("write", out.path());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_up_to(const Fd& in, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = read_some(in, bytes.data() + got, size - got);
    if (n == 0) break;
    // With size 10 and reads of 4, 3 and 0 bytes, got ends at 7 and the string is cut to 7.
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

void copy_rest(const Fd& in, const Fd& out) {
  char buffer[CHUNK];
  while (const std::size_t n = read_some(in, buffer, sizeof buffer)) {
    write_all(out, {buffer, n});
    throw_if_interrupted();
  }
}

void sync(const Fd& fd) {
  if (platform::flush_to_storage(fd.get()) != 0) throw_errno("fsync", fd.path());
}

void sync_dir(const std::filesystem::path& dir) noexcept {
  // A bare file name has an empty parent path, which open(2) would reject.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  platform::flush_to_storage(fd);
  ::close(fd);
}

}  // namespace qm
