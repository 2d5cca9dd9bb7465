#pragma once
// An open file as a byte stream: owns its descriptor (move-only), unbuffered, so the
// descriptor's position is the stream's position. Failures throw
// std::filesystem::filesystem_error carrying errno and the path (platform/file.h).
#include <optional>
#include <string>
#include <string_view>

#include "asar/stream.h"
#include "platform/file.h"

namespace asar {

class FileStream final : public Stream {
 public:
  enum class Mode { read, write };  // write creates or truncates

  // Opens `path` (a path object converts; text spares building one per file).
  FileStream(std::string path, Mode mode);
  // A stream on a file the caller has opened.
  explicit FileStream(qm::platform::Fd fd) noexcept : fd_(std::move(fd)) {}
  // Creates `path` for writing unless something exists there, a link included (then no
  // value); never follows a link.
  static std::optional<FileStream> create_new(std::string path);
  // The same for `name` in the open folder `dir`; `path` names the file.
  static std::optional<FileStream> create_new_in(const qm::platform::Fd& dir, const char* name, std::string path);
  // Opens `path` for reading; no value when that fails, errno telling why.
  static std::optional<FileStream> try_read(std::string path) noexcept;
  FileStream(FileStream&&) noexcept = default;
  FileStream& operator=(FileStream&&) noexcept = default;
  ~FileStream() override = default;  // closes, ignoring errors; use close() to see them

  // A check that this stream runs before each read, write or kernel copy, and before each
  // copy that it feeds, so that whoever hands the stream over can stop long work between
  // chunks: what it throws passes to the caller like a failed write.
  void check_chunks_with(qm::platform::ChunkCheck check) { check_ = std::move(check); }
  // Runs that check, for work on this stream's data that makes no call of its own.
  void check_chunk() const {
    if (check_) check_();
  }

  // Fills `buf` unless the file ends first.
  std::size_t read_into(std::span<char> buf) override;
  std::int64_t seek(std::int64_t offset, int whence = 0) override;
  std::size_t transfer_to(FileStream& out, std::span<char> buf) override;
  // Leaves this file's position alone.
  std::size_t transfer_at(std::int64_t offset, FileStream& out, std::span<char> buf) override;
  std::int64_t tell();

  void write_all(std::string_view bytes);
  // Copies up to `n` bytes from `in` (at `*in_offset`, advancing it, or at `in`'s
  // position when null) to this file's position by the kernel; returns the count, or no
  // value when the kernel cannot copy between these two files.
  std::optional<std::size_t> kernel_copy_from(FileStream& in, std::int64_t* in_offset, std::size_t n);
  qm::platform::FileStatus status() const { return qm::platform::status_of(fd_); }
  void add_mode_bits(unsigned bits);  // e.g. owner-execute
  void close() { fd_.close(); }       // throws when the close reports a failure

  int fd() const noexcept { return fd_.get(); }
  const std::string& path() const noexcept { return fd_.path(); }

 private:
  static std::optional<FileStream> created(std::optional<qm::platform::Fd> fd, const std::string& path);

  qm::platform::Fd fd_;
  bool kernel_copy_ = true;  // false once the kernel refused to copy out of this file
  qm::platform::ChunkCheck check_;
};

}  // namespace asar
