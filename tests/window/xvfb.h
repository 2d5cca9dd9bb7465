#pragma once
// A private X server for one test process: Xvfb on a display number it picks itself,
// stopped when the object goes away.
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace qm::test {

class Xvfb {
 public:
  // Starts Xvfb with one screen of width x height pixels at `dpi` pixels per inch and
  // returns once it accepts connections. Throws std::runtime_error when it cannot.
  Xvfb(int dpi, int width, int height);

  const std::string& display() const { return display_; }  // ":N"
  // The launch of `args` as a client of this server (xdotool, import).
  Launch client(std::vector<std::string> args) const {
    Launch launch;
    launch.args = std::move(args);
    launch.env = {{"DISPLAY", display_}};
    return launch;
  }

 private:
  std::optional<Child> server_;
  std::string display_;
};

// The process's server with one screen of width x height at `dpi`, started on first
// use and kept to the end of the process; exported as DISPLAY.
const Xvfb& screen(int dpi, int width, int height);

// The shared server of this process for `dpi` (started on first use, with a screen
// whose millimetre size makes the density exact), exported as DISPLAY.
const Xvfb& screen_at(int dpi);

}  // namespace qm::test
