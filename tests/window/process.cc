/*
 * Starts child processes for the tests and collects their exit status. spawn() builds the argument
 * and environment arrays and hands the new pid to a Child, whose wait() polls until the process
 * ends; run() joins the two. A pid_ of -1 means that nothing is left to reap.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qm::test {
namespace {

std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Drops inherited entries that extra replaces, so that no name appears twice.
    if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The result points into texts, which must outlive it unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int decode(int status) {
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Child::~Child() {
  if (pid_ <= 0) return;
  // A polite end first, so that Xvfb removes its lock and socket.
  kill(pid_, SIGTERM);
  if (wait(5000)) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
}

std::optional<int> Child::wait(int ms) {
  for (int waited = 0;; waited += 5) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may be reused, so the destructor must not signal it.
      pid_ = -1;
      return decode(status);
    }
    if (waited >= ms) return std::nullopt;
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  std::vector<std::string> args = argv, env = environment(options.env);
  std::vector<char*> arg_ptrs = pointers(args), env_ptrs = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  if (options.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number rather than setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  return Child(pid);
}

int run(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // 1 << 30 ms is about twelve days, so the value is taken as present.
  return *spawn(argv, options).wait(1 << 30);
}

}  // namespace qm::test
