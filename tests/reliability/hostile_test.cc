// Hostile archives: the library refuses each with a clear error and writes nothing
// outside the destination; the real program, asked to apply or restore such an archive,
// fails with status 1 and leaves the archive and everything around it as they were.
#include <gtest/gtest.h>

#include "asar/asar.h"
#include "client.h"
#include "hostile_archives.h"
#include "support/files.h"
#include "support/scratch.h"
#include "tree.h"

namespace qm::reliability {
namespace {

namespace fs = std::filesystem;

// The cases are built for a victim path of each test's own sandbox; the table only
// names them here.
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& c : tools::hostile_cases("/victim")) names.push_back(c.name);
  return names;
}

tools::HostileCase case_named(const std::string& name, const fs::path& victim) {
  for (auto& c : tools::hostile_cases(victim)) {
    if (c.name == name) return c;
  }
  throw std::invalid_argument("no hostile case " + name);
}

struct Refusal {
  tools::FailureKind kind;
  std::string message;
};

Refusal extracting(const fs::path& archive, const fs::path& dest) {
  std::exception_ptr failure;
  try {
    asar::extract_archive(archive, dest);
  } catch (...) {
    failure = std::current_exception();
  }
  Refusal r;
  r.kind = tools::kind_of(failure, &r.message);
  return r;
}

class Hostile : public testing::TestWithParam<std::string> {};

TEST_P(Hostile, LibraryRefusesItAndWritesNothingOutside) {
  test::Scratch sb;
  const tools::HostileCase c = case_named(GetParam(), sb.root / "victim");
  fs::create_directories(sb.root / "victim");
  test::write_file(sb.root / "victim/x.js", "victim\n");
  test::write_file(sb.root / "in.asar", c.bytes);
  const Refusal r = extracting(sb.root / "in.asar", sb.root / "a/b/c/dest");
  EXPECT_EQ(tools::to_string(r.kind), std::string(tools::to_string(c.expected))) << r.message;
  EXPECT_NE(r.message.find(c.mentions), std::string::npos) << r.message;
  EXPECT_EQ(tools::unexpected_entries(sb.root, {"in.asar", "victim/x.js"}, {"a/b/c/dest"}), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(sb.root / "victim/x.js"), "victim\n");
}

TEST_P(Hostile, ApplyAndRestoreFailAndLeaveEverythingAsItWas) {
  ClientSandbox sb("");
  const tools::HostileCase c = case_named(GetParam(), sb.victim());
  test::write_file(sb.archive(), c.bytes);
  test::write_file(sb.victim() / "x.js", "victim\n");
  const Refusal r = extracting(sb.archive(), sb.root() / "probe");
  fs::remove_all(sb.root() / "probe");
  for (const char* action : {"apply", "restore"}) {
    SCOPED_TRACE(action);
    const test::Outcome o = sb.run(action);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // File-system messages name this run's own temporary paths; the others must be shown as they are.
    if (r.kind != tools::FailureKind::file_system) {
      EXPECT_NE((o.out + o.err).find(r.message), std::string::npos) << o.err;
    }
    EXPECT_FALSE(o.err.empty() && o.out.empty());
    EXPECT_TRUE(test::read_file(sb.archive()) == c.bytes) << "the archive changed";
    EXPECT_EQ(sb.strays(), std::vector<std::string>{});
    EXPECT_EQ(tools::entries_below(sb.temp()).size(), 0u);
    EXPECT_EQ(test::read_file(sb.victim() / "x.js"), "victim\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

// The same checks on a sound archive: apply rewrites it and makes the one ".bak", so the
// checks above can tell a left-alone archive from a rewritten one.
TEST(HostileControl, ApplyRewritesASoundArchive) {
  ClientSandbox sb(client_archive());
  const std::string before = test::read_file(sb.archive());
  const test::Outcome o = sb.run("apply");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_FALSE(test::read_file(sb.archive()) == before);
  EXPECT_TRUE(test::read_file(sb.backup()) == before);
  EXPECT_EQ(sb.strays(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::reliability
