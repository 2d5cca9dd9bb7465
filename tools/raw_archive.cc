/*
 * Builds archive bytes by plain integer arithmetic and reads single fields back, both low byte
 * first whatever the host's byte order.
 */
#include "raw_archive.h"

#include <stdexcept>

namespace qm::tools {

std::string archive_bytes(std::string_view header, std::string_view body,
                          std::optional<std::uint32_t> string_size) {
  const auto length = static_cast<std::uint32_t>(header.size());
  const std::uint32_t aligned = (length + 3) & ~3u;
  std::string out;
  // With a 5-byte header, aligned is 8: the prefix holds 4, 16, 12 and 5, and the body starts at
  // byte 24.
  for (std::uint32_t v : {4u, aligned + 8, aligned + 4, string_size.value_or(length)}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  out += header;
  out.append(aligned - length, '\0');
  out += body;
  return out;
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::out_of_range("le32: past the end");
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace qm::tools
