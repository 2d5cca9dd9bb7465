#pragma once
// The file layer that the archive library and the engine share: a move-only descriptor
// and the few calls made on it. Every failure throws std::filesystem::filesystem_error
// carrying errno and the file's path, so callers can tell refused access (EACCES, EPERM)
// from the rest. Calls cut short by a signal (EINTR) are made again. Flags and modes are
// the POSIX ones (<fcntl.h>), which every supported system shares. file_posix.cc serves
// every system, using the calls that the build found.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::platform {

// The bytes a file is streamed in at a time, wherever one is read or copied piece by piece.
inline constexpr std::size_t CHUNK_SIZE = 1 << 16;

// Throws the filesystem_error of errno `err` (by default the current errno) on `path`,
// `what` naming the call that failed.
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path, int err);
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path);

// Owns one open descriptor and the path it was opened on (text, for messages: a path
// object costs allocations per file). Closing on destruction ignores errors.
class Fd {
 public:
  Fd() = default;
  // Takes ownership of `fd`.
  Fd(int fd, std::string path) noexcept : fd_(fd), path_(std::move(path)) {}
  ~Fd();
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const noexcept { return fd_; }
  const std::string& path() const noexcept { return path_; }
  // Closes now and reports a failure, which matters for a file just written.
  void close();
  // Throws the current errno on this file's path.
  [[noreturn]] void fail(const char* what) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// open(2) with O_CLOEXEC added; `mode` applies when the file is created. No value when
// the call fails, errno telling why.
std::optional<Fd> try_open(std::string path, int flags, mode_t mode = 0666) noexcept;
// The same for `name` in the open folder `dir`, sparing the walk along the folder's path;
// `path` names the file in messages.
std::optional<Fd> try_open_at(const Fd& dir, const char* name, std::string path, int flags,
                              mode_t mode = 0666) noexcept;
// The same as try_open, throwing on failure.
Fd open_file(std::string path, int flags, mode_t mode = 0666);
// A second descriptor of the same open file (sharing its position).
Fd duplicate(const Fd& fd);

// What the callers need of a file's status.
struct FileStatus {
  std::int64_t size;
  unsigned mode;  // permission bits and kind, as st_mode
  uid_t owner;
  gid_t group;
};
FileStatus status_of(const Fd& fd);
// Sets the permission bits.
void set_mode(const Fd& fd, unsigned mode);
// Gives the file the owner and group of `like`, as far as this process may (all of it when
// run as root, the group among the user's own groups otherwise); what it may not is left.
void take_owner(const Fd& fd, const FileStatus& like);

// Reads up to buf.size() bytes at the file position; 0 at the end.
std::size_t read_some(const Fd& in, std::span<char> buf);
// Fills `buf` at the file position unless the file ends first.
std::size_t read_full(const Fd& in, std::span<char> buf);
// Fills `buf` from `offset`, leaving the file position alone, unless the file ends first.
std::size_t read_full_at(const Fd& in, std::span<char> buf, std::int64_t offset);
void write_all(const Fd& out, std::string_view bytes);
// Positions the file (whence as lseek's) and returns the new position.
std::int64_t seek(const Fd& fd, std::int64_t offset, int whence);

// Copies up to `n` bytes from `in` to `out`'s position inside the kernel, advancing
// `out`; `in` is read at `*in_offset`, which advances, or at its own position when
// `in_offset` is null. Returns the count, 0 at the end of `in`, or no value when the
// kernel cannot copy between these two files (other file systems, special files) or
// this build has no such call: the caller then copies through a buffer.
std::optional<std::size_t> kernel_copy(const Fd& in, std::int64_t* in_offset, const Fd& out, std::size_t n);

// A check that long work runs between its chunks; it stops the work by throwing. Empty:
// nothing stops it.
using ChunkCheck = std::function<void()>;

// Copies `in` from its position to its end onto `out` through a buffer, calling
// `each_chunk` (when given) after each chunk; what it throws passes to the caller.
void copy_rest(const Fd& in, const Fd& out, const ChunkCheck& each_chunk = {});

// Flushes an open file or folder through to the storage device. A plain fsync does not
// on macOS (the drive may keep the data in its cache), so there F_FULLFSYNC is asked
// first and fsync serves when the file system refuses it.
void flush(const Fd& fd);
// Flushes a folder's entries after a rename. Best effort: some file systems refuse it,
// and by then the rename itself has happened. "" is the current folder.
void flush_folder(const std::filesystem::path& dir) noexcept;

}  // namespace qm::platform
