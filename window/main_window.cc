#include "window/main_window.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/run_action.h"
#include "platform/type_name.h"
#include "window/tcl.h"

namespace qm {
namespace {

const char* const TITLE_TEXT = "Quellmarigold";
const char* const WHITE = "#ffffff";

// Runs one handler for a Tcl command. A C++ failure becomes a Tcl error, which Tk hands
// to the background error handler; the window stays open.
template <class Fn>
int guarded(Tcl_Interp* interp, Fn&& fn) {
  try {
    fn();
    return TCL_OK;
  } catch (...) {
    Tcl_SetObjResult(interp, Obj(platform::describe_current_exception(platform::FailureLayout::call)).get());
    return TCL_ERROR;
  }
}

// Built as a list so that a family name with a space, such as the one ui_font() returns, stays one
// element. Positive sizes are points, which Tk scales to the screen itself; that is why they do
// not pass through Layout.
Obj font(int size, bool bold = false) {
  if (bold) return Obj::list({ui_font(), size, "bold"});
  return Obj::list({ui_font(), size});
}

// Writes a failure that escaped a callback to standard error.
int report(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  // Tcl passes the error message as the first argument. Returning TCL_OK tells it the error has
  // been dealt with.
  std::cerr << "Exception in Tk callback\n" << (objc > 1 ? Tcl_GetString(objv[1]) : "") << "\n";
  return TCL_OK;
}

std::string target_lines(const std::vector<Target>& targets) {
  std::string text;
  for (const Target& t : targets) {
    // The break goes before each line but the first, so the label gets no empty last line.
    if (!text.empty()) text += "\n";
    text += t.label + ": " + t.path.string();
  }
  return text;
}

}  // namespace

std::string ui_font() { return "Hiragino Sans"; }

MainWindow::MainWindow(Tcl_Interp* interp, Backend& backend, const Images& images, const Stop& stop)
    : interp_(interp), backend_(backend), images_(images), q_(std::make_shared<MessageQueue>()), stop_(stop) {
  call(interp_, {"wm", "title", widget::ROOT, TITLE_TEXT});
  configure(widget::ROOT, {"-background", C_BG});
  call(interp_, {"wm", "resizable", widget::ROOT, 0, 0});
  layout_ = layout_for(to_double(interp_, call(interp_, {"winfo", "fpixels", widget::ROOT, "1i"})));
  icon_path_ = backend_.find_asset(ICON_FILE);
  make_styles();
  make_header();
  make_body();
  refresh_targets();
  register_commands();
  arm_timers();
  place();
}

MainWindow::~MainWindow() {
  // The commands carry a pointer to this window, so they have to be gone before it is.
  for (Tcl_Command c : commands_) Tcl_DeleteCommandFromToken(interp_, c);
}

void MainWindow::make_styles() {
  try {
    call(interp_, {"ttk::style", "theme", "use", "clam"});
  } catch (const TclError&) {
    // Keep the theme in force.
  }
  struct Colours { const char* style; const char* base; const char* hover; };
  for (Colours c : {Colours{"Accent.TButton", C_ACCENT, C_ACCENT_H},
                    Colours{"Sub.TButton", C_SUB, C_SUB_H}}) {
    // The focus colour equals the button's own colour, so no focus ring shows.
    call(interp_, {"ttk::style", "configure", c.style, "-background", c.base, "-foreground", WHITE,
                   "-font", font(10, true), "-padding",
                   Obj::list({layout_.button_padx, layout_.button_pady}), "-borderwidth", 0,
                   "-focusthickness", 0, "-focuscolor", c.base, "-relief", "flat"});
    // The first matching state wins, so "disabled" has to come first: a disabled button under the
    // pointer is also "active" and would otherwise take the hover colour.
    call(interp_, {"ttk::style", "map", c.style, "-background",
                   Obj::list({"disabled", C_PANEL2, "pressed", c.hover, "active", c.hover}),
                   "-foreground", Obj::list({"disabled", C_MUTED})});
  }
}

void MainWindow::make_header() {
  if (std::optional<std::filesystem::path> file = backend_.find_asset(BANNER_FILE)) {
    try {
      banner_ = images_.load_image(interp_, *file, layout_.width);
    } catch (const std::exception&) {
      banner_.clear();  // shown as the title instead
    }
  }
  if (banner_.empty())
    make_title_header();
  else
    make_banner_header();
}

void MainWindow::make_banner_header() {
  // The banner's height is known only once it is loaded, since it depends on the picture and on
  // how it was scaled.
  int height = to_int(interp_, call(interp_, {"image", "height", banner_}));
  call(interp_, {"frame", widget::HEADER, "-background", C_ACCENT, "-width", layout_.width,
                 "-height", height});
  call(interp_, {"pack", widget::HEADER, "-side", "top", "-fill", "x"});
  // Without this the frame would take the size of the label packed inside it and ignore its own
  // width and height.
  call(interp_, {"pack", "propagate", widget::HEADER, 0});
  call(interp_, {"label", widget::BANNER, "-image", banner_, "-background", C_ACCENT,
                 "-borderwidth", 0, "-highlightthickness", 0, "-padx", 0, "-pady", 0});
  call(interp_, {"pack", widget::BANNER, "-expand", 1});
}

void MainWindow::make_title_header() {
  call(interp_, {"frame", widget::HEADER, "-background", C_ACCENT, "-height",
                 layout_.header_height, "-width", layout_.width});
  call(interp_, {"pack", widget::HEADER, "-fill", "x"});
  // Keeps the strip at header_height; otherwise it would shrink around the title text.
  call(interp_, {"pack", "propagate", widget::HEADER, 0});
  call(interp_, {"label", widget::TITLE, "-text", TITLE_TEXT, "-background", C_ACCENT,
                 "-foreground", WHITE, "-font", font(16, true)});
  call(interp_, {"pack", widget::TITLE, "-expand", 1});
}

void MainWindow::make_body() {
  call(interp_, {"frame", widget::BODY, "-background", C_BG, "-padx", layout_.pad, "-pady",
                 layout_.pad});
  call(interp_, {"pack", widget::BODY, "-fill", "both", "-expand", 1});
  // Starts empty; refresh_targets() fills in the text and its colour.
  call(interp_, {"label", widget::TARGETS, "-text", "", "-background", C_BG, "-foreground",
                 C_MUTED, "-font", font(9), "-anchor", "w", "-justify", "left", "-wraplength",
                 layout_.wrap});
  call(interp_, {"pack", widget::TARGETS, "-fill", "x"});
  // The buttons get no command here; register_commands() attaches it once the command exists.
  call(interp_, {"ttk::button", widget::APPLY, "-text", "パッチを適用", "-style",
                 "Accent.TButton", "-cursor", "hand2"});
  // A pair for -pady gives the space above and below separately, here none below.
  call(interp_, {"pack", widget::APPLY, "-fill", "x", "-pady", Obj::list({layout_.apply_gap, 0})});
  call(interp_, {"ttk::button", widget::RESTORE, "-text", "元に戻す", "-style", "Sub.TButton",
                 "-cursor", "hand2"});
  call(interp_, {"pack", widget::RESTORE, "-fill", "x", "-pady", Obj::list({layout_.gap, 0})});
  call(interp_, {"label", widget::STATUS, "-text", "Discord を完全終了してから実行してください",
                 "-background", C_BG, "-foreground", C_MUTED, "-font", font(9), "-wraplength",
                 layout_.wrap, "-justify", "center"});
  call(interp_, {"pack", widget::STATUS, "-fill", "x", "-pady", Obj::list({STATUS_GAP, 0})});
}

void MainWindow::register_commands() {
  // Lambdas passed here must capture nothing to convert to a C function pointer, so the window
  // travels as the client data. The tokens are kept for the destructor.
  auto add = [this](const char* name, Tcl_ObjCmdProc* proc, ClientData data) {
    commands_.push_back(Tcl_CreateObjCommand(interp_, name, proc, data, nullptr));
  };
  add(START_COMMAND, [](ClientData d, Tcl_Interp* i, int objc, Tcl_Obj* const objv[]) {
        return guarded(i, [&] {
          // The action arrives as a word, the one bound to the button below; a wrong count or an
          // unknown word becomes a Tcl error and starts nothing.
          if (objc != 2) throw TclError(std::string("usage: ") + START_COMMAND + " action");
          const std::optional<Action> action = action_named(Tcl_GetString(objv[1]));
          if (!action) throw TclError(std::string("unknown action: ") + Tcl_GetString(objv[1]));
          static_cast<MainWindow*>(d)->start(*action);
        });
      }, this);
  add(POLL_COMMAND, [](ClientData d, Tcl_Interp* i, int, Tcl_Obj* const[]) {
        return guarded(i, [&] { static_cast<MainWindow*>(d)->poll(); });
      }, this);
  // Needs no guard, because icon() catches everything itself.
  add(ICON_COMMAND, [](ClientData d, Tcl_Interp*, int, Tcl_Obj* const[]) -> int {
        static_cast<MainWindow*>(d)->icon();
        return TCL_OK;
      }, this);
  add(REPORT_COMMAND, report, nullptr);
  // The empty path means this interpreter. From here on, errors in button and timer callbacks go
  // to the report command.
  call(interp_, {"interp", "bgerror", "", REPORT_COMMAND});
  configure(widget::APPLY, {"-command", Obj::list({START_COMMAND, action_word(Action::apply)})});
  configure(widget::RESTORE, {"-command", Obj::list({START_COMMAND, action_word(Action::restore)})});
}

void MainWindow::arm_timers() {
  // An "after" timer fires once; poll() arms the next one itself.
  call(interp_, {"after", POLL_MS, POLL_COMMAND});
  if (icon_path_) call(interp_, {"after", ICON_DELAY_MS, ICON_COMMAND});
}

void MainWindow::place() {
  // Lets Tk finish the pending size calculations; before that the requested height would not yet
  // reflect the packed widgets.
  call(interp_, {"update", "idletasks"});
  int h = std::max(layout_.min_height,
                   to_int(interp_, call(interp_, {"winfo", "reqheight", widget::ROOT})));
  int sw = to_int(interp_, call(interp_, {"winfo", "screenwidth", widget::ROOT}));
  int sh = to_int(interp_, call(interp_, {"winfo", "screenheight", widget::ROOT}));
  // A 300 x 400 window on a 1920 x 1080 screen gives "300x400+810+226": 1620 / 2 across and 680 /
  // 3 rounded down.
  call(interp_, {"wm", "geometry", widget::ROOT, geometry_text(layout_.width, h, sw, sh)});
}

void MainWindow::configure(const char* path, std::vector<Obj> options) {
  // Turns the options into a whole command, "path configure option value ...", in the by-value
  // copy.
  options.insert(options.begin(), {path, "configure"});
  call(interp_, options);
}

void MainWindow::refresh_targets() {
  std::vector<Target> targets = backend_.find_asars();
  // Both branches set the colour as well as the text, since the label may still show the other
  // state from an earlier lookup.
  if (targets.empty())
    configure(widget::TARGETS, {"-text", "Discord が見つかりません (実行時に app.asar を選択してください)",
                                "-foreground", C_WARN});
  else
    configure(widget::TARGETS, {"-text", target_lines(targets), "-foreground", C_MUTED});
}

void MainWindow::set_status(const std::string& text, const char* colour) {
  configure(widget::STATUS, {"-text", text, "-foreground", colour});
}

void MainWindow::set_busy(bool busy) {
  // The flag backs up the disabled look: start() checks it even when it is called by some way
  // other than a click.
  busy_ = busy;
  for (const char* button : {widget::APPLY, widget::RESTORE})
    call(interp_, {button, "state", busy ? "disabled" : "!disabled"});
}

void MainWindow::show_error(const std::string& message) {
  call(interp_, {"tk_messageBox", "-icon", "error", "-type", "ok", "-title", TITLE_TEXT,
                 "-message", message});
}

void MainWindow::start(Action action) {
  if (busy_) return;
  refresh_targets();
  Request request{action, backend_.find_asars(), std::nullopt, std::nullopt};
  if (request.targets.empty()) {
    std::string chosen = call(
        interp_, {"tk_getOpenFile", "-title", "app.asar を選択", "-filetypes",
                  Obj::list({Obj::list({"asar", "app.asar"}), Obj::list({"all", "*.*"})})});
    if (chosen.empty()) return set_status("対象が見つかりません", C_WARN);
    request.targets.push_back(manual_target(chosen));
  }
  if (action == Action::apply) {
    request.bold = backend_.find_font_bold();
    request.font = backend_.find_font();
    if (!request.font) {
      set_status("失敗", C_ERR);
      return show_error(std::string(FONT_FILE) + " を exe と同じフォルダに置いてください。");
    }
  }
  set_busy(true);
  set_status("処理中...", C_MUTED);
  request.stop = stop_;
  start_worker(backend_, std::move(request), q_);
}

void MainWindow::poll() {
  // A call that fails below must not end the polling, or the window stays busy for good.
  struct Rearm {
    Tcl_Interp* interp;
    ~Rearm() {
      try {
        call(interp, {"after", POLL_MS, POLL_COMMAND});
      } catch (const std::exception&) {
        // Tk is going away; nothing is left to poll for.
      }
    }
  } rearm{interp_};
  while (std::optional<WorkerMessage> m = q_->try_pop()) {
    set_busy(false);
    if (m->kind == WorkerMessage::Kind::done) {
      const char* head = m->action == Action::apply ? "パッチ適用成功: " : "元に戻しました: ";
      set_status(head + m->labels, C_OK);
    } else if (m->kind == WorkerMessage::Kind::interrupted) {
      interrupted_ = true;
    } else {
      set_status("失敗", C_ERR);
      show_error(m->text);
    }
  }
  // An interrupt waited for the worker's safe point; the window ends now.
  if (stop_.requested() && !busy_) call(interp_, {"destroy", widget::ROOT});
}

void MainWindow::icon() {
  try {
    // The path can be dereferenced because arm_timers() schedules this command only when an icon
    // file was found.
    images_.set_window_icon(interp_, widget::ROOT, *icon_path_, icons_);
  } catch (...) {
    // The toolkit's default icon stays.
  }
}

}  // namespace qm
