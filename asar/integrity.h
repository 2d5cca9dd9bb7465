#pragma once
// Integrity records: SHA-256 of a whole content and of each 4 MiB block of it, in one
// pass that holds at most one block in memory.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "asar/stream.h"

namespace asar {

inline constexpr std::string_view ALGORITHM = "SHA256";
inline constexpr std::int64_t BLOCK_SIZE = 4194304;

using Digest = std::array<unsigned char, 32>;

// A record kept as raw digests (an archive of many small files holds thousands); its
// JSON object is built when asked for.
struct IntegrityRecord {
  Digest hash{};
  std::vector<Digest> blocks;  // none for empty content

  // {"algorithm", "hash", "blockSize", "blocks"} in this order, lower-case hex digests.
  nlohmann::ordered_json to_json() const;
  // The record `value` describes when it is exactly an object to_json() gives.
  static std::optional<IntegrityRecord> from_json(const nlohmann::ordered_json& value);
  bool operator==(const IntegrityRecord&) const = default;
};

// Lower-case hexadecimal text of a digest, and back (lower-case digits only).
std::string digest_hex(const Digest& digest);
std::optional<Digest> digest_from_hex(std::string_view text);

// A node's integrity value: a record, or whatever other JSON value a header held.
using Integrity = std::variant<IntegrityRecord, nlohmann::ordered_json>;
nlohmann::ordered_json integrity_json(const Integrity& integrity);
// The compact form when `value` is a standard record, else `value` itself.
Integrity integrity_from_json(nlohmann::ordered_json value);

// Rewinds `reader` to 0, hashes it to its end and leaves it there. Returns the record
// and the number of bytes read. Stream errors pass unchanged.
std::pair<IntegrityRecord, std::int64_t> get_reader_integrity(Stream& reader);

// The same from the reader's position, without the rewind.
std::pair<IntegrityRecord, std::int64_t> integrity_to_end(Stream& reader);

// The record of the file at `file_path`; file-system errors pass unchanged.
IntegrityRecord get_file_integrity(const std::filesystem::path& file_path);

}  // namespace asar
