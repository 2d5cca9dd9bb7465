// Interrupted rewrites: the real program is killed with SIGKILL at random moments of apply
// and restore on a large archive. After each kill the archive is the old one byte for
// byte or a whole new one, the ".bak" is whole or absent, and the next apply and restore
// succeed and remove what the killed run left. QM_KILL_TRIALS sets the number of trials
// (CI runs a few; run 100+ by hand). Interrupts that can be caught (SIGINT, SIGTERM,
// SIGHUP) stop the run, which cleans up itself before it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "client.h"
#include "support/archives.h"
#include "support/files.h"
#include "tree.h"

namespace qm::reliability {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PAYLOAD = 48u << 20;

int trials() {
  const char* text = std::getenv("QM_KILL_TRIALS");
  return text ? std::atoi(text) : 6;
}

bool marked(const std::string& entry) { return entry.starts_with(LOADER_MARKER); }

// The client's own files after a whole apply: the entry carries one loader line and the
// runtime script and the font lie at the root.
void expect_applied(const Files& now, const Files& client) {
  ASSERT_TRUE(now.count(CLIENT_ENTRY));
  const std::string& entry = now.at(CLIENT_ENTRY);
  EXPECT_TRUE(marked(entry));
  EXPECT_EQ(entry.substr(entry.find('\n') + 1), client.at(CLIENT_ENTRY));
  EXPECT_TRUE(now.count("fontpatch.js") && now.count("torunaveli.woff"));
  Files rest = now;
  for (const char* added : {CLIENT_ENTRY, "fontpatch.js", "torunaveli.woff"}) rest.erase(added);
  Files own = client;
  own.erase(CLIENT_ENTRY);
  EXPECT_TRUE(rest == own) << "the client's other files changed";
}

struct Tally {
  int old_kept = 0, new_whole = 0, finished = 0, news_left = 0, temps_left = 0, bak_partials_left = 0;
};

class Interrupted : public testing::Test {
 protected:
  Interrupted() : sb_(client_archive(PAYLOAD)) {
    unpatched_ = test::read_file(sb_.archive());
    client_ = test::files_of(sb_.archive());
    const auto start = Clock::now();
    const test::Outcome o = sb_.run("apply");
    apply_time_ = Clock::now() - start;
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    patched_ = test::read_file(sb_.archive());
    fs::remove(sb_.backup());
  }

  // Puts the archive (and its ".bak") in the state the action starts from.
  void prepare(bool apply) {
    test::write_file(sb_.archive(), apply ? unpatched_ : patched_);
    if (!apply) test::write_file(sb_.backup(), unpatched_);
  }

  // What a killed run left beside the archive and in the temporary folder, counted; the
  // next rewrite must cope with a ".new" and a work folder itself, so those stay.
  void count_leftovers(Tally& t) {
    t.temps_left += static_cast<int>(tools::entries_below(sb_.temp()).empty() ? 0 : 1);
    t.news_left += fs::exists(sb_.fresh()) ? 1 : 0;
    for (const auto& e : fs::directory_iterator(sb_.archive().parent_path())) {
      if (e.path().filename().string().starts_with("app.asar.bak.")) {
        ++t.bak_partials_left;
        fs::remove(e.path());
      }
    }
  }

  void check_after_kill(bool apply, Tally& t) {
    const std::string now = test::read_file(sb_.archive());
    if (now == (apply ? unpatched_ : patched_)) {
      ++t.old_kept;
    } else {
      ++t.new_whole;
      const Files files = test::files_of(sb_.archive());
      if (apply) {
        expect_applied(files, client_);
      } else {
        EXPECT_TRUE(files == client_) << "a restored archive differs from the client's own";
      }
    }
    if (fs::exists(sb_.backup())) {
      EXPECT_TRUE(test::read_file(sb_.backup()) == unpatched_) << "partial .bak";
    }
  }

  void check_next_runs_succeed() {
    for (const char* action : {"apply", "restore"}) {
      const test::Outcome o = sb_.run(action);
      EXPECT_EQ(o.status, 0) << action << ": " << o.out << o.err;
    }
    EXPECT_TRUE(test::files_of(sb_.archive()) == client_);
    EXPECT_FALSE(fs::exists(sb_.fresh()));
    EXPECT_TRUE(tools::entries_below(sb_.temp()).empty()) << "a work folder outlived the next rewrite";
    if (fs::exists(sb_.backup())) {
      EXPECT_TRUE(test::read_file(sb_.backup()) == unpatched_);
    }
  }

