// The window built by our own code in a real toolkit, driven through its interpreter
// with the file dialog and the message box replaced by recording stand-ins.
#include <cmath>

#include "engine/constants.h"
#include "window/palette.h"
#include "engine/patch_error.h"
#include "fake_backend.h"
#include "support/scratch.h"
#include "tk_fixture.h"
#include "window/main_window.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::FakeBackend;

using test::FIXTURES;
using test::PLUGIN;
const fs::path BANNER = QM_TEST_ASSETS "/banner.png";
const fs::path ICON = QM_TEST_ASSETS "/icon.png";
// Expected texts are spelt out here and compared whole, so a change of wording in the window fails
// the tests that use them.
const std::string FONT_MISSING = "Torunaveli_Quorvel_pure.woff を exe と同じフォルダに置いてください。";
const std::string NOT_FOUND = "Discord が見つかりません (実行時に app.asar を選択してください)";

// A test fills `backend` first, since the window reads targets, banner and icon while it is built,
// then calls build(), presses a button and waits with finish(). The worker runs on its own thread,
// but its result reaches the widgets through a Tcl timer, so nothing changes on screen unless the
// test handles events.
class WindowTest : public test::TkTest {
 protected:
  void build(int dpi = 96) {
    load(dpi);
    make_window();
  }
  void build_on(const test::Xvfb& server) {
    load_on(server);
    make_window();
  }
  void make_window() {
    tcl(R"(
      set ::dialogs {}
      set ::open_answer {}
      proc tk_getOpenFile {args} { lappend ::dialogs [list tk_getOpenFile {*}$args]; return $::open_answer }
      proc tk_messageBox {args} { lappend ::dialogs [list tk_messageBox {*}$args]; return ok }
    )");
    window_ = std::make_unique<MainWindow>(tk(), backend, images, stop);
  }
  // The window goes first because it works in the interpreter that the base class then destroys. A
  // second call finds both pointers empty and does nothing, which lets a test tear down and build
  // again in a loop.
  void TearDown() override {
    window_.reset();
    TkTest::TearDown();
  }
  MainWindow& window() { return *window_; }

  std::string opt(const char* widget, const char* option) {
    return call(tk(), {widget, "cget", option});
  }
  std::pair<std::string, std::string> status() {
    return {opt(widget::STATUS, "-text"), opt(widget::STATUS, "-foreground")};
  }
  // The recorded dialogs, one Tcl list each.
  std::vector<std::string> dialogs() {
    // Tcl takes the list apart, one index at a time, so entries holding blanks, braces or line
    // breaks come back as they were logged.
    std::vector<std::string> out;
    int n = tcl_int("llength $::dialogs");
    for (int i = 0; i < n; ++i) out.push_back(tcl("lindex $::dialogs " + std::to_string(i)));
    return out;
  }
  // Built as a Tcl list, so its quoting matches that of the logged call and the two can be
  // compared as plain strings.
  std::string error_box(const std::string& message) {
    return Tcl_GetString(Obj::list({"tk_messageBox", "-icon", "error", "-type", "ok", "-title",
                                    "Quellmarigold", "-message", message}).get());
  }
  // A disabled ttk button ignores "invoke", as it ignores a click.
  void press(const char* button) { call(tk(), {button, "invoke"}); }
  // Handles events until the poll timer has taken the worker's message and cleared the busy flag.
  // False when that takes longer than pump_until's default of 5000 ms; true at once when no worker
  // was started.
  bool finish() {
    return pump_until([this] { return !window().busy(); });
  }
  bool disabled(const char* button) { return call(tk(), {button, "instate", "disabled"}) == "1"; }
  void answer_dialog(const std::string& path) { call(tk(), {"set", "::open_answer", path}); }
  // The ids of the pending "after" entries that run exactly `script`. "after info" with an id
  // answers the script and its kind, timer or idle, hence the index 0. No event is handled in
  // between, so the list keeps its length during the loop.
  std::vector<std::string> timers(const std::string& script) {
    std::vector<std::string> ids;
    for (int i = 0, n = tcl_int("llength [after info]"); i < n; ++i) {
      std::string id = tcl("lindex [after info] " + std::to_string(i));
      if (tcl("lindex [after info " + id + "] 0") == script) ids.push_back(id);
    }
    return ids;
  }
  // Cancels the window's poll timer too: from here on a test runs the poll command by hand and
  // decides when messages are taken.
  void stop_timers() { tcl("foreach id [after info] { after cancel $id }"); }

