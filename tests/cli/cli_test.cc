// The built program as a user meets it: a copy in a fake bundle (Q.app/Contents/MacOS),
// a fake home with installed editions, fonts beside the bundle, started from "/".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/constants.h"
#include "engine/generated.h"
#include "sample_client.h"
#include "support/archives.h"
#include "support/files.h"
#include "support/scratch.h"

extern char** environ;

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The script inside the client's archive that apply changes: one injected line goes in front of
// its old text.
const std::string ENTRY = "app_bootstrap/index.js";
// The messages are written out here in full, so a change of wording in the program shows up as a
// failing test.
const std::string ACCESS_REFUSED = "アクセス権がありません。Discord を終了するか、管理者権限で実行してください。";
const std::string RENAME_REFUSED =
    "app.asar を書き換えられません。\nDiscord を完全に終了してから再実行してください。\n管理者権限が必要な場合もあります。";

// The status is the exit status, or 128 plus the signal number when a signal ended the program. It
// stays -1 until finish has filled it in.
struct Result {
  int status = -1;
  std::string out, err;
};

// One start of the program. Of the settings for standard output the first one set wins, in the
// order stdout_pipe_closed, stdout_to, close_stdout; with none set, output goes to the captured
// file. The entries of env are added to the small environment that spawn builds.
struct Invocation {
  std::vector<std::string> args = {};
  fs::path cwd = "/";
  bool close_stdout = false;
  std::optional<fs::path> stdout_to = {};  // a device instead of the captured file
  bool stdout_pipe_closed = false;         // a pipe whose reader has gone
  bool as_nobody = false;
  std::vector<std::string> env = {};
};

