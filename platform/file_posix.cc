// The file layer on POSIX systems (Linux and macOS alike). Calls that only some systems
// have are chosen by what the build found (CMake's feature tests set QM_HAVE_*), not by
// the system's name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file.h"

namespace qm::platform {

namespace {

// The kernel refuses these pairs of files (other file systems, special files), or this
// build has no kernel copy at all (ENOSYS).
bool kernel_copy_unsupported(int err) {
  // EBADF belongs here because copy_file_range also reports it for an output opened with O_APPEND,
  // which a plain write still accepts.
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

ssize_t copy_call(int in, std::int64_t* in_offset, int out, std::size_t n) {
#if QM_HAVE_COPY_FILE_RANGE
  // The call wants an off_t, so the offset goes through a local of that type instead of a cast
  // pointer.
  off_t at = in_offset ? static_cast<off_t>(*in_offset) : 0;
  const ssize_t got = ::copy_file_range(in, in_offset ? &at : nullptr, out, nullptr, n, 0);
  // Stored only after progress, so a failed call can be repeated from the same place: with
  // *in_offset at 100, a copy of 50 bytes leaves 150, an error leaves 100.
  if (in_offset && got > 0) *in_offset = at;
  return got;
#else
  (void)in, (void)in_offset, (void)out, (void)n;
  // kernel_copy turns this errno into "no value", which sends the caller to its buffered copy.
  errno = ENOSYS;
  return -1;
#endif
}

int flush_call(int fd) {
#ifdef F_FULLFSYNC
  // Refused on some file systems (network shares, FAT); fsync is then the best there is.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

}  // namespace

void throw_errno(const char* what, const std::filesystem::path& path, int err) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

void throw_errno(const char* what, const std::filesystem::path& path) { throw_errno(what, path, errno); }

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten unclosed; as in the destructor,
    // its close error is dropped.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Fd::close() {
  if (fd_ < 0) return;
  // fd_ becomes -1 before the result is known, so the destructor cannot close the same number
  // again after a failure, when it may already belong to another file. EINTR is not retried for
  // the same reason and counts as closed.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) fail("close");
}

void Fd::fail(const char* what) const { throw_errno(what, path_); }

std::optional<Fd> try_open(std::string path, int flags, mode_t mode) noexcept {
  int fd;
  // The mode is passed every time; open ignores it unless the flags create a file.
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  return Fd(fd, std::move(path));
}

std::optional<Fd> try_open_at(const Fd& dir, const char* name, std::string path, int flags, mode_t mode) noexcept {
  int fd;
  do fd = ::openat(dir.get(), name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  return Fd(fd, std::move(path));
}

Fd open_file(std::string path, int flags, mode_t mode) {
  // Passes a copy of the path, because the original is still needed for the error below.
  std::optional<Fd> fd = try_open(path, flags, mode);
  if (!fd) throw_errno("open", path);
  return std::move(*fd);
}

Fd duplicate(const Fd& fd) {
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) fd.fail("dup");
  return Fd(copy, fd.path());
}

FileStatus status_of(const Fd& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fd.fail("fstat");
  return {st.st_size, static_cast<unsigned>(st.st_mode), st.st_uid, st.st_gid};
}

void take_owner(const Fd& fd, const FileStatus& like) {
  const FileStatus now = status_of(fd);
  if (now.owner == like.owner && now.group == like.group) return;
  if (::fchown(fd.get(), like.owner, like.group) == 0) return;
  if (errno != EPERM) fd.fail("fchown");
  if (now.group != like.group && ::fchown(fd.get(), static_cast<uid_t>(-1), like.group) != 0 && errno != EPERM) {
    fd.fail("fchown");
  }
}

void set_mode(const Fd& fd, unsigned mode) {
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) fd.fail("fchmod");
}

std::size_t read_some(const Fd& in, std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    // Zero means the end of the file, but also comes back for an empty `buf`.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) in.fail("read");
  }
}

std::size_t read_full(const Fd& in, std::span<char> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    // One read may return less than asked, on a pipe for instance, so only a zero count is taken
    // as the end: for 100 bytes, reads of 60 and 0 give 60.
    const std::size_t n = read_some(in, buf.subspan(done));
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::size_t read_full_at(const Fd& in, std::span<char> buf, std::int64_t offset) {
  std::size_t done = 0;
  while (done < buf.size()) {
    // Position and length both shift by what has arrived: for 100 bytes at offset 1000, a first
    // result of 60 leads to a request for 40 at 1060.
    const ssize_t n = ::pread(in.get(), buf.data() + done, buf.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) in.fail("read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void write_all(const Fd& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) out.fail("write");
    // A write may take only part of the bytes; the next round sends the remainder.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t seek(const Fd& fd, std::int64_t offset, int whence) {
  const off_t pos = ::lseek(fd.get(), offset, whence);
  if (pos < 0) fd.fail("seek");
  return pos;
}

std::optional<std::size_t> kernel_copy(const Fd& in, std::int64_t* in_offset, const Fd& out, std::size_t n) {
  for (;;) {
    const ssize_t got = copy_call(in.get(), in_offset, out.get(), n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    // Tested after EINTR, so that an interrupted call is repeated and not mistaken for an
    // unsupported pair of files.
    if (kernel_copy_unsupported(errno)) return std::nullopt;
    out.fail("kernel copy");
  }
}

void copy_rest(const Fd& in, const Fd& out, const ChunkCheck& each_chunk) {
  char buffer[CHUNK_SIZE];
  while (const std::size_t n = read_some(in, buffer)) {
    write_all(out, {buffer, n});
    if (each_chunk) each_chunk();
  }
}

void flush(const Fd& fd) {
  if (flush_call(fd.get()) != 0) fd.fail("fsync");
}

void flush_folder(const std::filesystem::path& dir) noexcept {
  // O_DIRECTORY makes the open fail on anything but a folder, which then counts as nothing to
  // flush.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  flush_call(fd);
  ::close(fd);
}

}  // namespace qm::platform
