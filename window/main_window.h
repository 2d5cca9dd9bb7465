#pragma once
#include <tcl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "window/palette.h"
#include "window/backend.h"
#include "window/images.h"
#include "window/layout.h"
#include "window/tcl.h"
#include "window/worker.h"

namespace qm {

// Tk path names of the window's widgets.
namespace widget {
inline constexpr const char* ROOT = ".";
inline constexpr const char* HEADER = ".hd";
inline constexpr const char* BANNER = ".hd.banner";
inline constexpr const char* TITLE = ".hd.title";
inline constexpr const char* BODY = ".body";
inline constexpr const char* TARGETS = ".body.targets";
inline constexpr const char* APPLY = ".body.apply";
inline constexpr const char* RESTORE = ".body.restore";
inline constexpr const char* STATUS = ".body.status";
}  // namespace widget

// Tcl commands the window registers: the button requests, the result poll, the icon
// timer and the handler that writes failures of callbacks to standard error.
inline constexpr const char* START_COMMAND = "qm_start";
inline constexpr const char* POLL_COMMAND = "qm_poll";
inline constexpr const char* ICON_COMMAND = "qm_icon";
inline constexpr const char* REPORT_COMMAND = "qm_report";

// The window's pictures, looked up beside the program; both are optional.
inline constexpr const char* BANNER_FILE = "banner.png";
inline constexpr const char* ICON_FILE = "icon.png";

inline constexpr int POLL_MS = 80;
inline constexpr int ICON_DELAY_MS = 30;

// The family of all of the window's own text.
std::string ui_font();

// The one window: built in the constructor into the main window of `interp` (Tk loaded,
// nothing built yet), with its timers armed; the caller then runs the event loop.
// Everything except the workers runs on the thread that made it. `backend` and `images`
// must outlive the window and every worker it starts. Throws TclError when Tk refuses
// a step of the build. Not copyable or movable: the Tcl commands point at it.
class MainWindow {
 public:
  // `stop` is handed to the workers; once it is asked and no worker is at work, the window
  // closes itself after showing what the last one reported.
  MainWindow(Tcl_Interp* interp, Backend& backend, const Images& images, const Stop& stop = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void refresh_targets();
  void set_status(const std::string& text, const char* colour = C_MUTED);
  void set_busy(bool busy);
  // A button press: checks, looks up, asks, then hands the request to a worker.
  void start(Action action);
  // Handles every waiting worker message; re-arms itself on every way out.
  void poll();
  // The icon timer: sets the window icon, ignoring any failure.
  void icon();

  bool busy() const { return busy_; }
  // True once a worker reported that a stop left its work undone.
  bool interrupted() const { return interrupted_; }
  const Layout& layout() const { return layout_; }
  const std::optional<std::filesystem::path>& icon_path() const { return icon_path_; }
  const std::string& banner() const { return banner_; }
  const std::vector<std::string>& icons() const { return icons_; }
  MessageQueue& queue() { return *q_; }

 private:
  void register_commands();
  void make_styles();
  void make_header();
  void make_banner_header();
  void make_title_header();
  void make_body();
  void arm_timers();
  void place();
  void show_error(const std::string& message);
  void configure(const char* path, std::vector<Obj> options);

  Tcl_Interp* interp_;
  Backend& backend_;
  const Images& images_;
  Layout layout_;
  std::optional<std::filesystem::path> icon_path_;
  std::string banner_;
  std::vector<std::string> icons_;
  std::shared_ptr<MessageQueue> q_;
  bool busy_ = false;
  Stop stop_;
  bool interrupted_ = false;
  std::vector<Tcl_Command> commands_;
};

}  // namespace qm
