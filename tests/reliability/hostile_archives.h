#pragma once
// Archive files built byte by byte, and the table of hostile ones: each must be refused
// with a clear error, and nothing it holds may land outside the folder it is extracted to.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure_kind.h"

namespace qm::reliability {

// The whole archive file: the 16-byte prefix for `header`, the header text, zero padding
// to a multiple of 4, then `body`. `string_size` replaces the header_string_size field.
std::string archive_bytes(std::string_view header, std::string_view body = {},
                          std::optional<std::uint32_t> string_size = std::nullopt);

struct HostileCase {
  std::string name;      // a valid test name
  std::string bytes;     // the archive file
  FailureKind expected;  // what extracting it must raise
  std::string mentions;  // the message names this (empty: no particular text)
};

// Every hostile case. Names, links and paths that try to escape aim at `victim`, an
// absolute folder outside any destination, so that a write that gets out lands there.
std::vector<HostileCase> hostile_cases(const std::filesystem::path& victim);

}  // namespace qm::reliability
