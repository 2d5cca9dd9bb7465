// What else may stand in the archive's folder: a planted link or a left-over file at the
// new archive's name, and a second run on the same archive at the same time.
#include <gtest/gtest.h>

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

bool marked(const Files& files) { return files.at(CLIENT_ENTRY).starts_with(LOADER_MARKER); }

// Whatever stands at "app.asar.new" is removed, never written through, and the archive
// ends up a regular file of its own.
TEST(PlantedAtTheNewName, IsRemovedNeverFollowed) {
  enum Plant { LINK_TO_OUTSIDE_FILE, DANGLING_LINK, LEFT_OVER_FILE };
  const struct {
    const char* name;
    Plant plant;
  } cases[] = {
      {"link to an outside file", LINK_TO_OUTSIDE_FILE},
      {"dangling link", DANGLING_LINK},
      {"left-over regular file", LEFT_OVER_FILE},
  };
  for (const auto& c : cases) {
    for (const char* action : {"apply", "restore"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + action);
      ClientSandbox sb(client_archive());
      if (std::string(action) == "restore") {
        ASSERT_EQ(sb.run("apply").status, 0);
      }
      const fs::path outside = sb.victim() / "x.js";
      const std::string outside_bytes = "module.exports = 'not the archive';\n";
      test::write_file(outside, outside_bytes);
      if (c.plant == LINK_TO_OUTSIDE_FILE) fs::create_symlink(outside, sb.fresh());
      if (c.plant == DANGLING_LINK) fs::create_symlink(sb.victim() / "made.js", sb.fresh());
      if (c.plant == LEFT_OVER_FILE) test::write_file(sb.fresh(), "half an archive");
      const test::Outcome o = sb.run(action);
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sb.archive())));
      EXPECT_EQ(marked(test::files_of(sb.archive())), std::string(action) == "apply");
      EXPECT_EQ(test::read_file(outside), outside_bytes);
      EXPECT_FALSE(fs::exists(fs::symlink_status(sb.fresh())));
      EXPECT_TRUE(sb.strays().empty()) << testing::PrintToString(sb.strays());
    }
  }
}

// A second run started while the first one works waits for it, then works on what it
// left: both succeed and the archive is what the two give one after the other.
TEST(TwoRunsOnOneArchive, FollowEachOther) {
  const struct {
    const char* first;
    const char* second;
    bool start_patched, end_marked;
  } cases[] = {
      {"apply", "restore", false, false},
      {"restore", "apply", true, true},
      {"apply", "apply", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    ClientSandbox sb(client_archive(8u << 20));
    const Files client = test::files_of(sb.archive());
    const std::string unpatched = test::read_file(sb.archive());
    if (c.start_patched) {
      ASSERT_EQ(sb.run("apply").status, 0);
    }
    test::Child first(sb.launch(c.first));
    // The first run holds the archive once its work folder exists.
    test::Launch second_launch = sb.launch(c.second);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (fs::is_empty(sb.temp(), ec) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    test::Child second(second_launch);
    const test::Outcome one = first.finish(), two = second.finish();
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_EQ(two.status, 0) << two.out << two.err;
    EXPECT_EQ(one.out, std::string(c.first) + ": manual -> " + sb.archive().string() + "\n");
    EXPECT_EQ(two.out, std::string(c.second) + ": manual -> " + sb.archive().string() + "\n");
    const Files now = test::files_of(sb.archive());
    EXPECT_EQ(marked(now), c.end_marked);
    if (!c.end_marked) {
      EXPECT_TRUE(now == client);
    }
    EXPECT_TRUE(test::read_file(sb.backup()) == unpatched) << "the .bak is not the untouched archive";
    EXPECT_TRUE(sb.strays().empty()) << testing::PrintToString(sb.strays());
    EXPECT_TRUE(tools::entries_below(sb.temp()).empty());
  }
}

}  // namespace
}  // namespace qm::reliability
