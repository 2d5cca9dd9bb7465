#pragma once
// Archives made and read back through the archive library, for tests of what uses it.
#include <filesystem>
#include <map>
#include <string>

namespace qm::test {

// Packs a folder into an archive.
void pack(const std::filesystem::path& dir, const std::filesystem::path& asar);
// Every file of an archive: its path below the root, "/"-separated, to its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path& asar);

}  // namespace qm::test
