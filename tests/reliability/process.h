#pragma once
// Runs the real program as a child process, as a user would start it, optionally with a
// file-size limit, killed with SIGKILL after a delay, or sent signals once a condition holds.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
  // Each of `signals` in turn, 2 ms apart, once `when` holds (polled every millisecond, for at most 30 s).
  std::vector<int> signals;
  std::function<bool()> when;
};

struct Outcome {
  bool killed = false;  // ended by the SIGKILL of kill_after
  int status = -1;      // exit status when it exited
  std::string out, err;
};

// A started child and the captures of its output streams. Not copyable. One that was not
// waited for is killed and reaped when the object ends.
class Running {
 public:
  explicit Running(const Launch& launch);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Sends the launch's signals, waits for the child to end and returns what it did.
  Outcome wait();

 private:
  Launch launch_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// Starts the child, waits for it to end and returns what it did. Throws
// std::system_error when the child cannot be started.
Outcome run(const Launch& launch);

}  // namespace qm::reliability
