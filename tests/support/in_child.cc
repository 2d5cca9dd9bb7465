/*
 * Runs a function in a forked copy of the process and carries its string back over a pipe. The
 * child writes its result and leaves with _exit, which skips the parent's exit handlers; the
 * parent reads to the end, then reaps it.
 */
#include "in_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qm::test {

namespace {
void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

std::string in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    std::string result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = std::string("failed: ") + e.what();
    }
    write_all(fds[1], result);
    ::_exit(0);
  }
  ::close(fds[1]);
  // End of file comes only when no write end is open, hence the close above. Reading before
  // waitpid keeps a child whose result overfills the pipe from blocking forever.
  auto result = read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child crashed";
  return result;
}

bool become_nobody() {
  constexpr uid_t NOBODY = 65534;
  // The user goes last, because without root's rights the groups could no longer be changed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
}

}  // namespace qm::test
