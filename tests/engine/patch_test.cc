// Apply and restore on small archives packed by the archive library, read back the same way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "engine/generated.h"
#include "engine/patch.h"
#include "engine/patch_error.h"
#include "engine/work_dir.h"
#include "patch_fixture.h"
#include "platform/file.h"
#include "support/archives.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Text an entry script begins with once it is patched; the tables below also put it there by hand
// to imitate an older patch.
const std::string M(MARKER);
const std::string ENTRY = "app_bootstrap/index.js";

TEST_F(Patch, ApplyAddsLoaderRuntimeAndFontsAndRestoreTakesThemOut) {
  apply_patch(asar, font, bold);
  auto patched = test::files_of(asar);
  auto expected = original_files;
  expected[ENTRY] = injection_line(ENTRY) + original_files[ENTRY];
  expected["fontpatch.js"] = build_runtime_js(true);
  expected["torunaveli.woff"] = "REGULAR-FACE";
  expected["torunaveli_bold.woff"] = "BOLD-FACE";
  // Comparing whole maps also catches a file that was lost, changed or added beyond the four
  // expected differences.
  EXPECT_EQ(patched, expected);
  EXPECT_EQ(backup(), original);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  remove_patch(asar);
  EXPECT_EQ(test::files_of(asar), original_files);
  // Restore takes the patch out of the archive itself and leaves the copy in place.
  EXPECT_EQ(backup(), original);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A rewrite first removes the work folders of runs that ended, and nothing else.
TEST_F(Patch, RewriteRemovesOnlyWorkFoldersOfEndedRuns) {
  const auto work_dir = [&](const std::string& name, bool with_lock) {
    write_file(tmp / name / "src" / "bulk.bin", "x");
    if (with_lock) write_file(tmp / name / "lock", std::string(WORK_DIR_MARK));
    return tmp / name;
  };
  const auto ended = work_dir("fontpatch_ended", true);
  const auto running = work_dir("fontpatch_running", true);
  const platform::Fd held = platform::open_file(running / "lock", O_RDONLY);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const auto without_lock = work_dir("fontpatch_nolock", false);
  const auto other_name = work_dir("otherprefix_ended", true);
  const auto link_lock = work_dir("fontpatch_linklock", false);
  fs::create_symlink(ended / "lock", link_lock / "lock");
  const auto linked_folder = tmp / "fontpatch_linked";
  fs::create_directory_symlink(other_name, linked_folder);

  remove_patch(asar);
  EXPECT_FALSE(fs::exists(ended));
  for (const auto& kept : {running, without_lock, other_name, link_lock, linked_folder}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(other_name / "src" / "bulk.bin"));
  for (const auto& e : fs::directory_iterator(tmp)) fs::remove_all(e.path());
}

TEST_F(Patch, ApplyTwiceKeepsOneLoaderLineAndTheFirstCopy) {
  apply_patch(asar, font);
  const auto once = read_file(asar);
  apply_patch(asar, font);
  EXPECT_EQ(test::files_of(asar)[ENTRY], injection_line(ENTRY) + original_files[ENTRY]);
  EXPECT_EQ(backup(), original);
  // Guards the checks above: had the first apply done nothing, the copy could not be told from the
  // patched archive.
  EXPECT_NE(once, original);
}

TEST_F(Patch, CopyOfTheFirstUntouchedArchiveIsNeverReplaced) {
  apply_patch(asar, font);
  remove_patch(asar);
  // repack() overwrites original, so the bytes of the first archive are set aside here.
  const auto first = original;
  write_file(client / "common" / "update.js", "// a client update\n");
  repack();
  apply_patch(asar, font);
  EXPECT_EQ(backup(), first);
}

TEST_F(Patch, ApplyWithoutBoldAfterBoldDropsTheBoldFace) {
  apply_patch(asar, font, bold);
  // A bold path that names no file counts as no bold face. The bold file of the earlier apply must
  // go, and the runtime script must be the variant built without it.
  apply_patch(asar, font, s.root / "fonts" / "absent.woff");
  auto files = test::files_of(asar);
  EXPECT_EQ(files.count("torunaveli_bold.woff"), 0u);
  EXPECT_EQ(files["fontpatch.js"], build_runtime_js(false));
  remove_patch(asar);
  EXPECT_EQ(test::files_of(asar), original_files);
}

TEST_F(Patch, EntryScriptEdgeCases) {
  const std::string BOM = "\xEF\xBB\xBF";
  // The loader line as the client reads it, for an entry at the root and three folders down.
  const std::string LOADER = "/*Quellmarigold*/try{require(\"./fontpatch.js\")}catch(e){}\n";
  const std::string DEEP_LOADER = "/*Quellmarigold*/try{require(\"../../fontpatch.js\")}catch(e){}\n";
  const struct {
    const char* name;
    std::optional<std::string> manifest;  // no value: no package.json
    std::string entry_path, entry, after_apply, after_restore;
    bool copied;
  } cases[] = {
      {"marker without line feed", {}, "bundle.js", M, LOADER, "", false},
      {"byte-order mark counts as unmarked", {}, "bundle.js", BOM + "x();", LOADER + BOM + "x();", BOM + "x();", true},
      {"old loader line is replaced", {}, "bundle.js", M + "old()\nx();", LOADER + "x();", "x();", false},
      {"entry deep below the root", R"({"main": "a/b/c.js"})", "a/b/c.js", "x();", DEEP_LOADER + "x();", "x();",
       true},
  };
  for (const auto& c : cases) {
    fs::remove_all(client);
    fs::remove(asar.string() + ".bak");
    if (c.manifest) write_file(client / "package.json", *c.manifest);
    write_file(client / c.entry_path, c.entry);
    repack();
    apply_patch(asar, font);
    EXPECT_EQ(test::files_of(asar)[c.entry_path], c.after_apply) << c.name;
    EXPECT_EQ(has_backup(), c.copied) << c.name;
    remove_patch(asar);
    EXPECT_EQ(test::files_of(asar)[c.entry_path], c.after_restore) << c.name;
  }
}

TEST_F(Patch, RestoreOfAnUnmarkedArchiveWritesNothingAndClearsAnOldNewFile) {
  write_file(asar.string() + ".new", "left by an interrupted run");
  // Equal bytes alone would not show that nothing was written, since a rewrite could produce the
  // same archive; the unchanged time does.
  const auto before = fs::last_write_time(asar);
  remove_patch(asar);
  EXPECT_EQ(read_file(asar), original);
  EXPECT_EQ(fs::last_write_time(asar), before);
  EXPECT_FALSE(has_backup());
  // This also proves that app.asar.new is gone, as leftovers() would list it.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The message of the PatchError that `action` threw, or what else happened.
std::string outcome(const std::function<void()>& action) {
  try {
    action();
    return "success";
  } catch (const PatchError& e) {
    return e.what();
  } catch (const std::exception& e) {
    // Errors of other kinds become one fixed text, so the tests do not depend on the wording of a
    // library or the system.
    return "other failure";
  }
}

// The first case has two faults at once and fixes the order of the checks: font before archive.
// The message gives a fixed font name, not the path passed in. A folder counts as missing both for
// the font and for the archive.
TEST_F(Patch, ExpectedFailuresLeaveTheArchiveAsItWas) {
  const auto missing = s.root / "app" / "missing.asar";
  const struct {
    const char* name;
    std::function<void()> action;
    std::string expected;
  } cases[] = {
      {"font and archive missing: the font is told",
       [&] { apply_patch(missing, s.root / "no.woff"); }, "Torunaveli_Quorvel_pure.woff が見つかりません。"},
      {"font is a folder", [&] { apply_patch(asar, s.root / "fonts"); },
       "Torunaveli_Quorvel_pure.woff が見つかりません。"},
      {"apply to a missing archive", [&] { apply_patch(missing, font); },
       "ファイルがありません: " + missing.string()},
      {"restore of a missing archive", [&] { remove_patch(missing); },
       "ファイルがありません: " + missing.string()},
      {"archive is a folder", [&] { remove_patch(s.root / "app"); },
       "ファイルがありません: " + (s.root / "app").string()},
  };
  // The cases share one archive, so its state is checked after each action and not just at the
  // end.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.action), c.expected) << c.name;
    EXPECT_EQ(read_file(asar), original) << c.name;
    EXPECT_FALSE(has_backup()) << c.name;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Patch, MissingEntryAndBrokenArchiveChangeNothing) {
  write_file(client / "package.json", R"({"main": "app/missing.js"})");
  repack();
  EXPECT_EQ(outcome([&] { apply_patch(asar, font); }), "エントリファイルが見つかりません: app/missing.js");
  // Restore looks up the entry too, so it fails with the same message as apply.
  EXPECT_EQ(outcome([&] { remove_patch(asar); }), "エントリファイルが見つかりません: app/missing.js");
  EXPECT_EQ(read_file(asar), original);
  write_file(asar, "this is not an archive");
  EXPECT_EQ(outcome([&] { apply_patch(asar, font); }), "other failure");
  EXPECT_FALSE(has_backup());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Runs a command, returning what it wrote to standard output.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // Returned as text, so that the caller's comparison fails and shows the reason.
  if (!pipe) return "popen failed";
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The client's own start: Node runs the patched entry with a stand-in for Electron whose
// `app` reports the events the runtime script registered for.
TEST_F(Patch, ClientFindsTheRuntimeScriptFromItsEntry) {
  // The entries lie one, zero and two folders deep, while the runtime script is at the root, so
  // the loader line has to reach it from each depth.
  for (const std::string entry : {"app_bootstrap/index.js", "bundle.js", "a/b/c.js"}) {
    fs::remove_all(client);
    write_file(client / "package.json", "{\"main\": \"" + entry + "\"}");
    write_file(client / entry, "console.log(\"client started\");\n");
    repack();
    apply_patch(asar, font);
    test::Scratch run("qmtest_node_");
    // Plain Node cannot read inside an archive, so the patched files are written out as a real
    // tree.
    for (const auto& [name, bytes] : test::files_of(asar)) write_file(run.root / name, bytes);
    write_file(run.root / "node_modules" / "electron" / "index.js",
               "const { EventEmitter } = require('events');\n"
               "const app = new EventEmitter();\n"
               "process.on('exit', () => console.log('listening: ' + app.eventNames().join(',')));\n"
               "module.exports = { app };\n");
    EXPECT_EQ(output_of("cd '" + run.root.string() + "' && node '" + entry + "' 2>&1"),
              "client started\nlistening: web-contents-created\n")
        << entry;
  }
}

// A copy that fails part-way (here: the file size limit) must not leave a partial copy,
// which every later apply would keep as the only one.
TEST_F(Patch, FailedCopyLeavesNoPartialCopy) {
  // Eight files of 40000 bytes make 320000, well above the limit of 100000 set below, while each
  // file alone stays under it.
  for (int i = 0; i < 8; ++i) write_file(client / "blobs" / std::to_string(i), std::string(40000, 'a' + i));
  repack();
  // A lowered hard limit cannot be raised again by an ordinary process, so it is set in a child.
  // Ignoring SIGXFSZ turns an oversized write into an error that the code can handle, where the
  // default action would kill the process.
  const auto result = test::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return outcome([&] { apply_patch(asar, font); });
  });
  // Also rules out "child crashed" and the "failed: " text that in_child itself can return.
  EXPECT_EQ(result, "other failure");
  EXPECT_FALSE(has_backup());
  EXPECT_EQ(read_file(asar), original);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Patch, CopyLeftByAnInterruptedRunIsReplacedNotKept) {
  // leftovers() would report this name, so it has to be gone after the apply, and the finished
  // copy must hold the full archive instead of these bytes.
  const fs::path stale = asar.string() + ".bak.tmp";
  write_file(stale, "half a copy");
  apply_patch(asar, font);
  EXPECT_EQ(backup(), original);
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm
