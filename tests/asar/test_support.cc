/*
 * Turns trees and archives on disk into values that tests can compare, and writes archives from
 * parts made by hand. Header and body are located through the lengths in the file's prefix,
 * without the archive library.
 */
#include "test_support.h"

#include "raw_archive.h"

namespace asar_test {

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = entry.path().lexically_relative(root).generic_string();
    // Asked first, because is_directory follows links and would record a link to a folder as
    // "dir".
    if (entry.is_symlink()) {
      fs::path target = fs::read_symlink(entry.path());
      // Makes snapshots of the same tree in two places equal.
      if (target.is_absolute()) target = target.lexically_relative(root);
      out[rel] = "link:" + target.lexically_normal().generic_string();
    } else if (entry.is_directory()) {
      out[rel] = "dir";
    } else {
      bool exec = (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      out[rel] = "file:" + read_file(entry.path()) + (exec ? "+x" : "");
    }
  }
  return out;
}

void write_raw_archive(const fs::path& path, const std::string& header, const std::string& body,
                       std::optional<std::uint32_t> string_size) {
  write_file(path, qm::tools::archive_bytes(header, body, string_size));
}

nlohmann::ordered_json header_of(const fs::path& archive) {
  std::string bytes = read_file(archive);
  return nlohmann::ordered_json::parse(bytes.substr(16, qm::tools::le32(bytes, 12)));
}

std::string body_of(const fs::path& archive) {
  std::string bytes = read_file(archive);
  // The number at byte 4 counts from byte 8 on. For a 12-character header it is 20, so the body
  // starts at 28.
  return bytes.substr(qm::tools::le32(bytes, 4) + 8);
}

}  // namespace asar_test
