#pragma once
// Changes of the test process's own state, undone at the end of the scope.
#include <filesystem>
#include <optional>
#include <string>

namespace qm::test {

// Sets (or, with no value, unsets) one environment variable.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory. Throws std::filesystem::filesystem_error when it cannot;
// going back ignores errors.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace qm::test
