#pragma once
// Child processes for the tests: the real program, Xvfb, xdotool.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// A running child. Ended (SIGTERM, then SIGKILL) and reaped at the end of its scope
// unless it has been waited for.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // The exit status, or no value when it has not ended within `ms` (it keeps running).
  // A child ended by a signal gives 128 + the signal number.
  std::optional<int> wait(int ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

struct SpawnOptions {
  std::map<std::string, std::string> env;  // set on top of this process's environment
  std::optional<std::filesystem::path> cwd;
  bool quiet = false;                      // standard error to /dev/null
};

// Starts `argv` (argv[0] looked up on PATH). Throws std::runtime_error when it cannot.
Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs `argv` to its end and returns its exit status.
int run(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace qm::test
