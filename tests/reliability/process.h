#pragma once
// Runs the real program as a child process, as a user would start it, optionally with a
// file-size limit or killed with SIGKILL after a delay.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::reliability {

struct Launch {
  std::vector<std::string> args;       // args[0] is the program's path
  std::filesystem::path cwd;           // working directory of the child
  std::vector<std::string> env;        // "NAME=value", the child's whole environment
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::optional<std::chrono::microseconds> kill_after;  // SIGKILL once this has passed
};

struct Outcome {
  bool killed = false;  // ended by the SIGKILL of kill_after
  int status = -1;      // exit status when it exited
  std::string out, err;
};

// Starts the child, waits for it to end and returns what it did. Throws
// std::system_error when the child cannot be started.
Outcome run(const Launch& launch);

}  // namespace qm::reliability
