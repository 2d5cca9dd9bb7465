#pragma once
// Helpers for tests that work on real files: a scratch folder, files and links in it,
// and scoped changes of the environment, the working directory and the program's place.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/temp_dir.h"

namespace qm::test {

// Writes `bytes` to `path`, creating the folders on the way.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Makes a symbolic link at `link` (folders on the way created) that points at `target`.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Sets (or, with no value, unsets) one environment variable until the end of the scope.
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

// Changes the working directory until the end of the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// A scratch folder with its canonical path (the system temp folder may lie behind a link).
struct Scratch {
  TempDir dir{"qmtest_"};
  std::filesystem::path root = std::filesystem::canonical(dir.path());
};


// Runs `work` in a forked child and returns what it returned, or "failed: " and the
// message of what it threw. For tests that change what a process cannot undo (its root
// folder, its user).
std::string in_child(const std::function<std::string()>& work);

// Switches the calling process to the unprivileged user "nobody"; false when not allowed.
bool become_nobody();


// Packs a folder into an archive, and reads every file of an archive back (path below
// the root, "/"-separated, to bytes).
void pack(const std::filesystem::path& dir, const std::filesystem::path& asar);
std::map<std::string, std::string> files_of(const std::filesystem::path& asar);

}  // namespace qm::test
