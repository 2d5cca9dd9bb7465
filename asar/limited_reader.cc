#include "asar/limited_reader.h"

#include <algorithm>

#include "asar/errors.h"

namespace asar {

std::size_t LimitedReader::bounded(std::size_t n) const {
  if (_remaining <= 0) return 0;
  return std::min<std::uint64_t>(n, static_cast<std::uint64_t>(_remaining));
}

std::size_t LimitedReader::read_into(std::span<char> buf) {
  std::size_t n = bounded(buf.size());
  if (n == 0) return 0;
  std::size_t got = _reader.read_into(buf.first(n));
  _remaining -= static_cast<std::int64_t>(got);
  return got;
}

std::size_t LimitedReader::transfer_to(FileStream& out, std::span<char> buf) {
  std::size_t n = bounded(buf.size());
  if (n == 0) return 0;
  std::size_t got = _reader.transfer_to(out, buf.first(n));
  _remaining -= static_cast<std::int64_t>(got);
  return got;
}

std::uint64_t LimitedReader::copy_all_to(FileStream& out) {
  std::span<char> buf = scratch();
  std::int64_t done = 0;
  while (done < _size) {
    const std::size_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(_size - done), buf.size());
    const std::size_t n = _reader.transfer_at(_offset + done, out, buf.first(want));
    if (n == 0) break;
    done += static_cast<std::int64_t>(n);
  }
  return static_cast<std::uint64_t>(done);
}

std::int64_t LimitedReader::seek(std::int64_t offset, int whence) {
  std::int64_t end = _offset + _size;
  std::int64_t target = 0;
  if (whence == 0) target = _offset + offset;
  else if (whence == 1) target = _reader.seek(0, 1) + offset;
  else if (whence == 2) target = end + offset;
  else throw ValueError("invalid whence value");
  if (target < _offset || target > end) throw ValueError("seek position is out of bounds");
  _remaining = end - target;
  _reader.seek(target, 0);
  return target - _offset;
}

}  // namespace asar
