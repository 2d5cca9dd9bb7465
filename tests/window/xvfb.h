#pragma once
// A private X server for one test process: Xvfb on a display number it picks itself,
// stopped when the object goes away.
#include <string>
#include <sys/types.h>

namespace qm::test {

class Xvfb {
 public:
  // Starts Xvfb with one screen of width x height pixels at `dpi` pixels per inch.
  // Throws std::runtime_error when it cannot start.
  Xvfb(int dpi, int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The shared server of this process for `dpi` (started on first use, with a screen
// whose millimetre size makes the density exact), exported as DISPLAY.
const Xvfb& screen_at(int dpi);

}  // namespace qm::test
