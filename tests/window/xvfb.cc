#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace qm::test {

Xvfb::Xvfb(int dpi, int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd = std::to_string(fds[1]);
  std::string dpi_text = std::to_string(dpi);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd,         "-screen", "0",
                                screen, "-dpi",       dpi_text,   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  waitpid(pid_, &status, 0);
}

const Xvfb& screen_at(int dpi) {
  static std::map<int, std::unique_ptr<Xvfb>> servers;
  auto& server = servers[dpi];
  // Widths in whole millimetres at these densities: 1440 px at 72, 1920 px at 96 and 192.
  if (!server) server = std::make_unique<Xvfb>(dpi, dpi == 72 ? 1440 : 1920, 1080);
  setenv("DISPLAY", server->display().c_str(), 1);
  return *server;
}

}  // namespace qm::test
