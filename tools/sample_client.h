#pragma once
// A small client tree like the real one: package.json naming "app_bootstrap/index.js",
// that entry, and a few other files.
#include <filesystem>
#include <string>

namespace qm::tools {

// Writes the tree into `dir` (made when missing), with `entry` as the entry script's
// text. Throws std::runtime_error or std::filesystem::filesystem_error when a file
// cannot be written.
void write_sample_client(const std::filesystem::path& dir,
                         const std::string& entry = "console.log(\"client started\");\n");

}  // namespace qm::tools