  ClientSandbox sb_;
  std::string unpatched_, patched_;
  Files client_;
  Clock::duration apply_time_{};
};

TEST_F(Interrupted, KilledApplyOrRestoreLeavesOldOrWholeNewArchive) {
  std::mt19937 random(std::random_device{}());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(apply_time_ * 11 / 10);
  std::uniform_int_distribution<long> moment(0, span.count());
  Tally t;
  for (int i = 0; i < trials(); ++i) {
    const bool apply = i % 2 == 0;
    SCOPED_TRACE(std::string(apply ? "apply" : "restore") + " trial " + std::to_string(i));
    prepare(apply);
    test::Launch l = sb_.launch(apply ? "apply" : "restore");
    l.kill_after = std::chrono::microseconds(moment(random));
    const test::Outcome o = test::run(l);
    if (!o.killed) ++t.finished;
    check_after_kill(apply, t);
    count_leftovers(t);
    check_next_runs_succeed();
    if (HasFailure()) break;
  }
  std::printf("trials %d (kill within %ld us): old archive kept %d, whole new archive %d, finished before the kill %d;"
              " left behind: .new %d, temporary folder %d, partial .bak temp file %d\n",
              trials(), static_cast<long>(span.count()), t.old_kept, t.new_whole, t.finished, t.news_left,
              t.temps_left, t.bak_partials_left);
}

// A work folder of the sandbox's temporary folder whose extracted tree has begun to fill.
// The program makes and removes files meanwhile, so every look may find them gone.
bool extracting(const ClientSandbox& sb) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(sb.temp(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code gone;
    if (!fs::is_empty(it->path() / "src", gone) && !gone) return true;
  }
  return false;
}

bool packing(const ClientSandbox& sb) { return fs::exists(sb.fresh()); }

bool backing_up(const ClientSandbox& sb) { return fs::exists(sb.backup().string() + ".tmp"); }

TEST_F(Interrupted, CaughtInterruptStopsTheRunWhichCleansUpItself) {
  const struct {
    const char* name;
    bool apply;
    std::vector<int> signals;
    bool (*moment)(const ClientSandbox&);
  } cases[] = {
      {"SIGINT while extracting for apply", true, {SIGINT}, extracting},
      {"SIGINT while copying the .bak for apply", true, {SIGINT}, backing_up},
      {"SIGTERM while packing for apply", true, {SIGTERM}, packing},
      {"SIGHUP while extracting for restore", false, {SIGHUP}, extracting},
      {"SIGINT while packing for restore", false, {SIGINT}, packing},
      {"SIGHUP while packing for apply", true, {SIGHUP}, packing},
      {"SIGTERM while extracting for restore", false, {SIGTERM}, extracting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.apply);
    if (c.moment == backing_up) fs::remove(sb_.backup());
    test::Launch l = sb_.launch(c.apply ? "apply" : "restore");
    l.signals = c.signals;
    l.when = [&, moment = c.moment] { return moment(sb_); };
    const test::Outcome o = test::run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quellmarigold: interrupted\n");
    EXPECT_EQ(o.out, "");
    Tally ignored;
    check_after_kill(c.apply, ignored);
    EXPECT_TRUE(tools::entries_below(sb_.temp()).empty()) << "the work folder stayed";
    EXPECT_TRUE(sb_.strays().empty()) << testing::PrintToString(sb_.strays());
    check_next_runs_succeed();
    if (HasFailure()) break;
  }
}

// A second interrupt while the first one's clean-up runs ends the run at once; what it
// cut short is removed by the next rewrite.
TEST_F(Interrupted, SecondInterruptEndsAtOnce) {
  for (const bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "apply" : "restore");
    prepare(apply);
    test::Launch l = sb_.launch(apply ? "apply" : "restore");
    l.signals = {SIGINT, SIGINT};
    l.when = [&] { return packing(sb_); };
    const test::Outcome o = test::run(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("quellmarigold: interrupted\n"), std::string::npos) << o.err;
    Tally ignored;
    check_after_kill(apply, ignored);
    check_next_runs_succeed();
  }
}

}  // namespace
}  // namespace qm::reliability