  FakeBackend backend;
  Images images{PLUGIN};
  // A test that wants to request a stop assigns this before build(), which passes it to the
  // window.
  Stop stop;  // handed to the workers

 private:
  std::unique_ptr<MainWindow> window_;
};

// The sizes expected at one density. They are the 96 dpi sizes times dpi / 96, cut down to whole
// pixels.
struct Density {
  int dpi;
  int width, min_height, pad, wrap, header, padx, pady, apply_gap, gap;
  int x, y;  // where the window lands on this test's screen
};

// gtest finds this by its name and prints it for a failing parameter; without it the struct would
// show as raw bytes.
void PrintTo(const Density& d, std::ostream* os) { *os << d.dpi << " dpi"; }

class WindowSizes : public WindowTest, public testing::WithParamInterface<Density> {};

TEST_P(WindowSizes, FollowTheScreenDensity) {
  const Density& d = GetParam();
  build(d.dpi);
  // Before it is mapped the window has no real size or place to read; the update then handles the
  // events still waiting.
  pump_until([this] { return tcl("winfo ismapped .") == "1"; });
  tcl("update");
  EXPECT_EQ(tcl_int("winfo width ."), d.width);
  // With no targets the content is short, so the window has its least height.
  EXPECT_EQ(tcl_int("winfo height ."), d.min_height);
  EXPECT_EQ(tcl_int("winfo x ."), d.x);
  EXPECT_EQ(tcl_int("winfo y ."), d.y);
  EXPECT_EQ(tcl("wm resizable ."), "0 0");
  EXPECT_EQ(opt(widget::HEADER, "-height"), std::to_string(d.header));
  EXPECT_EQ(opt(widget::HEADER, "-width"), std::to_string(d.width));
  EXPECT_EQ(tcl_int("winfo height .hd"), d.header);
  EXPECT_EQ(opt(widget::BODY, "-padx"), std::to_string(d.pad));
  EXPECT_EQ(opt(widget::BODY, "-pady"), std::to_string(d.pad));
  EXPECT_EQ(opt(widget::TARGETS, "-wraplength"), std::to_string(d.wrap));
  EXPECT_EQ(opt(widget::STATUS, "-wraplength"), std::to_string(d.wrap));
  std::string padding = std::to_string(d.padx) + " " + std::to_string(d.pady);
  EXPECT_EQ(tcl("ttk::style configure Accent.TButton -padding"), padding);
  EXPECT_EQ(tcl("ttk::style configure Sub.TButton -padding"), padding);
  EXPECT_EQ(tcl("dict get [pack info .body.apply] -pady"), std::to_string(d.apply_gap) + " 0");
  EXPECT_EQ(tcl("dict get [pack info .body.restore] -pady"), std::to_string(d.gap) + " 0");
  // This gap is the same at each density, so it has no field in the table.
  EXPECT_EQ(tcl("dict get [pack info .body.status] -pady"), "14 0");
  // Font sizes do not follow the density.
  EXPECT_EQ(opt(widget::STATUS, "-font"), "{Hiragino Sans} 9");
  EXPECT_EQ(opt(widget::TARGETS, "-font"), "{Hiragino Sans} 9");
  EXPECT_EQ(opt(widget::TITLE, "-font"), "{Hiragino Sans} 16 bold");
  EXPECT_EQ(tcl("ttk::style configure Accent.TButton -font"), "{Hiragino Sans} 10 bold");
}

// At 72 dpi the factor is 0.75: the header is 70 * 0.75 = 52.5, cut to 52, and the button padding
// 10 and 9 becomes 7 and 6. The place is half the free width and a third of the free height: at 96
// dpi (1920 - 300) / 2 = 810 and (1080 - 400) / 3 = 226.67, cut to 226; at 192 dpi 660 and 93.
INSTANTIATE_TEST_SUITE_P(Densities, WindowSizes,
                         testing::Values(
                             // Screens: 1440 x 1080 at 72 dpi, 1920 x 1080 at 96 and 192.
                             Density{72, 225, 300, 15, 195, 52, 7, 6, 13, 7, 607, 260},
                             Density{96, 300, 400, 20, 260, 70, 10, 9, 18, 10, 810, 226},
                             Density{192, 600, 800, 40, 520, 140, 20, 18, 36, 20, 660, 93}));

