#pragma once
// Helpers for the archive tests: temporary folders, files, and a comparable snapshot of
// a tree on disk.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace asar_test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) {
  return fs::path(QM_FIXTURES_DIR) / "electron-asar" / name;
}

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Changes the working directory for one scope.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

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
