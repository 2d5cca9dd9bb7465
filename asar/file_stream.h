#pragma once
// An open file as a byte stream: owns its descriptor (move-only), unbuffered, so the
// descriptor's position is the stream's position.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "asar/stream.h"

namespace asar {

// A check that every file stream runs before each read, write or kernel copy, so that
// long work can be stopped between chunks: when it throws, the failure passes to the
// caller like a failed write. None is installed unless the caller sets one; nullptr
// removes it.
void set_chunk_check(void (*check)()) noexcept;

class FileStream final : public Stream {
 public:
  enum class Mode { read, write };  // write creates or truncates

  // Opens `path` (a path object converts; text spares building one per file); throws
  // std::filesystem::filesystem_error carrying errno and path.
  FileStream(std::string path, Mode mode);
  // Creates `path` for writing unless something exists there, a link included (then no
  // value); never follows a link.
  static std::optional<FileStream> create_new(std::string path);
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override;  // closes, ignoring errors; use close() to see them

  // Fills `buf` unless the file ends first.
  std::size_t read_into(std::span<char> buf) override;
  std::int64_t seek(std::int64_t offset, int whence = 0) override;
  std::size_t transfer_to(FileStream& out, std::span<char> buf) override;
  std::int64_t tell();

  void write_all(std::string_view bytes);
  // Copies up to `n` bytes from `in`'s position to this file's position by the kernel;
  // returns the count, or -1 when the kernel cannot copy between these two files.
  std::int64_t kernel_copy_from(FileStream& in, std::size_t n);
  void add_mode_bits(unsigned bits);  // e.g. owner-execute
  void close();                       // throws when the close reports a failure

  int fd() const noexcept { return fd_; }
  const std::string& path() const noexcept { return path_; }

 private:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  [[noreturn]] void fail(const char* what) const;

  int fd_ = -1;
  std::string path_;  // for messages; text, as a path object costs allocations per file
  bool kernel_copy_ = true;  // false once the kernel refused to copy out of this file
};

}  // namespace asar
