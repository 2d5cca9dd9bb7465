#pragma once
#include <stdexcept>
#include <string>

namespace qm {

// The patch engine's one expected failure. what() is the finished, user-readable
// message (Japanese, with a name or path filled in) and is shown to the user as is.
class PatchError : public std::runtime_error {
 public:
  explicit PatchError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qm
