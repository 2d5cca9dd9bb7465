#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace qm::test {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// args[0] itself when it names a path, else the first executable of that name on PATH.
std::string program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Walks the entries between colons; an empty one means the current folder. "/a::/b" gives /a,
  // then "." (at and end are both 3), then /b, after which at is 7, past the size of 6. The <=
  // lets a trailing colon yield its empty entry too.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const fs::path dir = end > at ? dirs.substr(at, end - at) : ".";
    if (::access((dir / name).c_str(), X_OK) == 0) return (dir / name).string();
    at = end + 1;
  }
  throw std::runtime_error("cannot start " + name + ": not found on PATH");
}

std::vector<std::string> environment(const Launch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; launch.inherit_env && *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited name that the launch sets is left out here and added below, so the child sees
    // it once.
    if (!launch.env.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int new_capture() {
  const int fd = ::memfd_create("qm-capture", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  return fd;
}

std::string captured(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  // A negative fd, as when nothing was captured, gives an empty string. The explicit offset is
  // needed because the child's writes moved the shared one.
  for (off_t at = 0; fd >= 0 && (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n) out.append(buffer, n);
  return out;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void wait_until(const std::function<bool()>& when) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!when() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// `fd` onto `target`, or /dev/null opened with `flags` when `fd` is negative.
bool redirect(int fd, int target, int flags) {
  if (fd < 0 && (fd = ::open("/dev/null", flags)) < 0) return false;
  return ::dup2(fd, target) >= 0;
}

// In the child, after fork: only async-signal-safe calls, then exec.
[[noreturn]] void become(const Launch& launch, const char* cwd, char* const* argv, char* const* envp, int out,
                         int err) {
  for (const int s : launch.ignored_signals) ::signal(s, SIG_IGN);
  if (launch.umask) ::umask(*launch.umask);
  if (launch.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (!redirect(-1, 0, O_RDONLY)) ::_exit(126);
  if (launch.capture && (!redirect(out, 1, O_WRONLY) || !redirect(err, 2, O_WRONLY))) ::_exit(126);
  if (!launch.capture && launch.quiet && !redirect(-1, 2, O_WRONLY)) ::_exit(126);
  if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

Child::Child(Launch launch) : launch_(std::move(launch)) {
  // Memory is allocated before the fork: another thread may hold the heap's lock at that moment,
  // and the child could then wait for it forever.
  std::vector<std::string> args = launch_.args, env = environment(launch_);
  args.at(0) = program(args[0]);
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  if (launch_.capture) {
    out_ = new_capture();
    err_ = new_capture();
  }
  const char* cwd = launch_.cwd ? launch_.cwd->c_str() : nullptr;
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) become(launch_, cwd, argv.data(), envp.data(), out_, err_);
}

Child::Child(Child&& other) noexcept
    : launch_(std::move(other.launch_)), pid_(other.pid_), out_(other.out_), err_(other.err_), status_(other.status_) {
  // The moved-from object must own no child and no descriptors, or its destructor would end the
  // child and close the captures now held here.
  other.pid_ = other.out_ = other.err_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    // A polite end first, so that Xvfb removes its lock and socket.
    ::kill(pid_, SIGTERM);
    if (!wait(5000)) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::optional<int> Child::wait(int ms) {
  for (int waited = 0; pid_ > 0; waited += 5) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      break;
    }
    // The poll comes before this check, so wait(0) still looks once. wait(12) polls with waited at
    // 0, 5, 10 and 15, then gives up.
    if (waited >= ms) return std::nullopt;
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return decode(status_);
}

void Child::signal() const {
  if (launch_.kill_after) {
    std::this_thread::sleep_for(*launch_.kill_after);
    ::kill(pid_, SIGKILL);  // a child that ended already is a zombie until waited for
  }
  if (launch_.when) wait_until(launch_.when);
  for (std::size_t i = 0; i < launch_.signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid_, launch_.signals[i]);
  }
}

Outcome Child::finish() {
  // A child already reaped by wait() is neither signalled nor waited for again; its stored status
  // is used below.
  if (pid_ > 0) signal();
  while (pid_ > 0 && ::waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  pid_ = -1;
  Outcome outcome;
  outcome.killed = WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  outcome.status = decode(status_);
  outcome.out = captured(out_);
  outcome.err = captured(err_);
  return outcome;
}

bool Child::wait_stopped(int ms) {
  for (int waited = 0; pid_ > 0; waited += 5) {
    int status;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (got == pid_ && WIFSTOPPED(status)) return true;
    if (got == pid_) {
      pid_ = -1;
      status_ = status;
      return false;
    }
    if (waited >= ms) return false;
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

std::string Child::err_so_far() const { return captured(err_); }

Outcome run(const Launch& launch) { return Child(launch).finish(); }

Launch stopping_at(Launch launch, const std::string& probe, const std::string& moment) {
  launch.env["LD_PRELOAD"] = probe;
  launch.env["QM_STOP_AT"] = moment;
  return launch;
}

Outcome run_stopped(const Launch& launch, const std::vector<int>& signals) {
  Child child(launch);
  const bool stopped = child.wait_stopped(60000);
  if (stopped) {
    for (const int s : signals) ::kill(child.pid(), s);
    ::kill(child.pid(), SIGCONT);
  }
  Outcome outcome = child.finish();
  outcome.stopped = stopped;
  return outcome;
}

}  // namespace qm::test
