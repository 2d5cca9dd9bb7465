#include "test_support.h"

#include <ostream>

#include "asar/asar.h"
#include "raw_archive.h"

namespace asar_test {

void PrintTo(const Node& n, std::ostream* os) { *os << n.kind << (n.unpacked ? " (unpacked)" : ""); }

std::map<std::string, Node> nodes_of(const fs::path& archive) {
  std::map<std::string, Node> out;
  asar::with_archive(archive, "r", [&](asar::AsarArchive& a) {
    for (const auto& n : a.metas) {
      std::string kind = n->type == asar::Type::DIRECTORY ? "dir"
                         : n->type == asar::Type::LINK    ? "link:" + *n->link
                                                          : "file:" + a.read(n->path());
      out[n->path()] = {kind + (n->executable ? "+x" : ""), n->unpacked};
    }
  });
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
