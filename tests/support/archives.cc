/*
 * Packing goes straight to the asar library; reading back unpacks into a scratch folder and
 * collects the files found there into a map.
 */
#include "archives.h"

#include "asar/asar.h"
#include "files.h"
#include "scratch.h"

namespace qm::test {

namespace fs = std::filesystem;

void pack(const fs::path& dir, const fs::path& asar) { asar::create_archive(dir, asar); }

std::map<std::string, std::string> files_of(const fs::path& asar) {
  Scratch out("qmtest_extract_");
  asar::extract_archive(asar, out / "tree");
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(out / "tree")) {
    // Folders add no entry, so an empty one does not show in the map.
    if (e.is_regular_file()) files[e.path().lexically_relative(out / "tree").generic_string()] = read_file(e.path());
  }
  return files;
}

}  // namespace qm::test
