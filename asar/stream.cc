#include "asar/stream.h"

#include <vector>

#include "asar/file_stream.h"
#include "platform/file.h"

namespace asar {

std::span<char> Stream::scratch() {
  thread_local std::vector<char> buf(qm::platform::CHUNK_SIZE);
  return buf;
}

std::size_t Stream::transfer_to(FileStream& out, std::span<char> buf) {
  std::size_t n = read_into(buf);
  out.write_all(std::string_view(buf.data(), n));
  return n;
}

std::size_t Stream::transfer_at(std::int64_t offset, FileStream& out, std::span<char> buf) {
  seek(offset, 0);
  return transfer_to(out, buf);
}

std::uint64_t Stream::copy_all_to(FileStream& out) {
  seek(0, 0);
  return copy_stream(*this, out);
}

std::string Stream::read(std::int64_t n) {
  std::string out;
  std::span<char> buf = scratch();
  auto left = static_cast<std::uint64_t>(n);  // a negative n wraps to "everything"
  while (left > 0) {
    std::size_t got = read_into(buf.first(std::min<std::uint64_t>(left, buf.size())));
    if (got == 0) break;
    out.append(buf.data(), got);
    left -= got;
  }
  return out;
}

std::uint64_t copy_stream(Stream& src, FileStream& dst) {
  std::span<char> buf = Stream::scratch();
  std::uint64_t total = 0;
  while (std::size_t n = src.transfer_to(dst, buf)) total += n;
  return total;
}

}  // namespace asar
