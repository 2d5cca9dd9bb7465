#pragma once
// Whole small files for tests: written, read back, and links made, folders on the way
// created. Each throws std::runtime_error or std::filesystem::filesystem_error on failure.
#include <filesystem>
#include <string>

namespace qm::test {

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// A symbolic link at `link` that points at `target`.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace qm::test
