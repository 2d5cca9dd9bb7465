#include "test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace asar_test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "asar-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); ++it) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink()) {
      fs::path target = fs::read_symlink(entry.path());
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
  std::uint32_t aligned = (header.size() + 3) & ~3u;
  std::string out;
  for (std::uint32_t v : {4u, aligned + 8, aligned + 4, string_size.value_or(header.size())}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  out += header;
  out.append(aligned - header.size(), '\0');
  write_file(path, out + body);
}

namespace {

std::uint32_t le32_at(const std::string& bytes, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(k))); };
  return at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24;
}

}  // namespace

nlohmann::ordered_json header_of(const fs::path& archive) {
  std::string bytes = read_file(archive);
  return nlohmann::ordered_json::parse(bytes.substr(16, le32_at(bytes, 12)));
}

std::string body_of(const fs::path& archive) {
  std::string bytes = read_file(archive);
  return bytes.substr(le32_at(bytes, 4) + 8);
}

}  // namespace asar_test
