#include "measure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/peak_memory.h"
#include "platform/platform.h"

namespace qm::bench {

Figure measure_once(const std::vector<std::string>& argv, Limits limits) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t meter = ::fork();
  if (meter < 0) throw std::runtime_error("fork failed");
  if (meter == 0) {
    ::close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      // A step that runs too long is ended by the alarm's default action; one that needs
      // too much memory fails to allocate it.
      if (limits.seconds) ::alarm(limits.seconds);
      if (limits.memory_mib) {
        const rlim_t bytes = static_cast<rlim_t>(limits.memory_mib) << 20;
        const rlimit cap{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &cap);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Figure f{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0};
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    f.max_rss_kib = ok ? static_cast<long>(platform::children_peak_memory_bytes() / 1024) : -1;
    if (::write(fds[1], &f, sizeof f) != sizeof f) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figure f{};
  bool got = ::read(fds[0], &f, sizeof f) == sizeof f;
  ::close(fds[0]);
  ::waitpid(meter, nullptr, 0);
  if (!got) throw std::runtime_error("cannot measure " + argv[0]);
  return f;
}

int run_in_work_folder(const std::vector<std::string>& args, const char* name,
                       const std::function<int(const std::string&, const std::filesystem::path&)>& run) {
  namespace fs = std::filesystem;
  try {
    std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    fs::path work = args.size() == 2 ? fs::path(args[1]) : fs::path(::mkdtemp(tmpl.data()));
    fs::create_directories(work);
    platform::record_executable_path(args[0].c_str());
    int rc = run(platform::executable_path().string(), work);
    if (args.size() == 1) fs::remove_all(work);
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace qm::bench
