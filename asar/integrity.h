#pragma once
// Integrity records: SHA-256 of a whole content and of each 4 MiB block of it, in one
// pass that holds at most one block in memory.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "asar/stream.h"

namespace asar {

inline constexpr std::string_view ALGORITHM = "SHA256";
inline constexpr std::int64_t BLOCK_SIZE = 4194304;

// {"algorithm", "hash", "blockSize", "blocks"} in this order; lower-case hex digests;
// no block for empty content.
using IntegrityRecord = nlohmann::ordered_json;

// Rewinds `reader` to 0, hashes it to its end and leaves it there. Returns the record
// and the number of bytes read. Stream errors pass unchanged.
std::pair<IntegrityRecord, std::int64_t> get_reader_integrity(Stream& reader);

// The record of the file at `file_path`; file-system errors pass unchanged.
IntegrityRecord get_file_integrity(const std::filesystem::path& file_path);

}  // namespace asar