// Forty wrapped entries ask for more than the least height of 400, and the window takes the height
// asked for. Its width stays 300, and its top moves up to keep a third of the free height above
// it. With a requested height above 1080 the offset would turn negative, which is why the test
// rounds with floor and not with a bare cast.
TEST_F(WindowTest, LongTargetListMakesTheWindowTaller) {
  for (int i = 0; i < 40; ++i)
    backend.targets.push_back({"Discord", "/Applications/Discord.app/Contents/Resources/app.asar"});
  build();
  pump_until([this] { return tcl("winfo ismapped .") == "1"; });
  tcl("update");
  int req = tcl_int("winfo reqheight .");
  EXPECT_GT(req, 400);
  EXPECT_EQ(tcl_int("winfo height ."), req);
  EXPECT_EQ(tcl_int("winfo width ."), 300);
  EXPECT_EQ(tcl_int("winfo y ."), static_cast<int>(std::floor((1080.0 - req) / 3)));
}

// Shows that the place is rounded down, not toward zero. On this screen of 199 x 300 a window of
// 300 x 400 gives (199 - 300) / 2 = -50.5, so -51 where a cast alone would give -50, and (300 -
// 400) / 3 = -33.3, so -34.
TEST_F(WindowTest, ScreenNarrowerThanTheWindowGivesANegativeOffset) {
  build_on(test::screen(96, 199, 300));
  ASSERT_TRUE(pump_until([this] { return tcl("winfo ismapped .") == "1"; }));
  tcl("update");
  int width = tcl_int("winfo width .");
  int height = tcl_int("winfo height .");
  int x = static_cast<int>(std::floor((199.0 - width) / 2));
  int y = static_cast<int>(std::floor((300.0 - height) / 3));
  ASSERT_LT(x, 0);
  ASSERT_LT(y, 0);
  EXPECT_EQ(tcl_int("winfo x ."), x);
  EXPECT_EQ(tcl_int("winfo y ."), y);
  // The sign of the offset follows the "+": "+-51" means 51 pixels beyond the left edge, while
  // "-51" would be measured from the right edge.
  EXPECT_EQ(tcl("wm geometry ."), std::to_string(width) + "x" + std::to_string(height) + "+" +
                                     std::to_string(x) + "+" + std::to_string(y));
}

TEST_F(WindowTest, PaletteAndButtonStyles) {
  build();
  EXPECT_EQ(tcl("ttk::style theme use"), "clam");
  // The colours on screen, idle, hovered and disabled, are the rendered test's; what it
  // cannot see is read back here.
  EXPECT_EQ(opt(widget::ROOT, "-background"), C_BG);
  EXPECT_EQ(opt(widget::TITLE, "-background"), C_ACCENT);
  EXPECT_EQ(opt(widget::TITLE, "-foreground"), "#ffffff");
  struct Row {
    const char *style, *base, *hover;
  };
  for (Row r : {Row{"Accent.TButton", C_ACCENT, C_ACCENT_H}, Row{"Sub.TButton", C_SUB, C_SUB_H}}) {
    std::string s = r.style;
    // The focus colour equals the button's own colour, so a focused button shows no ring.
    EXPECT_EQ(tcl("ttk::style configure " + s + " -focuscolor"), r.base);
    EXPECT_EQ(tcl("ttk::style configure " + s + " -foreground"), "#ffffff");
    EXPECT_EQ(tcl("ttk::style configure " + s + " -relief"), "flat");
    EXPECT_EQ(tcl("ttk::style configure " + s + " -borderwidth"), "0");
    EXPECT_EQ(tcl("ttk::style configure " + s + " -focusthickness"), "0");
    // Lookup with a state goes through the style's map, so this is the colour while the mouse
    // button is down: the same as when hovered.
    EXPECT_EQ(tcl("ttk::style lookup " + s + " -background pressed"), r.hover);
    // The map holds a single pair; in other states the configured white applies.
    EXPECT_EQ(tcl("ttk::style map " + s + " -foreground"), std::string("disabled ") + C_MUTED);
  }
  EXPECT_EQ(opt(widget::APPLY, "-style"), "Accent.TButton");
  EXPECT_EQ(opt(widget::RESTORE, "-style"), "Sub.TButton");
  EXPECT_EQ(opt(widget::APPLY, "-text"), "パッチを適用");
  EXPECT_EQ(opt(widget::RESTORE, "-text"), "元に戻す");
  EXPECT_EQ(opt(widget::APPLY, "-cursor"), "hand2");
  EXPECT_EQ(tcl("wm title ."), "Quellmarigold");
  // The slaves are listed in packing order, which is their order from top to bottom.
  EXPECT_EQ(tcl("pack slaves .body"), ".body.targets .body.apply .body.restore .body.status");
}

