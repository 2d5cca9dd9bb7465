// One rewrite's life on the real program, each moment reached exactly: the program stops
// itself there (tests/support/stop_probe.c) and is interrupted or killed at that point.
// What is done is reported as done, signals ignored at start stay ignored, every state a
// killed run leaves is removed by the next rewrite, foreign folders are not touched, the
// archive keeps its permissions and owner, and a run that waits for another one says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <thread>

#include "client.h"
#include "support/archives.h"
#include "support/files.h"
#include "tree.h"

namespace qm::reliability {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

#ifdef QM_STOP_PROBE
#define NEEDS_STOP_PROBE()
#else
#define NEEDS_STOP_PROBE() GTEST_SKIP() << "the stop probe is not built here (sanitizer build)"
#endif

const std::string INTERRUPTED = "quellmarigold: interrupted\n";

test::Launch stopping(test::Launch launch, const std::string& moment) {
#ifdef QM_STOP_PROBE
  return test::stopping_at(std::move(launch), QM_STOP_PROBE, moment);
#else
  (void)moment;
  return launch;
#endif
}

bool marked(const Files& files) { return files.at(CLIENT_ENTRY).starts_with(LOADER_MARKER); }

std::string done_line(const char* action, const std::string& label, const fs::path& path) {
  return std::string(action) + ": " + label + " -> " + path.string() + "\n";
}

// An archive in the state the action starts from: unpatched for apply, patched for restore.
void prepare(ClientSandbox& sb, bool apply) {
  if (!apply) {
    ASSERT_EQ(sb.run("apply").status, 0);
  }
}

void expect_clean(const ClientSandbox& sb) {
  EXPECT_TRUE(tools::entries_below(sb.temp()).empty()) << testing::PrintToString(tools::entries_below(sb.temp()));
  EXPECT_TRUE(sb.strays().empty()) << testing::PrintToString(sb.strays());
}

// An interrupt up to the rename abandons the rewrite; from the rename on the rewrite is
// done, its line is written and the run ends as it would have without the signal.
TEST(LifeCycle, InterruptAroundTheRenameStopsOnlyWorkNotDone) {
  NEEDS_STOP_PROBE();
  const struct {
    const char* moment;
    int signal;
    bool done;
  } cases[] = {
      {"after fsync app.asar.new", SIGINT, false},
      {"after fsync app.asar.new", SIGHUP, false},
      {"before rename app.asar.new", SIGINT, true},
      {"before rename app.asar.new", SIGTERM, true},
      {"after rename app.asar.new", SIGHUP, true},
      {"after remove /lock$", SIGINT, true},
  };
  for (const auto& c : cases) {
    for (const bool apply : {true, false}) {
      const char* action = apply ? "apply" : "restore";
      SCOPED_TRACE(std::string(action) + ", " + strsignal(c.signal) + " " + c.moment);
      ClientSandbox sb(client_archive());
      prepare(sb, apply);
      const Files before = test::files_of(sb.archive());
      const test::Outcome o = test::run_stopped(stopping(sb.launch(action), c.moment), {c.signal});
      ASSERT_TRUE(o.stopped);
      const Files after = test::files_of(sb.archive());
      if (c.done) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, done_line(action, "manual", sb.archive()));
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(marked(after), apply);
      } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, INTERRUPTED);
        EXPECT_TRUE(after == before) << "the archive changed";
      }
      expect_clean(sb);
    }
  }
}

// Over every installed edition, an interrupt at one archive's rename lets that archive's
// rewrite finish and report, and stops the run before the next one.
TEST(LifeCycle, InterruptDuringOneOfSeveralTargetsStopsBeforeTheNext) {
  NEEDS_STOP_PROBE();
  for (const bool at_second : {false, true}) {
    SCOPED_TRACE(at_second ? "at the second target" : "at the first target");
    ClientSandbox sb(client_archive());
    const fs::path apps = sb.root() / "home/Applications";
    const fs::path first = apps / "Discord.app/Contents/Resources/app.asar";
    const fs::path second = apps / "Discord PTB.app/Contents/Resources/app.asar";
    for (const fs::path& archive : {first, second}) test::write_file(archive, client_archive());
    test::Launch l = sb.launch("apply");
    l.args.pop_back();  // every installed edition
    const std::string moment =
        "before rename " + (at_second ? second : first).string().substr(sb.root().string().size()) + ".new";
    const test::Outcome o = test::run_stopped(stopping(l, moment), {SIGTERM});
    ASSERT_TRUE(o.stopped);
    EXPECT_TRUE(marked(test::files_of(first)));
    EXPECT_EQ(marked(test::files_of(second)), at_second);
    if (at_second) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, done_line("apply", "Discord", first) + done_line("apply", "Discord PTB", second));
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, done_line("apply", "Discord", first));
      EXPECT_EQ(o.err, INTERRUPTED);
    }
    EXPECT_TRUE(tools::entries_below(sb.temp()).empty());
  }
}

// Started with a signal ignored (nohup, a shell's background job), the program keeps it
// ignored: the run goes on to the end.
TEST(LifeCycle, SignalsIgnoredAtStartStayIgnored) {
  NEEDS_STOP_PROBE();
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    ClientSandbox sb(client_archive());
    test::Launch l = stopping(sb.launch("apply"), "after fsync app.asar.new");
    l.ignored_signals = {signal};
    const test::Outcome o = test::run_stopped(l, {signal});
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, done_line("apply", "manual", sb.archive()));
    EXPECT_TRUE(marked(test::files_of(sb.archive())));
    expect_clean(sb);
  }
}

