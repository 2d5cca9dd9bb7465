#pragma once
#include <filesystem>

namespace qm {

// The one test for an existing regular file: true for a regular file or a link that leads
// to one. False when the path or a folder on its way is missing, a folder on the way is not
// a directory, or links loop. Any other failure of the status query (refused access, for
// instance) throws std::filesystem::filesystem_error.
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace qm
