// The real program under Xvfb, as a user meets it: a Discord install in a fake home,
// the fonts in the working directory, the buttons clicked with xdotool. The status line
// is read through Tk's own "send" from an interpreter of the test.
#include <signal.h>

#include <sstream>

#include "asar/asar.h"
#include "engine/constants.h"
#include "window/palette.h"
#include "engine/generated.h"
#include "support/files.h"
#include "support/scratch.h"
#include "tk_fixture.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const fs::path PROGRAM = QM_TEST_PROGRAM;
const std::string ENTRY = "require('./bootstrap');\n";

class EndToEnd : public test::TkTest {
 protected:
  void SetUp() override {
    server = &test::screen_at(96);
    load_on(*server);
    pack_client();
    write_file(work / FONT_FILE, "wOFF regular face");
    write_file(work / FONT_BOLD_FILE, "wOFF bold face");
    fs::create_directories(tmp);
  }

  void TearDown() override {
    EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator()) << "the program left files in TMPDIR";
  }

  // A small client whose entry lies in a subfolder, as the real one; `bulk` bytes of
  // payload make its rewrite take a while.
  void pack_client(size_t bulk = 0) {
    fs::path tree = root / "client";
    if (bulk > 0) write_file(tree / "bulk.bin", std::string(bulk, 'x'));
    write_file(tree / "package.json", R"({"name":"discord","main":"app_bootstrap/index.js"})");
    write_file(tree / "app_bootstrap/index.js", ENTRY);
    write_file(tree / "app_bootstrap/bootstrap.js", "module.exports = 1;\n");
    fs::create_directories(archive.parent_path());
    asar::create_archive(tree, archive);
    original = read_file(archive);
  }

  test::Child start_program(const std::map<std::string, std::string>& extra_env = {}) {
    test::Launch options;
    options.args = {PROGRAM.string()};
    options.env = {{"HOME", home.string()}, {"DISPLAY", server->display()}, {"TMPDIR", tmp.string()},
                   {"TCL_LIBRARY", "/nonexistent"}, {"TK_LIBRARY", "/nonexistent"}};
    options.env.insert(extra_env.begin(), extra_env.end());
    options.cwd = work;
    return test::Child(options);
  }

  // Clicks apply once the window is up and waits until the worker is at work.
  void start_applying() {
    ASSERT_TRUE(wait_for("winfo ismapped .", "1")) << "the window did not come up";
    click(".body.apply");
    ASSERT_TRUE(wait_for(".body.status cget -text", "処理中...", 5000)) << status();
  }

  // A script run inside the program; empty when it is not (yet) reachable.
  std::string in_program(const std::string& script) {
    Obj cmd = Obj::list({"send", "quellmarigold", script});
    if (Tcl_EvalObjEx(tk(), cmd.get(), TCL_EVAL_GLOBAL) != TCL_OK) return "";
    return Tcl_GetStringResult(tk());
  }
  bool wait_for(const std::string& script, const std::string& value, int ms = 30000) {
    return pump_until([&] { return in_program(script) == value; }, ms);
  }
  std::string status() { return in_program(".body.status cget -text"); }

  // Moves the pointer to the middle of `widget` and clicks. The position is taken
  // relative to the widget's own X window, as the server has it: right after the window
  // is mapped, Tk's idea of where its toplevel lies may still be catching up.
  void click(const char* widget) {
    std::string w = widget;
    std::istringstream place(in_program("list [winfo id " + w + "] [winfo width " + w +
                                        "] [winfo height " + w + "]"));
    std::string id;
    int width, height;
    ASSERT_TRUE(place >> id >> width >> height) << widget;
    ASSERT_EQ(test::run(server->client({"xdotool", "mousemove", "--sync", "--window", id,
                                        std::to_string(width / 2), std::to_string(height / 2), "click", "1"}))
                  .status,
              0);
  }

  // The program's window as a PNG (for the README).
  void screenshot(const std::string& path) {
    in_program("update");
    EXPECT_EQ(test::run(server->client({"import", "-window", in_program("wm frame ."), path})).status, 0);
  }

  fs::path extracted(const std::string& name) {
    fs::path dir = root / name;
    asar::extract_archive(archive, dir);
    return dir;
  }

  const test::Xvfb* server = nullptr;
  test::Scratch scratch;
  fs::path root = scratch.root;
  fs::path home = root / "home";
  fs::path work = root / "work";
  fs::path tmp = root / "tmp";
  fs::path archive = home / "Applications/Discord.app/Contents/Resources/app.asar";
  std::string original;
};

