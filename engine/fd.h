#pragma once
// A move-only owner of one open file descriptor, and the few chunked operations the
// engine needs on it. Failures throw std::filesystem::filesystem_error carrying errno and
// the file's path, so callers can tell refused access (EACCES, EPERM) from the rest.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

class Fd {
 public:
  Fd() = default;
  // Takes ownership of `fd`, opened on `path` (kept for messages).
  Fd(int fd, std::filesystem::path path) noexcept : fd_(fd), path_(std::move(path)) {}
  ~Fd();
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes now and reports a failure, which matters for a file just written.
  void close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// open(2) with O_CLOEXEC added; `mode` applies when the file is created.
Fd open_file(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// Reads up to `size` bytes; 0 means the end of the file.
std::size_t read_some(const Fd& in, char* buffer, std::size_t size);
void write_all(const Fd& out, std::string_view bytes);
// Reads `size` bytes, fewer only at the end of the file.
std::string read_up_to(const Fd& in, std::size_t size);
// Copies from the current position of `in` to its end, in chunks; an interrupt stops it
// between chunks with Interrupted.
void copy_rest(const Fd& in, const Fd& out);
// Flushes the file's data through to the disk (on macOS past the drive's cache).
void sync(const Fd& fd);
// Flushes a folder's entries after a rename. Best effort: some file systems refuse it,
// and by then the rename itself has happened.
void sync_dir(const std::filesystem::path& dir) noexcept;

// Throws the filesystem_error for the current errno on `path`.
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path);

}  // namespace qm
