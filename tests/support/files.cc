/*
 * Stream and std::filesystem helpers that handle a file as a whole, in binary mode so that no byte
 * is translated.
 */
#include "files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qm::test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  // A bare file name has an empty parent path, and there is no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The flush pushes out buffered bytes, so a failed open or write shows here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

}  // namespace qm::test
