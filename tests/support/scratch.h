#pragma once
// The tests' temporary folder.
#include <filesystem>
#include <string>

namespace qm::test {

// A fresh private folder (mode 0700) in the temporary folder, named `prefix` and a random
// part, held by its canonical path (the temporary folder may lie behind a link). Removed
// with everything in it, read-only folders too, at the end of the scope, errors ignored.
// Construction throws std::system_error.
class Scratch {
 public:
  explicit Scratch(const std::string& prefix = "qmtest_");
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& rel) const { return root / rel; }

  const std::filesystem::path root;
};

}  // namespace qm::test
