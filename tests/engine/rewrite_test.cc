// The write-then-rename file and the filling of message templates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/atomic_file.h"
#include "engine/stop.h"
#include "engine/text.h"
#include "support/files.h"
#include "support/scratch.h"
#include "support/throws.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Folder iteration has no fixed order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

platform::FileStatus status_of(const fs::path& file) { return platform::status_of(platform::open_file(file, O_RDONLY)); }

TEST(AtomicFile, TargetIsOldOrCompleteAndNoTemporaryStays) {
  test::Scratch s;
  const auto target = s.root / "app.asar.bak";
  write_file(target, "old");
  write_file(s.root / "app.asar.bak.tmp", "left by a killed run");
  {
    AtomicFile file(target, ".tmp", status_of(target));
    write_all(file.fd(), "half");
    EXPECT_EQ(read_file(target), "old");
  }  // abandoned
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(s.root), std::vector<std::string>{"app.asar.bak"});
  for (const bool stopped : {true, false}) {
    AtomicFile file(target, ".tmp", status_of(target));
    write_all(file.fd(), "new");
    if (stopped) {
      EXPECT_THROW(file.commit([] { throw Interrupted(); }), Interrupted);
      EXPECT_EQ(read_file(target), "old") << "a stop before the rename keeps the old file";
    } else {
      file.commit([] {});
    }
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(s.root), std::vector<std::string>{"app.asar.bak"});
}

TEST(AtomicFile, CreationFailureCarriesTheSystemError) {
  test::Scratch s;
  test::expect_throw<fs::filesystem_error>(
      [&] { AtomicFile file(s.root / "missing" / "x", ".tmp", platform::FileStatus{0, 0644, ::geteuid(), ::getegid()}); },
      [](const auto& e) { EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory); });
}

// Values are put in from left to right and are not scanned again, so a value of "%s" stays as
// text. With too few values the remaining placeholders stay, and surplus values are ignored.
TEST(Fill, PlaceholdersInOrder) {
  const struct {
    const char* format;
    std::initializer_list<std::string_view> values;
    const char* expected;
  } cases[] = {
      {"%s: %s -> %s", {"apply", "manual", "/a b/app.asar"}, "apply: manual -> /a b/app.asar"},
      {"ファイルがありません: %s", {"%s"}, "ファイルがありません: %s"},
      {"%s が見つかりません。", {}, "%s が見つかりません。"},
      {"no placeholder", {"x"}, "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.format, c.values), c.expected);
}

}  // namespace
}  // namespace qm
