/*
 * Gives the engine tests real files, archives and processes to work on. Files are handled as whole
 * byte strings, and an archive is read back by unpacking it into a temporary folder and mapping
 * paths to bytes. The scoped classes save the old setting in the constructor and put it back in
 * the destructor. Work whose effects cannot be undone runs in a forked child, which sends its
 * result through a pipe as text.
 */
#include "support.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "asar/asar.h"

namespace qm::test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The stream buffers, so a failed write may show only at the flush; a failed open is caught here
  // too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void make_link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before the change, because setenv may make the pointer from getenv invalid.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() {
  // The overload with an error code does not throw for a missing folder, which matters in a
  // destructor.
  std::error_code ignored;
  fs::current_path(old_, ignored);
}


namespace {
void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    // write may take just part of the text, so the loop goes on from where it stopped.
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
    // The child then leaves by _exit, which skips the parent's exit handlers and static
    // destructors.
    write_all(fds[1], result);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Read before waiting: a result larger than the pipe's buffer would block the child, and both
  // would wait forever. The end of input comes once the write ends are closed, hence the close
  // above.
  auto result = read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child crashed";
  return result;
}

bool become_nobody() {
  constexpr uid_t NOBODY = 65534;
  // The user changes last, since without root the groups could no longer be changed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
}


void pack(const fs::path& dir, const fs::path& asar) { asar::create_archive(dir, asar); }

std::map<std::string, std::string> files_of(const fs::path& asar) {
  TempDir out("qmtest_extract_");
  asar::extract_archive(asar, out.path() / "tree");
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(out.path() / "tree")) {
    // Folders are left out, so an empty one does not show in the map.
    if (e.is_regular_file()) {
      files[e.path().lexically_relative(out.path() / "tree").generic_string()] = read_file(e.path());
    }
  }
  return files;
}

}  // namespace qm::test
