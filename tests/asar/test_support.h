#pragma once
// Helpers for the archive tests: fixtures, a comparable snapshot of a tree on disk, and
// archive files written and read back byte by byte.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/scoped.h"
#include "support/scratch.h"
#include "support/throws.h"

namespace asar_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) {
  return fs::path(QM_FIXTURES_DIR) / "electron-asar" / name;
}

using qm::test::read_file;
using qm::test::ScopedCwd;
using qm::test::Scratch;
using qm::test::expect_throw;
using qm::test::write_file;

// One entry of a tree: "dir", "file:<bytes>" or "link:<target relative to the root>",
// with "+x" appended to owner-executable files.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& root);

// Writes an archive file by hand: the prefix for `header`, the header text, padding to
// a multiple of 4, then `body`. `string_size` overrides header_string_size.
void write_raw_archive(const fs::path& path, const std::string& header, const std::string& body,
                       std::optional<std::uint32_t> string_size = std::nullopt);

// The header of an archive file, read here independently of the library.
nlohmann::ordered_json header_of(const fs::path& archive);

// The body of an archive file: everything after header_size + 8.
std::string body_of(const fs::path& archive);

}  // namespace asar_test
