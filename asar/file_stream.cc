#include "asar/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace asar {
namespace {

std::atomic<void (*)()> chunk_check{nullptr};

void run_chunk_check() {
  if (const auto check = chunk_check.load(std::memory_order_relaxed)) check();
}

int open_flags(FileStream::Mode mode) {
  if (mode == FileStream::Mode::read) return O_RDONLY | O_CLOEXEC;
  return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
}

// The kernel refuses these pairs of files (other file systems, special files), or this
// build has no kernel copy at all (ENOSYS); the plain read/write path then serves.
bool kernel_copy_unsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

}  // namespace

void set_chunk_check(void (*check)()) noexcept { chunk_check.store(check); }

FileStream::FileStream(std::string path, Mode mode) : path_(std::move(path)) {
  do fd_ = ::open(path_.c_str(), open_flags(mode), 0666);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail("open");
}

std::optional<FileStream> FileStream::create_new(std::string path) {
  int fd = -1;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EEXIST) return std::nullopt;
  FileStream out(fd, std::move(path));
  if (fd < 0) out.fail("open");
  return out;
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      kernel_copy_(other.kernel_copy_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    kernel_copy_ = other.kernel_copy_;
  }
  return *this;
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void FileStream::fail(const char* what) const {
  std::error_code ec(errno, std::generic_category());
  throw std::filesystem::filesystem_error(what, path_, ec);
}

std::size_t FileStream::read_into(std::span<char> buf) {
  run_chunk_check();
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::read(fd_, buf.data() + done, buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t FileStream::seek(std::int64_t offset, int whence) {
  off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) fail("seek");
  return pos;
}

std::int64_t FileStream::tell() { return seek(0, SEEK_CUR); }

std::size_t FileStream::transfer_to(FileStream& out, std::span<char> buf) {
  std::int64_t n = out.kernel_copy_from(*this, buf.size());
  if (n >= 0) return static_cast<std::size_t>(n);
  return Stream::transfer_to(out, buf);
}

std::int64_t FileStream::kernel_copy_from(FileStream& in, std::size_t n) {
  run_chunk_check();
  while (in.kernel_copy_) {
    const std::int64_t got = qm::platform::kernel_copy(in.fd_, fd_, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (!kernel_copy_unsupported(errno)) fail("kernel copy");
    in.kernel_copy_ = false;
  }
  return -1;
}

void FileStream::write_all(std::string_view bytes) {
  run_chunk_check();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FileStream::add_mode_bits(unsigned bits) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("fstat");
  if (::fchmod(fd_, (st.st_mode & 07777) | bits) != 0) fail("fchmod");
}

void FileStream::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail("close");
}

}  // namespace asar
