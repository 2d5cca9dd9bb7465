#include "asar/memory_stream.h"

#include <cstring>

#include "asar/errors.h"

namespace asar {

std::size_t MemoryStream::read_into(std::span<char> buf) {
  auto size = static_cast<std::int64_t>(bytes_.size());
  if (pos_ >= size) return 0;
  std::size_t n = std::min<std::size_t>(buf.size(), static_cast<std::size_t>(size - pos_));
  std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += static_cast<std::int64_t>(n);
  return n;
}

std::int64_t MemoryStream::seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  if (whence == 1) base = pos_;
  else if (whence == 2) base = static_cast<std::int64_t>(bytes_.size());
  else if (whence != 0) throw ValueError("invalid whence value");
  if (offset < -base) throw ValueError("negative seek position");
  pos_ = base + offset;
  return pos_;
}

}  // namespace asar
