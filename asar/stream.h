#pragma once
// The byte-stream interface through which the library moves file contents: read up to
// n bytes (an empty result means the end), and seek from the start, the current
// position or the end (whence 0, 1, 2). Served by FileStream, MemoryStream and
// LimitedReader. A stream is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace asar {

class FileStream;

class Stream {
 public:
  virtual ~Stream() = default;

  // Reads up to buf.size() bytes at the current position; fewer only at the end, 0 at
  // the end. Throws std::system_error on a failed read.
  virtual std::size_t read_into(std::span<char> buf) = 0;

  // Positions the stream and returns the new position. Whence: 0 from the start,
  // 1 from the current position, 2 from the end. Failures throw.
  virtual std::int64_t seek(std::int64_t offset, int whence = 0) = 0;

  // Moves up to buf.size() bytes from the current position to the end of `out`,
  // returning the count (0 at the end). `buf` is scratch space a stream may use;
  // file-backed streams let the kernel copy instead.
  virtual std::size_t transfer_to(FileStream& out, std::span<char> buf);
  // The same from `offset`; where the stream stands afterwards is the stream's own
  // business (a file stays where it was, others end up after what they moved).
  virtual std::size_t transfer_at(std::int64_t offset, FileStream& out, std::span<char> buf);

  // Copies the whole stream, from its start to its end, onto the end of `out`; returns
  // the count. Afterwards the stream stands at its end, unless it says otherwise.
  virtual std::uint64_t copy_all_to(FileStream& out);

  // Reads up to n bytes; a negative n reads to the end. Never allocates more than
  // the bytes actually present.
  std::string read(std::int64_t n = -1);

 protected:
  friend std::uint64_t copy_stream(Stream& src, FileStream& dst);
  // A buffer of one chunk per thread, so copying many small files allocates nothing.
  static std::span<char> scratch();
};

// Copies `src` from its current position to its end onto the end of `dst`, in chunks;
// returns the number of bytes copied.
std::uint64_t copy_stream(Stream& src, FileStream& dst);

}  // namespace asar
