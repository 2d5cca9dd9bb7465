#pragma once
// Helpers for the archive tests: fixtures, comparable snapshots of a tree on disk and of an
// archive's nodes, and archive files written and read back byte by byte.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/scoped.h"
#include "support/scratch.h"
#include "support/throws.h"
#include "tree.h"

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

// A tree on disk, as tree_of describes it.
using Snapshot = std::map<std::string, std::string>;
using qm::tools::tree_of;

// One node of an archive read through the library: "dir", "link:<target as stored>" or
// "file:<contents>" with "+x" after an executable file, and whether it lies outside the body.
struct Node {
  std::string kind;
  bool unpacked;
  bool operator==(const Node&) const = default;
};
void PrintTo(const Node& n, std::ostream* os);
std::map<std::string, Node> nodes_of(const fs::path& archive);

// Writes an archive file by hand: the prefix for `header`, the header text, padding to
// a multiple of 4, then `body`. `string_size` overrides header_string_size.
void write_raw_archive(const fs::path& path, const std::string& header, const std::string& body,
                       std::optional<std::uint32_t> string_size = std::nullopt);

// The header of an archive file, read here independently of the library.
nlohmann::ordered_json header_of(const fs::path& archive);

// The body of an archive file: everything after header_size + 8.
std::string body_of(const fs::path& archive);

}  // namespace asar_test
