/*
 * Keeps the path in one function-local static that the setter overwrites and the getter copies
 * out; an empty path still counts as recorded and does not throw.
 */
#include <stdexcept>

#include "platform/platform.h"
#include "platform/recorded_path.h"

namespace qm::platform {

namespace {
std::optional<std::filesystem::path>& recorded() {
  static std::optional<std::filesystem::path> path;
  return path;
}
}  // namespace

void set_recorded_executable_path(std::filesystem::path path) { recorded() = std::move(path); }

std::filesystem::path executable_path() {
  if (!recorded()) throw std::logic_error("executable path requested before it was recorded");
  return *recorded();
}

}  // namespace qm::platform
