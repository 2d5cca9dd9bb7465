/*
 * Implements the file stream on the platform layer's descriptor calls, running the stream's check
 * before chunks of work. Copies first ask the kernel through kernel_copy_from(), and when it
 * declines they go through the caller's buffer instead. A refusal is remembered on the source
 * file, so its later chunks skip the attempt.
 */
#include "asar/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace asar {
namespace {

namespace platform = qm::platform;

constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;

int open_flags(FileStream::Mode mode) {
  if (mode == FileStream::Mode::read) return O_RDONLY;
  return O_WRONLY | O_CREAT | O_TRUNC;
}

}  // namespace

FileStream::FileStream(std::string path, Mode mode) : fd_(platform::open_file(std::move(path), open_flags(mode))) {}

std::optional<FileStream> FileStream::create_new(std::string path) {
  return created(platform::try_open(path, CREATE_NEW), path);
}

std::optional<FileStream> FileStream::create_new_in(const platform::Fd& dir, const char* name, std::string path) {
  return created(platform::try_open_at(dir, name, path, CREATE_NEW), path);
}

std::optional<FileStream> FileStream::created(std::optional<platform::Fd> fd, const std::string& path) {
  // Reads the errno left by the failed open, so nothing that may change it can come between that
  // call and this test.
  if (!fd && errno == EEXIST) return std::nullopt;
  if (!fd) platform::throw_errno("open", path);
  return FileStream(std::move(*fd));
}

std::optional<FileStream> FileStream::try_read(std::string path) noexcept {
  std::optional<platform::Fd> fd = platform::try_open(std::move(path), O_RDONLY);
  if (!fd) return std::nullopt;
  return FileStream(std::move(*fd));
}

std::size_t FileStream::read_into(std::span<char> buf) {
  check_chunk();
  return platform::read_full(fd_, buf);
}

std::int64_t FileStream::seek(std::int64_t offset, int whence) { return platform::seek(fd_, offset, whence); }

std::int64_t FileStream::tell() { return seek(0, SEEK_CUR); }

std::size_t FileStream::transfer_to(FileStream& out, std::span<char> buf) {
  // `buf` serves here as the chunk limit and its memory stays unused. A count of 0 is still a
  // value, so it is returned and does not start the fallback.
  if (const auto n = out.kernel_copy_from(*this, nullptr, buf.size())) return *n;
  return Stream::transfer_to(out, buf);
}

std::size_t FileStream::transfer_at(std::int64_t offset, FileStream& out, std::span<char> buf) {
  // `offset` is this call's own copy, so the kernel's advance does not reach the caller, who must
  // add the returned count for the next chunk.
  if (const auto n = out.kernel_copy_from(*this, &offset, buf.size())) return *n;
  check_chunk();
  const std::size_t n = platform::read_full_at(fd_, buf, offset);
  out.write_all(std::string_view(buf.data(), n));
  return n;
}

std::optional<std::size_t> FileStream::kernel_copy_from(FileStream& in, std::int64_t* in_offset, std::size_t n) {
  // Both ends are checked, as the source and the target may carry different checks.
  in.check_chunk();
  check_chunk();
  if (!in.kernel_copy_) return std::nullopt;
  const auto got = platform::kernel_copy(in.fd_, in_offset, fd_, n);
  // The flag belongs to `in`, not to the pair: a refusal towards one target also ends kernel
  // copies from `in` to others.
  if (!got) in.kernel_copy_ = false;
  return got;
}

void FileStream::write_all(std::string_view bytes) {
  check_chunk();
  platform::write_all(fd_, bytes);
}

// The mask drops the file type and keeps the permission and special bits: 0100644 with 0100 added
// gives 0744.
void FileStream::add_mode_bits(unsigned bits) { platform::set_mode(fd_, (status().mode & 07777) | bits); }

}  // namespace asar
