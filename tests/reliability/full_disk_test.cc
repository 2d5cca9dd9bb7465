// A full disk while packing: the file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) lets the
// extracted files through but not the new archive, or not the one-time ".bak". The archive
// stays as it was, no ".new" or partial ".bak" is left, the program says why and ends
// with status 1.
#include <gtest/gtest.h>

#include <cstring>

#include "client.h"
#include "support/files.h"
#include "tree.h"

namespace qm::reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t PAYLOAD = 4u << 20;

struct Row {
  std::string name;
  std::string action;
  bool patched;      // the archive carries the loader line already
  bool with_backup;  // a ".bak" exists already, so apply makes none
};

class FullDisk : public testing::TestWithParam<Row> {};

TEST_P(FullDisk, LeavesTheArchiveAndSaysWhy) {
  const Row& row = GetParam();
  ClientSandbox sb(client_archive(PAYLOAD));
  const std::string unpatched = test::read_file(sb.archive());
  if (row.patched) {
    ASSERT_EQ(sb.run("apply").status, 0);
  }
  if (!row.with_backup) fs::remove(sb.backup());
  if (row.with_backup && !fs::exists(sb.backup())) test::write_file(sb.backup(), unpatched);
  const std::string before = test::read_file(sb.archive());
  const auto backup_before = tools::entries_below(sb.archive().parent_path());

  test::Launch l = sb.launch(row.action);
  l.file_size_limit = PAYLOAD + 256;  // the largest extracted file fits, no archive holding it does
  const test::Outcome o = test::run(l);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find(std::strerror(EFBIG)), std::string::npos) << o.out << o.err;
  EXPECT_TRUE(test::read_file(sb.archive()) == before) << "the archive changed";
  EXPECT_EQ(tools::entries_below(sb.archive().parent_path()), backup_before) << "a .new or partial .bak was left";
  EXPECT_EQ(tools::entries_below(sb.temp()).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk,
                         testing::Values(Row{"ApplyPacking", "apply", false, true},
                                         Row{"ReapplyPacking", "apply", true, true},
                                         Row{"RestorePacking", "restore", true, true},
                                         Row{"ApplyCopyingBackup", "apply", false, false}),
                         [](const auto& info) { return info.param.name; });

// Whether this process may mount a tmpfs in a mount namespace of a child's own.
bool can_mount(const fs::path& dir) {
  test::Launch probe;
  probe.args = {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c", "mount -t tmpfs qmprobe \"$1\"", "sh", dir.string()};
  probe.cwd = dir;
  probe.inherit_env = false;
  probe.capture = true;
  return fs::exists(probe.args[0]) && test::run(probe).status == 0;
}

// The same on a really full disk: the archive's folder is a small tmpfs (in a mount
// namespace of the child's own) that holds the archive and its ".bak" and has room for
// little more. Skipped where mounting is not allowed.
TEST(FullDiskTmpfs, ApplyLeavesTheArchiveAndSaysWhy) {
  ClientSandbox sb(client_archive(PAYLOAD));
  if (!can_mount(sb.temp())) GTEST_SKIP() << "no mount namespace here";
  const std::string before = test::read_file(sb.archive());
  test::write_file(sb.backup(), before);
  const fs::path stage = sb.root() / "stage", after = sb.root() / "after";
  fs::rename(sb.archive().parent_path(), stage);
  fs::create_directories(sb.archive().parent_path());
  fs::create_directories(after);
  // Mount, fill, run, and copy out what the run left, all inside the namespace.
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(2 * PAYLOAD + (1 << 20)) + " qmfull \"$1\" || exit 2\n"
      "cp -a \"$2\"/. \"$1\"/ && \"$3\" apply \"$1/app.asar\"; s=$?; cp -a \"$1\"/. \"$4\"/; exit $s\n";
  test::Launch l = sb.launch("apply");
  l.args = {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c", script, "sh", sb.archive().parent_path().string(),
            stage.string(), QM_BINARY, after.string()};
  const test::Outcome o = test::run(l);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find(std::strerror(ENOSPC)), std::string::npos) << o.out << o.err;
  EXPECT_TRUE(test::read_file(after / "app.asar") == before) << "the archive changed";
  EXPECT_EQ(tools::entries_below(after), tools::entries_below(stage)) << "a .new was left";
  EXPECT_EQ(tools::entries_below(sb.temp()).size(), 0u);
}

}  // namespace
}  // namespace qm::reliability
