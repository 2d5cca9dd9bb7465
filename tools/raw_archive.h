#pragma once
// Archive files written and read byte by byte, independently of the archive library, so
// that tests and seeds can hold what the library would never write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::tools {

// The whole archive file: the 16-byte prefix for `header`, the header text, zero padding
// to a multiple of 4, then `body`. `string_size` replaces the header_string_size field.
std::string archive_bytes(std::string_view header, std::string_view body = {},
                          std::optional<std::uint32_t> string_size = std::nullopt);

// The little-endian 32-bit field at `at`. Throws std::out_of_range past the end of `bytes`.
std::uint32_t le32(std::string_view bytes, std::size_t at);

}  // namespace qm::tools
