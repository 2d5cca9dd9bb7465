#pragma once
// Shared by the platform implementations: where record_executable_path keeps its result.
#include <filesystem>

namespace qm::platform {
void set_recorded_executable_path(std::filesystem::path path);
}