// Gives each test its own scratch folder with bundle, fonts, home and temporary folder. run is
// spawn followed by finish; the two are called apart where a signal has to arrive in between. The
// captured output goes to the same two files each time, so the runs of one test must not overlap.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0755 lets other users enter the scratch folder. Without it the runs as nobody could not
    // reach the program or the fonts.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(exe.parent_path());
    // A real copy, so that the program's own path lies inside the bundle and the fonts written to
    // root lie beside Q.app.
    fs::copy_file(QM_BINARY, exe);
    fs::create_directories(tmp);
    // Mode 1777, as a shared temporary folder usually has, so that nobody can create a work folder
    // in it as well.
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    write_file(root / FONT_FILE, "REGULAR-FACE");
    write_file(root / FONT_BOLD_FILE, "BOLD-FACE");
    fs::create_directories(home);
  }

  fs::path edition_asar(const std::string& edition) const {
    return home / "Applications" / (edition + ".app") / "Contents" / "Resources" / "app.asar";
  }

  // Packs a sample client (or the given tree writer's) to `asar`; returns its bytes.
  std::string make_client(const fs::path& asar, const std::string& manifest = "") const {
    test::Scratch tree("qmtest_tree_");
    tools::write_sample_client(tree.root);
    // An empty manifest keeps the package.json of the sample client. A test passes its own to name
    // an entry file that does not exist.
    if (!manifest.empty()) write_file(tree.root / "package.json", manifest);
    fs::create_directories(asar.parent_path());
    test::pack(tree.root, asar);
    return read_file(asar);
  }

  // Starts the program and returns without waiting. Pass the pid to finish, which reaps the
  // process and collects its output.
  pid_t spawn(const Invocation& r) const {
    std::vector<std::string> argv;
    // setpriv changes the user and then becomes the program, so the pid stays the right one.
    // Clearing the groups matters because root's extra groups could still grant access.
    if (r.as_nobody) argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(exe.string());
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    // Built from nothing, with only PATH taken over. HOME and TMPDIR point into the scratch
    // folder, so clients installed on the machine are not found and the work folder can be
    // checked.
    std::vector<std::string> env = {"HOME=" + home.string(), "TMPDIR=" + tmp.string(),
                                    std::string("PATH=") + std::getenv("PATH")};
    env.insert(env.end(), r.env.begin(), r.env.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, r.cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipe_ends[2] = {-1, -1};
    if (r.stdout_pipe_closed) {
      if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
      ::close(pipe_ends[0]);
      ::fcntl(pipe_ends[1], F_SETFD, FD_CLOEXEC);
      // The read end is closed before the program starts, so its first write to the pipe fails.
      // The write end closes on exec, but the copy made by dup2 does not inherit that flag, so the
      // child is left with descriptor 1 alone.
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else if (r.stdout_to) {
      posix_spawn_file_actions_addopen(&actions, 1, r.stdout_to->c_str(), O_WRONLY, 0);
    } else if (r.close_stdout) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // These arrays point into the strings of argv and env, which must not be changed until
    // posix_spawn has returned.
    const auto args = pointers(argv);
    const auto envp = pointers(env);
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    // posix_spawn returns its error number instead of setting errno. The test comes after the
    // cleanup, so a throw leaks neither the actions nor the pipe.
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
    return pid;
  }

  // Waits first, because the output files are complete only once the program has ended.
  Result finish(pid_t pid) const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result result;
    // Keeps a death by signal apart from an ordinary failure: an unhandled SIGINT would give 130
    // and not 1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = fs::exists(out_file) ? read_file(out_file) : "";
    result.err = read_file(err_file);
    // A later run may send its output elsewhere and never create this file. Left in place, the old
    // text would be taken for that run's output.
    fs::remove(out_file);
    return result;
  }

  Result run(const Invocation& r) const { return finish(spawn(r)); }

#ifdef QM_SYNC_PROBE
  // Runs apply on a sample client in `dir` with the probe preloaded; returns its log lines.
  std::vector<std::string> probed_apply(const fs::path& dir) const {
    make_client(dir / "app.asar");
    // Kept beside the client's folder and not in it, so the log does not mix with the files under
    // test.
    const auto log = dir.parent_path() / "probe.log";
    // LD_PRELOAD has to be passed here because spawn hands on nothing of the test's own
    // environment. The probe appears to the program as a library and writes its lines to the file
    // named in QM_SYNC_LOG.
    const auto r = run({.args = {"apply", (dir / "app.asar").string()},
                        .env = {std::string("LD_PRELOAD=") + QM_SYNC_PROBE, "QM_SYNC_LOG=" + log.string()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    std::istringstream text(read_file(log));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
#endif

  // Builds the form posix_spawn asks for: pointers to writable characters, ended by a null
  // pointer. They point into texts, which therefore has to outlive the result.
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
  }

  // An archive without the entry counts as unmarked, since the lookup then gives an empty text.
  bool marked(const fs::path& asar) const { return test::files_of(asar)[ENTRY].starts_with(injection_line(ENTRY)); }

  // The order of these members matters: each path is built from one above it, and the scratch
  // folder, declared first, is destroyed last.
  test::Scratch s;
  fs::path root = s.root;
  fs::path home = root / "home";
  fs::path tmp = root / "tmp";
  fs::path exe = root / "Q.app" / "Contents" / "MacOS" / "quellmarigold";
  fs::path out_file = root / "stdout.txt";
  fs::path err_file = root / "stderr.txt";
};

TEST_F(Cli, ApplyAndRestoreEveryInstalledEdition) {
  const auto discord = edition_asar("Discord");
  const auto canary = edition_asar("Discord Canary");
  const auto discord_bytes = make_client(discord);
  const auto canary_bytes = make_client(canary);
  const auto original_files = test::files_of(discord);

  auto r = run({.args = {"apply"}});
  EXPECT_EQ(r.out, "apply: Discord -> " + discord.string() + "\napply: Discord Canary -> " + canary.string() + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto files = test::files_of(discord);
  // The old text has to follow the injected line unchanged.
  EXPECT_EQ(files[ENTRY], injection_line(ENTRY) + original_files.at(ENTRY));
  EXPECT_EQ(files["torunaveli.woff"], "REGULAR-FACE");
  EXPECT_EQ(files["torunaveli_bold.woff"], "BOLD-FACE");
  EXPECT_TRUE(marked(canary));
  EXPECT_EQ(read_file(discord.string() + ".bak"), discord_bytes);
  EXPECT_EQ(read_file(canary.string() + ".bak"), canary_bytes);

  r = run({.args = {"restore"}});
  EXPECT_EQ(r.out, "restore: Discord -> " + discord.string() + "\nrestore: Discord Canary -> " + canary.string() + "\n");
  EXPECT_EQ(r.status, 0);
  // Compares the files inside the archive and not its bytes, so restore is free to lay the archive
  // out differently.
  EXPECT_EQ(test::files_of(discord), original_files);
  EXPECT_FALSE(marked(canary));
  // An iterator over a folder equals the default one only when it is already at its end, so this
  // says the temporary folder is empty and the work folder is gone.
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator());
}

TEST_F(Cli, MessagesAndStatuses) {
  const auto discord = edition_asar("Discord");
  const auto canary = edition_asar("Discord Canary");
  const auto manual = root / "elsewhere" / "app.asar";
  enum Setup { NOTHING, DISCORD, BOTH_SECOND_BROKEN, BROKEN_ARCHIVE, NO_FONTS };
  // The Discord edition's archive afterwards.
  enum After { ABSENT, UNCHANGED, PATCHED };
  const std::string missing_entry = R"({"main": "app_bootstrap/missing.js"})";
  const struct {
    const char* name;
    Setup setup;
    std::vector<std::string> args;
    std::string out;
    int status;
    bool diagnostic;
    After discord_after;
  } cases[] = {
      {"apply with no client", NOTHING, {"apply"}, "app.asar が見つかりません\n", 1, false, ABSENT},
      {"restore with no client", NOTHING, {"restore"}, "app.asar が見つかりません\n", 1, false, ABSENT},
      {"apply without the font", NO_FONTS, {"apply"}, "ERROR: Torunaveli_Quorvel_pure.woff が見つかりません。\n", 1, false,
       UNCHANGED},
      {"restore without the font", NO_FONTS, {"restore"}, "restore: Discord -> " + discord.string() + "\n", 0, false,
       UNCHANGED},
      {"restore of an unpatched client", DISCORD, {"restore"}, "restore: Discord -> " + discord.string() + "\n", 0,
       false, UNCHANGED},
      {"manual path, further arguments ignored", DISCORD, {"apply", manual.string() + "//./", "more", "args"},
       "apply: manual -> " + manual.string() + "\n", 0, false, UNCHANGED},
      {"empty path names the folder", DISCORD, {"apply", ""}, "ERROR: ファイルがありません: .\n", 1, false, UNCHANGED},
      {"second target fails", BOTH_SECOND_BROKEN, {"apply"},
       "apply: Discord -> " + discord.string() + "\nERROR: エントリファイルが見つかりません: app_bootstrap/missing.js\n", 1,
       false, PATCHED},
      {"unexpected failure", BROKEN_ARCHIVE, {"apply"}, "", 1, true, UNCHANGED},
      {"no argument opens the window", DISCORD, {}, "", 1, true, UNCHANGED},
      {"letter case differs", DISCORD, {"Apply"}, "", 1, true, UNCHANGED},
      {"leading dashes", DISCORD, {"--apply"}, "", 1, true, UNCHANGED},
      {"trailing blank", DISCORD, {"restore "}, "", 1, true, UNCHANGED},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    fs::remove_all(root / "elsewhere");
    std::string discord_bytes;
    if (c.setup != NOTHING) discord_bytes = make_client(discord);
    if (c.setup == DISCORD) make_client(manual);
    if (c.setup == BOTH_SECOND_BROKEN) make_client(canary, missing_entry);
    if (c.setup == BROKEN_ARCHIVE) write_file(discord, discord_bytes = "not an archive");
    if (c.setup == NO_FONTS) fs::rename(root / FONT_FILE, root / "kept.woff");
    const auto r = run({.args = c.args});
    if (c.setup == NO_FONTS) fs::rename(root / "kept.woff", root / FONT_FILE);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(!r.err.empty(), c.diagnostic) << c.name << ": " << r.err;
    if (c.diagnostic) {
      EXPECT_TRUE(r.err.starts_with("quellmarigold: ")) << r.err;
    }
    switch (c.discord_after) {
      case ABSENT:
        EXPECT_FALSE(fs::exists(discord)) << c.name;
        break;
      case UNCHANGED:
        EXPECT_EQ(read_file(discord), discord_bytes) << c.name;
        break;
      case PATCHED:
        EXPECT_TRUE(marked(discord)) << c.name;
        break;
    }
  }
}

TEST_F(Cli, RelativePathsFollowTheStartFolder) {
  make_client(root / "client" / "app.asar");
  fs::create_directories(root / "work");
  // Started from "/", the default of Invocation, the program finds the path below the folder that
  // holds the bundle.
  auto r = run({.args = {"apply", "client/app.asar"}});
  EXPECT_EQ(r.out, "apply: manual -> client/app.asar\n");
  EXPECT_TRUE(marked(root / "client" / "app.asar"));
  // From another start folder the same path is looked up there, and the client beside the bundle
  // is not tried.
  r = run({.args = {"restore", "client/app.asar"}, .cwd = root / "work"});
  EXPECT_EQ(r.out, "ERROR: ファイルがありません: client/app.asar\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Cli, FontsInTheWorkingFolderServeWhenNoneLieBesideTheBundle) {
  const auto asar = edition_asar("Discord");
  make_client(asar);
  fs::create_directories(root / "work");
  fs::rename(root / FONT_FILE, root / "work" / FONT_FILE);
  // The bold font is optional: without it apply still succeeds and adds only the regular one.
  fs::remove(root / FONT_BOLD_FILE);
  const auto r = run({.args = {"apply"}, .cwd = root / "work"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto files = test::files_of(asar);
  EXPECT_EQ(files["torunaveli.woff"], "REGULAR-FACE");
  EXPECT_EQ(files.count("torunaveli_bold.woff"), 0u);
}

// With descriptor 1 free, the next file the program opens could be given that number and receive
// the result lines. The archive is therefore read back, not just the status.
TEST_F(Cli, RunsWithStandardOutputClosed) {
  const auto asar = edition_asar("Discord PTB");
  make_client(asar);
  const auto r = run({.args = {"apply"}, .close_stdout = true});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(marked(asar));
}

// A result line that cannot be written is a failure: a diagnostic and status 1, while the
// work already done stays done.
TEST_F(Cli, ResultLineThatCannotBeWrittenFails) {
  const auto asar = edition_asar("Discord");
  const struct {
    const char* name;
    Invocation invocation;
    bool marked_after;
  } cases[] = {
      {"pipe without a reader", {.args = {"apply"}, .stdout_pipe_closed = true}, true},
      {"full device", {.args = {"apply"}, .stdout_to = "/dev/full"}, true},
      {"error line on a full device", {.args = {"apply", (root / "missing.asar").string()}, .stdout_to = "/dev/full"},
       false},
  };
  for (const auto& c : cases) {
    // Packs a fresh client each time, so that the mark found afterwards can only come from this
    // run.
    make_client(asar);
    const auto r = run(c.invocation);
    // Status 1 also shows that the program noticed the failed write itself. Ended by SIGPIPE it
    // would give 128 + 13 = 141.
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.starts_with("quellmarigold: ")) << c.name << ": " << r.err;
    EXPECT_EQ(marked(asar), c.marked_after) << c.name;
    EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator()) << c.name;
  }
}

// Root may do anything, so refused access is shown as the user "nobody".
class CliAsNobody : public Cli {
 protected:
  void SetUp() override {
    // The skip returns before the shared setup runs, and GoogleTest then leaves out the test body
    // as well.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
    Cli::SetUp();
  }
};

TEST_F(CliAsNobody, FolderThatCannotBeWrittenGivesTheAccessMessage) {
  const auto asar = root / "locked" / "app.asar";
  const auto bytes = make_client(asar);
  const auto r = run({.args = {"apply", asar.string()}, .as_nobody = true});
  EXPECT_EQ(r.out, "ERROR: " + ACCESS_REFUSED + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(asar), bytes);
  // The refusal must come before anything is left in the folder, the backup included.
  EXPECT_FALSE(fs::exists(asar.string() + ".bak"));
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator());
}

// In a sticky folder anyone may add files, but only the owner may replace root's archive.
TEST_F(CliAsNobody, ArchiveThatCannotBeReplacedGivesTheRenameMessage) {
  const auto asar = root / "shared" / "app.asar";
  const auto bytes = make_client(asar);
  fs::permissions(asar.parent_path(), fs::perms::all | fs::perms::sticky_bit);
  const auto r = run({.args = {"apply", asar.string()}, .as_nobody = true});
  EXPECT_EQ(r.out, "ERROR: " + RENAME_REFUSED + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(asar), bytes);
  EXPECT_EQ(read_file(asar.string() + ".bak"), bytes);  // made by this apply, kept
  // The new archive was complete and only its rename was refused, so it has to be removed again.
  EXPECT_FALSE(fs::exists(asar.string() + ".new"));
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator());
}

// The copy and the new archive reach the disk before their rename, their folder after it.
TEST_F(Cli, FilesAreFlushedBeforeTheirRenameAndTheFolderAfter) {
#ifndef QM_SYNC_PROBE
  GTEST_SKIP() << "the probe cannot be preloaded in a sanitizer build";
#else
  const auto dir = root / "client";
  std::vector<std::string> calls;
  for (const auto& line : probed_apply(dir)) {
    // The log covers the whole run. Only calls that name the client's folder are compared.
    if (line.find(dir.string()) != std::string::npos) calls.push_back(line);
  }
  const std::string d = dir.string();
  // A rename can reach the disk before the contents of the file it moves, and a crash in between
  // would leave a damaged archive under the good name. Flushing the folder then makes the rename
  // itself last. The backup goes through all three steps before the new archive replaces the old
  // one.
  const std::vector<std::string> expected = {
      "fsync " + d + "/app.asar.bak.tmp",
      "rename " + d + "/app.asar.bak.tmp " + d + "/app.asar.bak",
      "fsync " + d,
      "fsync " + d + "/app.asar.new",
      "rename " + d + "/app.asar.new " + d + "/app.asar",
      "fsync " + d,
  };
  EXPECT_EQ(calls, expected);
#endif
}

// The kernel copies file contents where the build found the call for it; a portable build
// copies every byte through its own buffer and never asks.
TEST_F(Cli, KernelCopyOnlyWhereTheBuildHasIt) {
#ifndef QM_SYNC_PROBE
  GTEST_SKIP() << "the probe cannot be preloaded in a sanitizer build";
#else
  const auto lines = probed_apply(root / "client");
  // Counts lines that are exactly this word, as the probe logs this call without a path.
  const auto copies = std::count(lines.begin(), lines.end(), "copy_file_range");
  if (QM_KERNEL_COPY) {
    EXPECT_GT(copies, 0);
  } else {
    EXPECT_EQ(copies, 0);
  }
#endif
}

// An interrupt stops the program with a diagnostic after it has removed its work folder and
// new archive; the archive is the old one or a whole new one, and the next run works.
TEST_F(Cli, InterruptLeavesTheArchiveWhole) {
  const auto asar = root / "big" / "app.asar";
  {
    test::Scratch tree("qmtest_tree_");
    tools::write_sample_client(tree.root);
    std::string blob(1 << 20, '\0');
    // 96 files of 1 MiB each, so that apply has enough to do for the signal to arrive while it is
    // still working.
    for (int i = 0; i < 96; ++i) {
      std::fill(blob.begin(), blob.end(), static_cast<char>(i));
      write_file(tree.root / "blobs" / std::to_string(i), blob);
    }
    fs::create_directories(asar.parent_path());
    test::pack(tree.root, asar);
  }
  const auto bytes = read_file(asar);
  const pid_t pid = spawn({.args = {"apply", asar.string()}});
  // The work folder shows that the program is under way. A signal sent straight after the start
  // could arrive before it is ready to handle one.
  while (fs::directory_iterator(tmp) == fs::directory_iterator()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGINT);
  const auto r = finish(pid);
  // On a fast machine the run may be over first. Then there was no interrupt to check, which is no
  // failure.
  if (r.status == 0) GTEST_SKIP() << "the run ended before the interrupt";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quellmarigold: interrupted\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator()) << "the work folder stayed";
  EXPECT_FALSE(fs::exists(asar.string() + ".new"));
  const auto now = read_file(asar);
  // Both results are right: the old bytes if the interrupt came before the rename, a marked
  // archive if it came after.
  EXPECT_TRUE(now == bytes || marked(asar));
  const auto again = run({.args = {"apply", asar.string()}});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(marked(asar));
  EXPECT_FALSE(fs::exists(asar.string() + ".new"));
  // Holds in both cases. If the first run had already put the new archive in place, the second
  // must not replace the backup with a copy of the marked one.
  EXPECT_EQ(read_file(asar.string() + ".bak"), bytes);
}

}  // namespace
}  // namespace qm
