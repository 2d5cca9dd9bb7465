#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace qm::reliability {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A file in memory that captures one output stream of the child.
class Capture {
 public:
  Capture() : fd_(::memfd_create("qm-capture", 0)) {
    if (fd_ < 0) fail("memfd_create");
  }
  ~Capture() { ::close(fd_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int fd() const { return fd_; }
  std::string text() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(fd_, buffer, sizeof buffer, at)) > 0; at += n) out.append(buffer, n);
    return out;
  }

 private:
  int fd_;
};

// In the child, after fork: only async-signal-safe calls, then exec.
[[noreturn]] void become(const Launch& launch, char* const* argv, char* const* envp, int out, int err) {
  if (launch.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  if (::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Outcome run(const Launch& launch) {
  std::vector<std::string> args = launch.args, env = launch.env;
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  Capture out, err;
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) become(launch, argv.data(), envp.data(), out.fd(), err.fd());
  if (launch.kill_after) {
    std::this_thread::sleep_for(*launch.kill_after);
    ::kill(pid, SIGKILL);  // a child that ended already is a zombie until waited for
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  Outcome outcome;
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

}  // namespace qm::reliability