TEST_F(EndToEnd, ApplyThenRestoreFromTheWindow) {
  test::Child program = start_program();
  ASSERT_TRUE(wait_for("winfo ismapped .", "1")) << "the window did not come up";
  EXPECT_EQ(in_program(".body.targets cget -text"), "Discord: " + archive.string());
  // Pointed at the copies beside the program, whatever the environment held.
  fs::path dir = fs::canonical(PROGRAM).parent_path();
  EXPECT_EQ(in_program("set env(TCL_LIBRARY)"), (dir / "tcl-files").string());
  EXPECT_EQ(in_program("set env(TK_LIBRARY)"), (dir / "tk-files").string());
  EXPECT_EQ(in_program("winfo exists .hd.banner"), "1") << "banner.png lies beside the program";

  click(".body.apply");
  ASSERT_TRUE(wait_for(".body.status cget -text", "パッチ適用成功: Discord")) << status();
  EXPECT_EQ(in_program(".body.status cget -foreground"), C_OK);
  if (const char* path = std::getenv("QM_WINDOW_SCREENSHOT")) screenshot(path);
  fs::path patched = extracted("patched");
  std::string entry = read_file(patched / "app_bootstrap/index.js");
  EXPECT_EQ(entry.substr(0, MARKER.size()), MARKER);
  EXPECT_EQ(entry.substr(entry.size() - ENTRY.size()), ENTRY);
  EXPECT_TRUE(fs::is_regular_file(patched / RUNTIME_IN_ASAR));
  EXPECT_EQ(read_file(patched / FONT_IN_ASAR), "wOFF regular face");
  EXPECT_EQ(read_file(patched / FONT_BOLD_IN_ASAR), "wOFF bold face");
  EXPECT_EQ(read_file(archive.string() + ".bak"), original);

  click(".body.restore");
  ASSERT_TRUE(wait_for(".body.status cget -text", "元に戻しました: Discord")) << status();
  fs::path restored = extracted("restored");
  EXPECT_EQ(read_file(restored / "app_bootstrap/index.js"), ENTRY);
  EXPECT_FALSE(fs::exists(restored / RUNTIME_IN_ASAR));
  EXPECT_FALSE(fs::exists(restored / FONT_IN_ASAR));
  EXPECT_FALSE(fs::exists(restored / FONT_BOLD_IN_ASAR));

  in_program("after idle {destroy .}");
  EXPECT_EQ(program.wait(10000), 0) << "closing the window ends the program with status 0";
}

// Closing the window ends the program at once, a rewrite still running; the archive is
// whole afterwards, the old one or the new one, and the next rewrite removes what the
// cut-off one left.
TEST_F(EndToEnd, ClosingWhileBusyEndsAtOnceAndLeavesTheArchiveWhole) {
  pack_client(std::size_t{256} << 20);
  test::Child program = start_program();
  ASSERT_NO_FATAL_FAILURE(start_applying());
  auto closed = std::chrono::steady_clock::now();
  in_program("after idle {destroy .}");
  ASSERT_EQ(program.wait(20000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(3000))
      << "the program waited for the rewrite";
  std::string now = read_file(archive);
  if (now != original) {
    fs::path dir = extracted("after");
    EXPECT_EQ(read_file(dir / "bulk.bin").size(), std::size_t{256} << 20);
  }
  test::Launch next;
  next.args = {PROGRAM.string(), "restore"};
  next.env = {{"HOME", home.string()}, {"TMPDIR", tmp.string()}};
  next.cwd = work;
  EXPECT_EQ(test::run(next).status, 0);
  EXPECT_FALSE(fs::exists(archive.string() + ".new"));
}

// An interrupt while the window's worker rewrites stops the rewrite, which removes its
// files, and ends the program with status 1; the archive is whole. (Which of the caught
// signals it is makes no difference; the command line's tests try each.)
TEST_F(EndToEnd, InterruptWhileBusyCleansUpAndEndsWithStatusOne) {
  pack_client(std::size_t{96} << 20);
  test::Child program = start_program();
  ASSERT_NO_FATAL_FAILURE(start_applying());
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(20000), 1);
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator()) << "the work folder stayed";
  EXPECT_FALSE(fs::exists(archive.string() + ".new"));
  if (read_file(archive) != original) {
    EXPECT_EQ(read_file(extracted("after") / "bulk.bin").size(), std::size_t{96} << 20);
  }
}

