#pragma once
// A read-only window (start, size) over another stream. The window has no position of
// its own: it reads wherever the shared underlying stream stands, so a caller seeks the
// window right before reading it, with no other window's use in between. Arguments are
// not checked: a negative size gives an empty window. A window reaching past the end of
// the underlying stream gives what exists and then nothing, without an error.
#include <cstdint>

#include "asar/stream.h"

namespace asar {

class LimitedReader final : public Stream {
 public:
  // `reader` is not owned and must outlive the window.
  LimitedReader(Stream& reader, std::int64_t offset, std::int64_t size)
      : _reader(reader), _offset(offset), _size(size), _remaining(size) {}

  // At most one read of the underlying stream, never past the window's end.
  std::size_t read_into(std::span<char> buf) override;
  // Targets outside [start, end] throw ValueError "seek position is out of bounds";
  // a whence other than 0, 1, 2 throws ValueError "invalid whence value". Returns the
  // position inside the window.
  std::int64_t seek(std::int64_t offset, int whence = 0) override;
  std::size_t transfer_to(FileStream& out, std::span<char> buf) override;
  // Copies the window by positioned transfers of the underlying stream, so an underlying
  // file's position stays where it was; as ever, seek the window before reading it.
  std::uint64_t copy_all_to(FileStream& out) override;

  std::int64_t remaining() const noexcept { return _remaining; }
  std::int64_t size() const noexcept { return _size; }

 private:
  std::size_t bounded(std::size_t n) const;

  Stream& _reader;
  std::int64_t _offset;
  std::int64_t _size;
  std::int64_t _remaining;
};

}  // namespace asar
