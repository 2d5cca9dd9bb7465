// A full disk while packing: the file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) lets the
// extracted files through but not the new archive, or not the one-time ".bak". The archive
// stays as it was, no ".new" or partial ".bak" is left, the program says why and ends
// with status 1.
#include <gtest/gtest.h>

#include <cstring>

#include "client.h"
#include "support.h"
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
  const auto backup_before = entries_below(sb.archive().parent_path());

  Launch l = sb.launch(row.action);
  l.file_size_limit = PAYLOAD + 256;  // the largest extracted file fits, no archive holding it does
  const Outcome o = run(l);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find(std::strerror(EFBIG)), std::string::npos) << o.out << o.err;
  EXPECT_TRUE(test::read_file(sb.archive()) == before) << "the archive changed";
  EXPECT_EQ(entries_below(sb.archive().parent_path()), backup_before) << "a .new or partial .bak was left";
  EXPECT_EQ(entries_below(sb.temp()).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk,
                         testing::Values(Row{"ApplyPacking", "apply", false, true},
                                         Row{"ReapplyPacking", "apply", true, true},
                                         Row{"RestorePacking", "restore", true, true},
                                         Row{"ApplyCopyingBackup", "apply", false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qm::reliability
