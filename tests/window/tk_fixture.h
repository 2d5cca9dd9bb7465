#pragma once
// Tests that need a real toolkit: each gets a fresh interpreter with Tk loaded on the
// process's private X server at the density it asks for.
#include <gtest/gtest.h>
#include <tk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "window/tcl.h"
#include "window/toolkit.h"
#include "xvfb.h"

namespace qm::test {

// The built image plugin and the test pictures.
inline const std::filesystem::path PLUGIN = QM_TEST_PLUGIN;
inline const std::filesystem::path FIXTURES = QM_TEST_FIXTURES;

class TkTest : public testing::Test {
 protected:
  // Loads Tk on the screen at `dpi`; call once per test before using tk().
  void load(int dpi = 96) { load_on(screen_at(dpi)); }
  void load_on(const Xvfb& server) {
    setenv("DISPLAY", server.display().c_str(), 1);
    interp_.emplace(load_toolkit("/proc/self/exe"));
  }
  void TearDown() override { interp_.reset(); }

  Tcl_Interp* tk() { return interp_->get(); }

  // Test-side script text (the product never builds script from data).
  std::string tcl(const std::string& script) {
    if (Tcl_EvalEx(tk(), script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
      throw TclError(Tcl_GetStringResult(tk()) + (" in: " + script));
    return Tcl_GetStringResult(tk());
  }
  int tcl_int(const std::string& script) { return std::stoi(tcl(script)); }

  // Handles events until `done` holds or `ms` have passed; answers `done()`.
  bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
      if (!Tcl_DoOneEvent(TCL_DONT_WAIT)) Tcl_Sleep(2);
    return done();
  }
  void pump_for(int ms) {
    pump_until([] { return false; }, ms);
  }

  // Writes a PNG of width x height filled with `colour`, drawn by Tk itself.
  void write_png(const std::string& path, int width, int height,
                 const std::string& colour = "#336699") {
    std::string img = tcl("image create photo -width " + std::to_string(width) + " -height " +
                          std::to_string(height));
    call(tk(), {img, "put", colour, "-to", 0, 0, width, height});
    call(tk(), {img, "write", path, "-format", "png"});
    call(tk(), {"image", "delete", img});
  }

  std::pair<int, int> image_size(const std::string& img) {
    return {tcl_int("image width " + img), tcl_int("image height " + img)};
  }

 private:
  std::optional<Interp> interp_;
};

}  // namespace qm::test