// What the server shows: the window is grabbed with ImageMagick's import and read back.
class RenderedWindow : public WindowTest {
 protected:
  // "#rrggbb" of the pixel at (x, y) of `w`, measured from the widget's top-left corner.
  std::string colour_at(const char* w, int x, int y) {
    // Drawing waits for idle time in Tk; without this the grab could show the state before the
    // last change.
    tcl("update");
    fs::path shot = scratch.root / "shot.png";
    // An outside client takes the picture, so the colour is what the X server shows and not what
    // Tk believes it drew.
    EXPECT_EQ(test::run(test::screen_at(96).client({"import", "-window", call(tk(), {"winfo", "id", w}), shot.string()}))
                  .status,
              0);
    std::string img = call(tk(), {"image", "create", "photo", "-file", shot.string()});
    // A photo answers a pixel as three decimal numbers such as "30 31 34", turned below into
    // "#1e1f22". Eight bytes hold the seven characters and the closing zero.
    std::string rgb = call(tk(), {img, "get", x, y});
    call(tk(), {"image", "delete", img});
    int r, g, b;
    std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
  }
  // Moves the real pointer to (3, 3) of the widget and gives Tk up to 2 seconds to mark it active.
  // Running out of time is not reported here: the colour check that follows fails instead.
  void hover(const char* w) {
    ASSERT_EQ(test::run(test::screen_at(96).client(
                            {"xdotool", "mousemove", "--sync", "--window", call(tk(), {"winfo", "id", w}), "3", "3"}))
                  .status,
              0);
    pump_until([&] { return call(tk(), {w, "instate", "active"}) == "1"; }, 2000);
  }
  test::Scratch scratch;
};

TEST_F(RenderedWindow, ButtonsShowTheirColoursIdleHoveredAndDisabled) {
  build();
  // A window that is not viewable can be neither grabbed nor hovered.
  ASSERT_TRUE(pump_until([this] { return tcl("winfo viewable .body.restore") == "1"; }));
  EXPECT_EQ(colour_at(widget::HEADER, 2, 2), C_ACCENT);
  EXPECT_EQ(colour_at(widget::BODY, 2, 2), C_BG);
  EXPECT_EQ(colour_at(widget::TARGETS, 0, 0), C_BG);
  EXPECT_EQ(colour_at(widget::STATUS, 0, 0), C_BG);
  // The padding at 96 dpi is 10 by 9 pixels, so (3, 3) lies on plain background and not on a
  // letter.
  EXPECT_EQ(colour_at(widget::APPLY, 3, 3), C_ACCENT);
  EXPECT_EQ(colour_at(widget::RESTORE, 3, 3), C_SUB);
  hover(widget::RESTORE);
  EXPECT_EQ(colour_at(widget::RESTORE, 3, 3), C_SUB_H);
  // Moving on to this button also takes the pointer off the other one.
  hover(widget::APPLY);
  EXPECT_EQ(colour_at(widget::APPLY, 3, 3), C_ACCENT_H);
  // The pointer still rests on the apply button, so this also shows that the disabled colour wins
  // over the hovered one.
  window().set_busy(true);
  EXPECT_EQ(colour_at(widget::APPLY, 3, 3), C_PANEL2);
  EXPECT_EQ(colour_at(widget::RESTORE, 3, 3), C_PANEL2);
  window().set_busy(false);
}

// A banner that cannot be decoded is treated like a missing one: the title takes its place and the
// header is 70 high instead of 80. The expected height also tells the checks below which of the
// two to look for.
TEST_F(WindowTest, HeaderShowsTheBannerOrTheTitle) {
  struct Row {
    const char* name;
    std::optional<fs::path> banner;
    int height;  // of the header strip at 96 dpi
  };
  for (const Row& r : {Row{"banner", BANNER, 80}, Row{"no file", std::nullopt, 70},
                       Row{"undecodable", FIXTURES / "broken.png", 70}}) {
    backend.banner = r.banner;
    build();
    EXPECT_EQ(tcl("winfo exists .hd.banner"), r.height == 80 ? "1" : "0") << r.name;
    EXPECT_EQ(tcl("winfo exists .hd.title"), r.height == 80 ? "0" : "1") << r.name;
    EXPECT_EQ(opt(widget::HEADER, "-height"), std::to_string(r.height)) << r.name;
    EXPECT_EQ(opt(widget::HEADER, "-width"), "300") << r.name;
    // With propagation off the header keeps the size it was given, whatever its child asks for.
    EXPECT_EQ(tcl("pack propagate .hd"), "0") << r.name;
    if (r.height == 80) {
      EXPECT_EQ(opt(widget::BANNER, "-image"), window().banner());
      EXPECT_EQ(image_size(window().banner()), std::make_pair(300, 80));
    } else {
      EXPECT_EQ(opt(widget::TITLE, "-text"), "Quellmarigold") << r.name;
    }
    // Each row needs a fresh interpreter, since the widgets of the last row hold the same names.
    // After the last row gtest calls this once more.
    TearDown();
  }
}

