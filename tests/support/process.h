#pragma once
// Child processes for the tests, started as a user would start them: the real program,
// Xvfb, xdotool, unshare.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct Launch {
  std::vector<std::string> args;             // args[0]: a path, or a name looked up on PATH
  std::optional<std::filesystem::path> cwd;  // none: this process's
  std::map<std::string, std::string> env;    // set on top of this process's environment
  bool inherit_env = true;                   // false: `env` is the child's whole environment
  bool capture = false;  // standard output and error kept for the outcome instead of shared
  bool quiet = false;    // standard error, when not captured, to /dev/null
  std::optional<rlim_t> file_size_limit;                // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::vector<int> ignored_signals;                     // inherited as ignored, as under nohup
  std::optional<mode_t> umask;
  std::optional<std::chrono::microseconds> kill_after;  // finish(): SIGKILL once this has passed
  // finish(): each of `signals` in turn, 2 ms apart, once `when` holds (polled every
  // millisecond, for at most 30 s; no `when`: at once).
  std::vector<int> signals;
  std::function<bool()> when;
};

struct Outcome {
  bool stopped = false;  // run_stopped(): the child reached its stop
  bool killed = false;   // ended by SIGKILL
  int status = -1;       // the exit status, or 128 + the number of the signal that ended it
  std::string out, err;  // what it wrote, when captured
};

// A running child; standard input is /dev/null. Move-only. One that was not waited for
// is ended (SIGTERM, then SIGKILL after 5 s) and reaped at the end of its scope.
class Child {
 public:
  // Throws std::runtime_error when args[0] is not found, std::system_error when the child
  // cannot be made.
  explicit Child(Launch launch);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // The exit status as in Outcome, or no value when it has not ended within `ms` (it
  // keeps running).
  std::optional<int> wait(int ms);
  // Sends the launch's signals, waits for the end and returns what the child did.
  Outcome finish();
  // True once the child has stopped (SIGSTOP) within `ms`; false when it ended or still runs.
  bool wait_stopped(int ms);
  // What the child has written to standard error so far, when captured.
  std::string err_so_far() const;
  pid_t pid() const { return pid_; }

 private:
  void signal() const;  // the launch's kill_after, then its signals

  Launch launch_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
};

// Starts the child and returns what it did once it has ended.
Outcome run(const Launch& launch);

// The program with the stop probe preloaded (tests/support/stop_probe.c): it stops itself at
// `moment`, e.g. "before rename app.asar.new". Only where the probe is built (not in
// sanitizer builds); `probe` is its path.
Launch stopping_at(Launch launch, const std::string& probe, const std::string& moment);

// Starts the child and, once it has stopped, sends `signals` and lets it go on (SIGCONT),
// so that they arrive exactly there; returns what it did. When it ends without stopping,
// the outcome's `stopped` is false.
Outcome run_stopped(const Launch& launch, const std::vector<int>& signals);

}  // namespace qm::test