// An interrupt that reaches the worker's rewrite at an exact moment (the program stops
// itself there, tests/support/stop_probe.c): up to the rename it abandons the rewrite and
// the program ends with status 1; from the rename on the rewrite is done, the window shows
// it and closes as on closing, with status 0.
TEST_F(EndToEnd, InterruptAroundTheWorkersRenameStopsOnlyWorkNotDone) {
#ifndef QM_STOP_PROBE
  GTEST_SKIP() << "the stop probe is not built here (sanitizer build)";
#else
  const struct {
    const char* moment;
    int signal;
    bool done;
  } cases[] = {
      {"after fsync app.asar.new", SIGTERM, false},
      {"before rename app.asar.new", SIGINT, true},
  };
  for (const auto& c : cases) {
    for (const char* button : {".body.apply", ".body.restore"}) {
      SCOPED_TRACE(std::string(button) + " " + c.moment);
      const bool apply = std::string(button) == ".body.apply";
      if (!apply) {
        test::Launch patch;
        patch.args = {PROGRAM.string(), "apply"};
        patch.env = {{"HOME", home.string()}, {"TMPDIR", tmp.string()}};
        patch.cwd = work;
        ASSERT_EQ(test::run(patch).status, 0);
      }
      const std::string before = read_file(archive);
      // The worker raises the signal itself at the moment: sent to the process, it could reach
      // the window's thread only after the worker had gone on.
      test::Child program = start_program(
          {{"LD_PRELOAD", QM_STOP_PROBE}, {"QM_STOP_AT", c.moment}, {"QM_STOP_RAISE", std::to_string(c.signal)}});
      ASSERT_TRUE(wait_for("winfo ismapped .", "1")) << "the window did not come up";
      click(button);
      // Stopped, the program answers no "send": nothing is asked of it until it goes on.
      ASSERT_TRUE(program.wait_stopped(30000));
      ::kill(program.pid(), SIGCONT);
      EXPECT_EQ(program.wait(20000), c.done ? 0 : 1);
      const std::string entry = read_file(extracted(std::string("after") + (apply ? "-apply" : "-restore")) /
                                          "app_bootstrap/index.js");
      EXPECT_EQ(entry.starts_with(MARKER), c.done == apply) << entry;
      if (!c.done) {
        EXPECT_EQ(read_file(archive), before);
      }
      EXPECT_FALSE(fs::exists(archive.string() + ".new"));
      EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator()) << "the work folder stayed";
      fs::remove_all(root / (std::string("after") + (apply ? "-apply" : "-restore")));
      write_file(archive, original);
      fs::remove(archive.string() + ".bak");
    }
  }
#endif
}

TEST_F(EndToEnd, WithoutADisplayTheProgramFailsWithStatusOne) {
  test::Launch options;
  options.args = {PROGRAM.string()};
  options.env = {{"HOME", home.string()}, {"DISPLAY", ":987654"}, {"TMPDIR", tmp.string()}};
  options.cwd = work;
  options.quiet = true;
  EXPECT_EQ(test::run(options).status, 1);
  EXPECT_EQ(read_file(archive), original);
}

}  // namespace
}  // namespace qm