TEST_F(WindowTest, TargetListAndFirstStatus) {
  backend.targets = {{"Discord", "/Applications/Discord.app/Contents/Resources/app.asar"},
                     {"Discord Canary", "/h/Applications/Discord Canary.app/Contents/Resources/app.asar"}};
  build();
  EXPECT_EQ(opt(widget::TARGETS, "-text"),
            "Discord: /Applications/Discord.app/Contents/Resources/app.asar\n"
            "Discord Canary: /h/Applications/Discord Canary.app/Contents/Resources/app.asar");
  EXPECT_EQ(opt(widget::TARGETS, "-foreground"), C_MUTED);
  EXPECT_EQ(status(), std::make_pair(std::string("Discord を完全終了してから実行してください"),
                                     std::string(C_MUTED)));
  // An empty list changes both text and colour. The window does not watch the backend, so the test
  // asks for the refresh.
  backend.targets.clear();
  window().refresh_targets();
  EXPECT_EQ(opt(widget::TARGETS, "-text"), NOT_FOUND);
  EXPECT_EQ(opt(widget::TARGETS, "-foreground"), C_WARN);
}

// One request from the press to its end. `dialog_answer` has three cases: no value means that the
// dialog must stay closed, "" that it is opened and cancelled, and a path that the user chose that
// file. Without a `box` no error box may appear.
struct Outcome {
  const char* name;
  const char* button;
  std::vector<Target> targets;
  bool font, bold;
  std::optional<std::string> dialog_answer;  // no value: the dialog must not open
  std::function<void()> failure;             // thrown for every target
  std::string status;
  const char* colour;
  std::optional<std::string> box;
  std::vector<std::string> calls;  // after the build's own lookups
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class Requests : public WindowTest, public testing::WithParamInterface<Outcome> {};

// Runs one row of the table. The dialogs and the backend's log are compared as whole lists, so an
// extra call or a changed order fails as much as a missing one.
TEST_P(Requests, EndWithTheirStatusAndBox) {
  const Outcome& o = GetParam();
  backend.targets = o.targets;
  if (o.font) backend.font = "/assets/regular.woff";
  if (o.bold) backend.bold = "/assets/bold.woff";
  if (o.failure)
    for (const Target& t : o.targets) backend.failures[t.path] = o.failure;
  // A file chosen in the dialog is not among the targets, so its failure is entered separately.
  if (o.dialog_answer && o.failure) backend.failures["/chosen/app.asar"] = o.failure;
  build();
  if (o.dialog_answer) answer_dialog(*o.dialog_answer);
  // Drops the lookups made while building, so that the log starts with the press.
  backend.clear_calls();
  press(o.button);
  ASSERT_TRUE(finish());
  EXPECT_EQ(status(), std::make_pair(o.status, std::string(o.colour)));
  std::vector<std::string> expected_dialogs;
  // The file dialog comes before any error box, since its answer decides what the worker is given.
  if (o.dialog_answer)
    expected_dialogs.push_back(
        "tk_getOpenFile -title {app.asar を選択} -filetypes {{asar app.asar} {all *.*}}");
  if (o.box) expected_dialogs.push_back(error_box(*o.box));
  EXPECT_EQ(dialogs(), expected_dialogs);
  EXPECT_EQ(backend.calls(), o.calls);
  // Whatever the outcome, both buttons can be pressed again.
  EXPECT_FALSE(disabled(widget::APPLY));
  EXPECT_FALSE(disabled(widget::RESTORE));
}

const std::vector<Target> ONE{{"Discord", "/A/app.asar"}};
// Two archives under one name: the success status names both, and the separate paths tell in the
// log which of them was reached.
const std::vector<Target> TWICE{{"Discord", "/A/app.asar"}, {"Discord", "/H/app.asar"}};
// What a press on apply looks up before its worker starts: the archives twice, then the bold font,
// then the regular one. A restore stops after the two archive lookups.
const std::vector<std::string> LOOKUPS{"find_asars", "find_asars", "find_font_bold", "find_font"};

// Takes `a` by value, so LOOKUPS stays as it is for the other rows.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Some rows to know: in "patch_error" both targets would fail, yet one "remove" is logged, as the
// first failure ends the work. An unexpected exception is shown with its type and text, a
// PatchError with its text alone. A missing bold font is a note in the success status, a missing
// regular one a failure without an "apply". The row names become part of the test names, so they
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    testing::Values(
        Outcome{"apply", widget::APPLY, ONE, true, true, {}, {}, "パッチ適用成功: Discord", C_OK,
                {}, with(LOOKUPS, {"apply /A/app.asar /assets/regular.woff /assets/bold.woff"})},
        Outcome{"apply_without_bold", widget::APPLY, ONE, true, false, {}, {},
                "パッチ適用成功: Discord (太字フォントなし: 通常体のみ)", C_OK, {},
                with(LOOKUPS, {"apply /A/app.asar /assets/regular.woff -"})},
        Outcome{"restore_looks_up_no_font", widget::RESTORE, TWICE, false, false, {}, {},
                "元に戻しました: Discord, Discord", C_OK, {},
                {"find_asars", "find_asars", "remove /A/app.asar", "remove /H/app.asar"}},
        Outcome{"patch_error", widget::RESTORE, TWICE, false, false, {},
                [] { throw PatchError("権限がありません: /A/app.asar"); }, "失敗", C_ERR,
                "権限がありません: /A/app.asar", {"find_asars", "find_asars", "remove /A/app.asar"}},
        Outcome{"unexpected_failure", widget::APPLY, ONE, true, true, {},
                [] { throw std::runtime_error("disk on fire"); }, "失敗", C_ERR,
                "予期しないエラー:\nstd::runtime_error(\"disk on fire\")",
                with(LOOKUPS, {"apply /A/app.asar /assets/regular.woff /assets/bold.woff"})},
        Outcome{"regular_font_missing", widget::APPLY, ONE, false, true, {}, {}, "失敗", C_ERR,
                FONT_MISSING, LOOKUPS},
        Outcome{"dialog_cancelled", widget::APPLY, {}, true, true, "", {}, "対象が見つかりません",
                C_WARN, {}, {"find_asars", "find_asars"}},
        Outcome{"dialog_choice_is_manual", widget::RESTORE, {}, false, false, "/chosen/app.asar", {},
                "元に戻しました: manual", C_OK, {},
                {"find_asars", "find_asars", "remove /chosen/app.asar"}},
        Outcome{"chosen_file_fails", widget::APPLY, {}, true, false, "/chosen/app.asar",
                [] { throw PatchError("/chosen/app.asar が見つかりません"); }, "失敗", C_ERR,
                "/chosen/app.asar が見つかりません",
                with(LOOKUPS, {"apply /chosen/app.asar /assets/regular.woff -"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PressesWhileBusyChangeNothing) {
  backend.targets = ONE;
  backend.font = "/f.woff";
  build();
  // Parks the worker inside apply_patch, so the busy state lasts until release().
  backend.hold();
  press(widget::APPLY);
  EXPECT_TRUE(window().busy());
  EXPECT_TRUE(disabled(widget::APPLY));
  EXPECT_TRUE(disabled(widget::RESTORE));
  EXPECT_EQ(status(), std::make_pair(std::string("処理中..."), std::string(C_MUTED)));
  pump_for(300);  // polls run meanwhile and find nothing
  backend.targets.clear();  // a lookup now would open the dialog
  // The 300 ms above gave the worker time to log its own "apply"; logged after this line, it would
  // look like a second request.
  backend.clear_calls();
  press(widget::APPLY);
  press(widget::RESTORE);
  tcl("qm_start restore; qm_start apply");  // past the disabled buttons: the flag alone
  EXPECT_EQ(backend.calls(), std::vector<std::string>{}) << "no lookup, no second worker";
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(status().first, "処理中...");
  // The first request ends as if nothing had happened in between; its status tells of the missing
  // bold font, which this test left out.
  backend.release();
  ASSERT_TRUE(finish());
  EXPECT_EQ(status().first, "パッチ適用成功: Discord (太字フォントなし: 通常体のみ)");
  EXPECT_FALSE(disabled(widget::APPLY));
}

// Only the two action words start a request; a misspelt one is refused, not taken for a
// restore.
TEST_F(WindowTest, StartCommandTakesOnlyTheTwoActionWords) {
  backend.targets = ONE;
  build();
  backend.clear_calls();
  // The braces hand each word over as a single argument, so the trailing blank of "apply " and the
  // empty word arrive unchanged.
  for (const char* word : {"Restore", "apply ", "remove", ""}) {
    EXPECT_THROW(tcl(std::string(START_COMMAND) + " {" + word + "}"), TclError) << word;
  }
  EXPECT_EQ(backend.calls(), std::vector<std::string>{}) << "no lookup, no worker";
  EXPECT_FALSE(window().busy());
}

TEST_F(WindowTest, MissingFontStartsNoWorker) {
  backend.targets = ONE;
  backend.bold = "/b.woff";
  build();
  // The bold font alone is not enough. The missing regular one is noticed on the window thread, so
  // the box is already logged when this returns.
  press(widget::APPLY);
  EXPECT_FALSE(window().busy()) << "no worker, not even for a moment";
  EXPECT_FALSE(disabled(widget::APPLY));
  EXPECT_EQ(dialogs(), std::vector<std::string>{error_box(FONT_MISSING)});
  // Leaves time for a worker started by mistake to show up in the log. The search from position 0
  // tests whether the entry begins with "apply".
  pump_for(200);
  for (const std::string& c : backend.calls()) EXPECT_EQ(c.rfind("apply", 0), std::string::npos);
}

// One run of the poll command empties the queue: four messages give two boxes, for the two
// failures in their order, and the status left standing is that of the last message.
TEST_F(WindowTest, EveryWaitingMessageIsHandledInOneTickInOrder) {
  build();
  // With the timer from the build gone, the one counted at the end is the one this poll armed.
  stop_timers();
  window().set_busy(true);
  window().queue().push(WorkerMessage::fail("first"));
  window().queue().push(WorkerMessage::done(Action::restore, "Discord"));
  window().queue().push(WorkerMessage::fail("third"));
  window().queue().push(WorkerMessage::done(Action::apply, "Discord PTB"));
  tcl(POLL_COMMAND);
  EXPECT_EQ(dialogs(), (std::vector<std::string>{error_box("first"), error_box("third")}));
  EXPECT_EQ(status(), std::make_pair(std::string("パッチ適用成功: Discord PTB"), std::string(C_OK)));
  EXPECT_FALSE(window().busy());
  EXPECT_FALSE(window().queue().try_pop());
  EXPECT_EQ(timers(POLL_COMMAND).size(), 1u) << "re-armed once";
}

// A call that fails while a message is handled leaves poll, which is armed again all the
// same: the next message is still shown, and the window does not stay busy for good.
TEST_F(WindowTest, PollThatFailsIsArmedAgain) {
  build();
  stop_timers();
  tcl("proc tk_messageBox {args} { error {no box today} }");
  window().set_busy(true);
  window().queue().push(WorkerMessage::fail("first"));
  // Evaluated directly, because tcl() would turn the expected error into an exception.
  EXPECT_NE(Tcl_EvalEx(tk(), POLL_COMMAND, -1, TCL_EVAL_GLOBAL), TCL_OK) << "the box failed";
  EXPECT_EQ(timers(POLL_COMMAND).size(), 1u) << "re-armed although a call failed";
  // Busy is set again so that finish() has something to wait for. Were the flag already clear, it
  // would return before the second message is handled.
  window().set_busy(true);
  window().queue().push(WorkerMessage::done(Action::restore, "Discord"));
  ASSERT_TRUE(finish());
  EXPECT_EQ(status().first, "元に戻しました: Discord");
}

// An interrupt that waited for the worker closes the window once poll has shown what the
// worker reported; without one the window stays.
TEST_F(WindowTest, StopClosesTheWindowOnceTheWorkerHasReported) {
  backend.targets = ONE;
  StopState state;
  stop = Stop(state);
  build();
  tcl("set ::closed {}; rename destroy real_destroy; proc destroy {args} { lappend ::closed $args }");
  const struct {
    const char* name;
    bool stop;
    bool inside;
    std::string status;
    bool closed, interrupted;
  } cases[] = {
      {"no stop", false, false, "元に戻しました: Discord", false, false},
      {"stop as the archive is replaced", true, false, "元に戻しました: Discord", true, false},
      {"stop before the rename", true, true, "処理中...", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is shared by all cases, so a stop requested in one would carry over to the next.
    state.requested = false;
    backend.failures.clear();
    if (c.stop) {
      // Runs on the worker, inside remove_patch. Returning normally stands for a stop that comes
      // too late: the work counts as done and its success is shown. Throwing Interrupted stands
      // for work given up: the status stays at the busy text and interrupted() is true. The window
      // closes in both cases.
      backend.failures[ONE[0].path] = [&, inside = c.inside] {
        state.requested = true;
        if (inside) throw Interrupted();
      };
    }
    press(widget::RESTORE);
    ASSERT_TRUE(finish());
    EXPECT_EQ(status().first, c.status);
    EXPECT_EQ(tcl("set ::closed"), c.closed ? "." : "");
    EXPECT_EQ(window().interrupted(), c.interrupted);
    tcl("set ::closed {}");
  }
  tcl("rename destroy {}; rename real_destroy destroy");
}

// Paths and messages holding Tcl syntax stay data all the way.
TEST_F(WindowTest, TclSyntaxInPathsAndMessagesStaysText) {
  // Holds a command, a variable, braces, quotes, a backslash and a semicolon. If any step
  // evaluated it as script, "exit 3" would end the test process.
  const std::string odd = "/tmp/a [exit 3] $env(HOME) {b} \"q\" \\x ;puts hi/app.asar";
  backend.targets = {{"Discord", odd}};
  build();
  EXPECT_EQ(opt(widget::TARGETS, "-text"), "Discord: " + odd);
  // The worker calls this later, so it keeps its own copy of the path.
  backend.failures[odd] = [odd] { throw PatchError(odd + " が見つかりません [exit 4]"); };
  press(widget::RESTORE);
  ASSERT_TRUE(finish());
  EXPECT_EQ(dialogs(), std::vector<std::string>{error_box(odd + " が見つかりません [exit 4]")});
  // The same path chosen in the dialog reaches the engine unchanged.
  backend.targets.clear();
  backend.failures.clear();
  backend.clear_calls();
  answer_dialog(odd);
  press(widget::RESTORE);
  ASSERT_TRUE(finish());
  EXPECT_EQ(backend.calls().back(), "remove " + odd);
  EXPECT_EQ(status().first, "元に戻しました: manual");
}

// A failure on the window thread leaves the handler; Tk reports it on standard error
// and the window stays usable.
TEST_F(WindowTest, FailureInAButtonHandlerGoesToStandardErrorAndTheWindowStays) {
  backend.targets = ONE;
  build();
  // Set after the build, which looks up the targets itself and would fail already.
  backend.lookup_failure = [] { throw std::runtime_error("home folder unknown"); };
  testing::internal::CaptureStderr();
  tcl("after idle {.body.restore invoke}");  // as from a click: outside any caller
  // Several events are needed: the idle call that fails, and then the report, which Tcl puts off
  // to a later idle moment.
  pump_for(100);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("std::runtime_error(\"home folder unknown\")"), std::string::npos) << err;
  EXPECT_FALSE(window().busy());
  EXPECT_TRUE(dialogs().empty()) << "reported on standard error, not in a box";
  // An empty function means no failure, so the same button now works.
  backend.lookup_failure = nullptr;
  press(widget::RESTORE);
  ASSERT_TRUE(finish());
  EXPECT_EQ(status().first, "元に戻しました: Discord");
}

// Both timers are armed by the build but cannot fire until events are handled, hence the checks
// before pump_for(). The 250 ms leave room for about three polls at 80 ms each; still just one
// timer is pending afterwards, as each poll arms the next.
TEST_F(WindowTest, TimersPollEveryEightyMsAndSetTheIconOnce) {
  backend.icon = ICON;
  build();
  EXPECT_EQ(timers(POLL_COMMAND).size(), 1u);
  EXPECT_EQ(timers(ICON_COMMAND).size(), 1u);
  EXPECT_TRUE(window().icons().empty()) << "nothing before the timer fires";
  pump_for(250);
  EXPECT_EQ(window().icons().size(), 6u);
  EXPECT_TRUE(timers(ICON_COMMAND).empty()) << "the icon timer fires once";
  EXPECT_EQ(timers(POLL_COMMAND).size(), 1u) << "poll keeps one timer armed";
}

TEST_F(WindowTest, NoIconFileNoIconTimer) {
  build();
  EXPECT_TRUE(timers(ICON_COMMAND).empty());
  pump_for(100);
  EXPECT_TRUE(window().icons().empty());
  // The icon is the first thing the build asks the backend for, so its absence is known before a
  // timer is armed.
  EXPECT_EQ(backend.calls().front(), "find_asset icon.png");
}

// A picture that cannot be decoded leaves the icon list empty and is not tried again: no icon
// timer is left after 150 ms.
TEST_F(WindowTest, BrokenIconKeepsTheDefault) {
  backend.icon = FIXTURES / "broken.png";
  build();
  pump_for(150);
  EXPECT_TRUE(window().icons().empty());
  EXPECT_TRUE(timers(ICON_COMMAND).empty());
}

}  // namespace
}  // namespace qm
