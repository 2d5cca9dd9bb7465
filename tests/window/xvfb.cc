#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace qm::test {

Xvfb::Xvfb(int dpi, int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  Launch launch;
  launch.args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                 "-dpi", std::to_string(dpi), "-nolisten", "tcp"};
  launch.quiet = true;
  try {
    server_.emplace(launch);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
  display_ = ":" + number;
}

const Xvfb& screen(int dpi, int width, int height) {
  // Kept to the end of the process: Tk keeps its display connection open after its
  // interpreter is deleted, and a server going away would end the process.
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Xvfb>> servers;
  auto& server = servers[{dpi, width, height}];
  if (!server) server = std::make_unique<Xvfb>(dpi, width, height);
  setenv("DISPLAY", server->display().c_str(), 1);
  return *server;
}

const Xvfb& screen_at(int dpi) {
  // Widths in whole millimetres at these densities: 1440 px at 72, 1920 px at 96 and 192.
  return screen(dpi, dpi == 72 ? 1440 : 1920, 1080);
}

}  // namespace qm::test