// A run killed at each moment of its work folder's life leaves that state behind; the next
// rewrite, whichever action it runs, removes it. So does a copy of the archive cut short.
TEST(LifeCycle, EveryStateAKilledRunLeavesIsRemovedByTheNextRewrite) {
  NEEDS_STOP_PROBE();
  const struct {
    const char* state;
    const char* moment;
    bool apply;
  } cases[] = {
      {"work folder made, no lock yet", "after mkdtemp fontpatch_", true},
      {"lock held under its first name", "before rename /lock.tmp$", false},
      {"contents removed, lock still there", "before remove /lock$", true},
      {"lock removed, folder still there", "after remove /lock$", false},
      {"copy of the archive cut short", "before fsync app.asar.bak.tmp", true},
  };
  for (const auto& c : cases) {
    for (const char* next : {"apply", "restore"}) {
      SCOPED_TRACE(std::string(c.state) + ", then " + next);
      ClientSandbox sb(client_archive());
      prepare(sb, c.apply);
      const test::Outcome o = test::run_stopped(stopping(sb.launch(c.apply ? "apply" : "restore"), c.moment), {SIGKILL});
      ASSERT_TRUE(o.stopped);
      ASSERT_TRUE(o.killed);
      ASSERT_FALSE(tools::entries_below(sb.temp()).empty() && sb.strays().empty()) << "the kill left nothing to remove";
      const test::Outcome after = sb.run(next);
      EXPECT_EQ(after.status, 0) << after.out << after.err;
      expect_clean(sb);
    }
  }
}

// A folder that only shares the work folders' name is never touched, nor one whose lock
// is held; only a folder that carries the program's mark is swept.
TEST(LifeCycle, FoldersWithoutTheMarkSurviveEveryRewrite) {
  ClientSandbox sb(client_archive());
  const fs::path notes = sb.temp() / "fontpatch_notes";
  test::write_file(notes / "lock", "");
  test::write_file(notes / "precious.txt", "keep me");
  const fs::path copied_mark = sb.temp() / "fontpatch_copied";
  test::write_file(copied_mark / "lock", "Quellmarigold work folder, or so it says\n");
  test::write_file(copied_mark / "src/a.js", "1");
  const fs::path half_marked = sb.temp() / "fontpatch_half";
  test::write_file(half_marked / "lock.tmp", "not the mark");
  for (const char* action : {"apply", "restore", "apply"}) {
    const test::Outcome o = sb.run(action);
    EXPECT_EQ(o.status, 0) << action << o.err;
  }
  EXPECT_EQ(test::read_file(notes / "precious.txt"), "keep me");
  EXPECT_TRUE(fs::exists(notes / "lock"));
  EXPECT_TRUE(fs::exists(copied_mark / "src/a.js"));
  EXPECT_TRUE(fs::exists(half_marked / "lock.tmp"));
  EXPECT_EQ(tools::entries_below(sb.temp()).size(), 9u) << testing::PrintToString(tools::entries_below(sb.temp()));
}

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

// The rewritten archive and its copy take the old archive's permission bits, whatever the
// umask; restore brings them back the same way.
TEST(LifeCycle, ArchiveAndCopyKeepThePermissionBits) {
  for (const mode_t umask : {0000, 0022, 0077}) {
    for (const unsigned mode : {0600u, 0644u, 0755u}) {
      SCOPED_TRACE("umask " + std::to_string(umask) + ", mode " + std::to_string(mode));
      ClientSandbox sb(client_archive());
      ASSERT_EQ(::chmod(sb.archive().c_str(), mode), 0);
      for (const char* action : {"apply", "restore"}) {
        test::Launch l = sb.launch(action);
        l.umask = umask;
        const test::Outcome o = test::run(l);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(mode_of(sb.archive()), mode) << action;
        EXPECT_EQ(mode_of(sb.backup()), mode) << action;
      }
    }
  }
}

// Run as root on a user's archive, the new archive and the copy stay the user's.
TEST(LifeCycle, RunAsRootTheArchiveAndCopyKeepTheirOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t USER = 65534;
  constexpr gid_t GROUP = 65534;
  ClientSandbox sb(client_archive());
  ASSERT_EQ(::chown(sb.archive().c_str(), USER, GROUP), 0);
  for (const char* action : {"apply", "restore"}) {
    ASSERT_EQ(sb.run(action).status, 0);
    for (const fs::path& file : {sb.archive(), sb.backup()}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, USER) << action << " " << file;
      EXPECT_EQ(st.st_gid, GROUP) << action << " " << file;
    }
  }
}

// A run that finds the archive's folder locked by another run says so once, then waits;
// with the lock free it says nothing.
TEST(LifeCycle, ARunThatWaitsForAnotherSaysSoOnce) {
  ClientSandbox sb(client_archive());
  const std::string waiting = sb.archive().string() + " を別の実行が書き換えています。終わるまで待ちます。\n";
  {
    const int folder = ::open(sb.archive().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    test::Child run(sb.launch("apply"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run.err_so_far().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(run.err_so_far(), waiting);
    EXPECT_FALSE(run.wait(200)) << "the run did not wait for the lock";
    EXPECT_FALSE(marked(test::files_of(sb.archive())));
    ::close(folder);
    const test::Outcome o = run.finish();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, waiting);
    EXPECT_TRUE(marked(test::files_of(sb.archive())));
  }
  const test::Outcome free = sb.run("restore");
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(free.err, "");
}

}  // namespace
}  // namespace qm::reliability
