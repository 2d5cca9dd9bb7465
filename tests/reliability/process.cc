/*
 * Starts a program with fork and exec, disturbs it as the launch asks, and gathers how it ended
 * and what it wrote. The constructor prepares what needs memory, then forks; the child sets its
 * limit, streams and folder and execs, while the parent keeps the pid and two in-memory files.
 * wait() delivers the signals, reaps the child and only then reads those files.
 */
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

int new_capture() {
  const int fd = ::memfd_create("qm-capture", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  return fd;
}

std::string captured(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  // Reads with pread from offset 0, since the child's writes have moved the file offset that its
  // descriptor shares with this one.
  for (off_t at = 0; (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n) out.append(buffer, n);
  return out;
}

void wait_until(const std::function<bool()>& when) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!when() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// In the child, after fork: only async-signal-safe calls, then exec.
[[noreturn]] void become(const Launch& launch, char* const* argv, char* const* envp, int out, int err) {
  if (launch.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  // The copies made by dup2 lack the close-on-exec flag, so streams 0 to 2 survive the exec while
  // the capture descriptors themselves close.
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  if (::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// The result points into `texts`, which must stay alive and unchanged until the exec; the null
// ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Running::Running(const Launch& launch) : launch_(launch) {
  std::vector<std::string> args = launch.args, env = launch.env;
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  out_ = new_capture();
  err_ = new_capture();
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) become(launch, argv.data(), envp.data(), out_, err_);
}

Running::~Running() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(out_);
  ::close(err_);
}

Outcome Running::wait() {
  if (launch_.kill_after) {
    std::this_thread::sleep_for(*launch_.kill_after);
    ::kill(pid_, SIGKILL);  // a child that ended already is a zombie until waited for
  }
  if (launch_.when) wait_until(launch_.when);
  for (std::size_t i = 0; i < launch_.signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid_, launch_.signals[i]);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // Once reaped, the pid may be reused by the system, so the destructor must find no child to
  // kill.
  pid_ = -1;
  Outcome outcome;
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  // A child that exits with 3 gives status 3 and killed false; one ended by SIGKILL gives killed
  // true and status -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = captured(out_);
  outcome.err = captured(err_);
  return outcome;
}

Outcome run(const Launch& launch) { return Running(launch).wait(); }

}  // namespace qm::reliability
