// Target and asset lookup on real folders: a fake home, a fake program place, links.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/constants.h"
#include "engine/lookup.h"
#include "engine/regular_file.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/scoped.h"
#include "support/scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::make_link;
using test::ScopedCwd;
using test::ScopedEnv;
using test::write_file;

// "Discord PTB" under "/u/Applications" gives "/u/Applications/Discord
// PTB.app/Contents/Resources/app.asar".
fs::path asar_under(const fs::path& base, const std::string& edition) {
  return base / (edition + ".app") / "Contents" / "Resources" / "app.asar";
}

// Joins labels and paths in order, so one string comparison covers number, order and content. No
// targets give an empty string, and the child processes can return this form.
std::string describe(const std::vector<Target>& targets) {
  std::string text;
  for (const auto& t : targets) text += t.label + "=" + t.path.string() + ";";
  return text;
}

// ---- regular-file test ----

TEST(RegularFile, TellsRegularFilesFromEverythingElse) {
  test::Scratch s;
  write_file(s.root / "file", "x");
  fs::create_directory(s.root / "dir");
  make_link(s.root / "file", s.root / "to-file");
  make_link(s.root / "dir", s.root / "to-dir");
  make_link(s.root / "missing", s.root / "dangling");
  // The two links point at each other, so following either never ends. The system reports that as
  // an error, which has to count as "no regular file" here.
  make_link(s.root / "loop-b", s.root / "loop-a");
  make_link(s.root / "loop-a", s.root / "loop-b");
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {"file", true},     {"to-file", true},    {"dir", false},         {"to-dir", false},
      {"dangling", false}, {"loop-a", false},   {"missing", false},     {"file/below", false},
      {"missing/below", false},
  };
  // "file/below" fails in another way than "missing/below", since a file stands where a folder is
  // needed; both still mean absence.
  for (const auto& c : cases) EXPECT_EQ(regular_file_exists(s.root / c.name), c.expected) << c.name;
}

TEST(RegularFile, RefusedAccessIsNotAbsence) {
  test::Scratch s;
  write_file(s.root / "closed" / "file", "x");
  fs::permissions(s.root, fs::perms::all);  // let nobody reach "closed"
  // Only the owner may enter, so the other user is stopped at this folder and not at the scratch
  // root.
  fs::permissions(s.root / "closed", fs::perms::owner_all);
  // The switch of user happens in a child, so the test process keeps its own rights for the later
  // tests and the cleanup.
  const auto result = test::in_child([&] {
    if (!test::become_nobody()) return std::string("skip");
    return std::string(regular_file_exists(s.root / "closed" / "file") ? "true" : "false");
  });
  if (result == "skip") GTEST_SKIP() << "cannot switch to the user nobody";
  // The function itself returns only "skip", "true" or "false", so this text can come only from an
  // error that regular_file_exists threw.
  EXPECT_NE(result.find("Permission denied"), std::string::npos) << result;
}

// ---- targets ----

class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lookup also searches /Applications, so real programs there would mix with the expected
    // lists. A skip in SetUp keeps the test body from running.
    if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
  }
  test::Scratch s;
  fs::path home = s.root / "home";
  // Must stay below s and home: members are built in the order they are declared, and each of
  // these uses the one before.
  ScopedEnv env{"HOME", home.string()};
};

TEST_F(Targets, EditionsUnderHomeComeInEditionOrder) {
  const struct {
    std::vector<std::string> installed;
    std::vector<std::string> labels;
  } cases[] = {
      {{}, {}},
      {{"Discord Canary"}, {"Discord Canary"}},
      {{"Discord PTB", "Discord"}, {"Discord", "Discord PTB"}},
      {{"Discord Canary", "Discord", "Discord PTB"}, {"Discord", "Discord PTB", "Discord Canary"}},
  };
  for (const auto& c : cases) {
    // Clears the editions of the previous case, which would otherwise be found again.
    fs::remove_all(home);
    std::string expected;
    for (const auto& edition : c.installed) write_file(asar_under(home / "Applications", edition), "a");
    for (const auto& label : c.labels) {
      expected += label + "=" + asar_under(home / "Applications", label).string() + ";";
    }
    EXPECT_EQ(describe(find_asars()), expected);
  }
}

TEST_F(Targets, OnlyRegularFilesCountAndLinksKeepTheirOwnPath) {
  const auto apps = home / "Applications";
  fs::create_directories(asar_under(apps, "Discord"));  // a folder called app.asar
  make_link(s.root / "nowhere", asar_under(apps, "Discord PTB"));
  write_file(s.root / "real.asar", "a");
  make_link(s.root / "real.asar", asar_under(apps, "Discord Canary"));
  // The folder and the dangling link are passed over. The link to a real file counts, and is
  // reported by its own path rather than that of real.asar.
  EXPECT_EQ(describe(find_asars()), "Discord Canary=" + asar_under(apps, "Discord Canary").string() + ";");
}

TEST_F(Targets, PathIsJoinedNotMadeCanonical) {
  // Replaces the fixture's HOME with another spelling of the same folder, so the file written
  // through home is still found.
  ScopedEnv dotted{"HOME", (s.root / "." / "home").string()};
  write_file(asar_under(home / "Applications", "Discord"), "a");
  const auto targets = find_asars();
  ASSERT_EQ(targets.size(), 1u);
  // Paths compare component by component, so the "." matters: a result with it removed would not
  // be equal.
  EXPECT_EQ(targets[0].path, asar_under(s.root / "." / "home" / "Applications", "Discord"));
}

// Without a usable HOME the user database names the home; an empty HOME would otherwise
// make "Applications" a folder relative to the working directory.
TEST_F(Targets, HomeFromTheUserDatabaseWhenHomeIsUnsetOrEmpty) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_TRUE(entry && entry->pw_dir);
  std::vector<Target> from_database;
  {
    // Asks first with HOME set outright to the folder in the user database. Whatever that finds on
    // this machine, even nothing, is what the cases below must find.
    ScopedEnv database_home{"HOME", std::string(entry->pw_dir)};
    from_database = find_asars();
  }
  // A decoy: from the scratch root, the relative path "Applications/Discord.app/..." leads to this
  // file, so treating an empty HOME as a prefix would list it.
  write_file(asar_under(s.root / "Applications", "Discord"), "a");
  ScopedCwd in_scratch(s.root);
  const struct {
    const char* name;
    std::optional<std::string> home;
  } cases[] = {
      {"unset", std::nullopt},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv no_home{"HOME", c.home};
    EXPECT_EQ(describe(find_asars()), describe(from_database)) << c.name;
  }
}

TEST_F(Targets, RefusedAccessOnTheWayPassesToTheCaller) {
  fs::permissions(s.root, fs::perms::all);
  fs::create_directories(home / "Applications");
  // Set after the folders are made. The scratch root is open to all, so the refusal comes from
  // home, on the way to Applications.
  fs::permissions(home, fs::perms::owner_all);
  const auto result = test::in_child([] {
    if (!test::become_nobody()) return std::string("skip");
    return describe(find_asars());
  });
  if (result == "skip") GTEST_SKIP() << "cannot switch to the user nobody";
  // An unreadable home must not look like one without programs, which would give an empty string
  // here.
  EXPECT_NE(result.find("Permission denied"), std::string::npos) << result;
}

// The system-wide base needs a root folder of our own: a child process that chroots.
TEST_F(Targets, SystemFolderComesFirstAndAHomeOfRootListsTwice) {
  write_file(asar_under(s.root / "Applications", "Discord"), "a");
  write_file(asar_under(s.root / "Applications", "Discord PTB"), "a");
  write_file(asar_under(s.root / "u" / "Applications", "Discord"), "a");
  write_file(asar_under(s.root / "u" / "Applications", "Discord Canary"), "a");
  const auto in_root = [&](const char* home_dir) {
    return test::in_child([&] {
      // chroot leaves the working folder where it was, outside the new root, so chdir has to
      // follow. Without the right to do this, the caller skips the test.
      if (::chroot(s.root.c_str()) != 0 || ::chdir("/") != 0) return std::string("skip");
      ::setenv("HOME", home_dir, 1);
      return describe(find_asars());
    });
  };
  const auto with_user = in_root("/u");
  if (with_user == "skip") GTEST_SKIP() << "chroot is not allowed here";
  // Sorted by edition first and by base second: both Discord entries come before Discord PTB, and
  // within an edition the system folder precedes the home.
  EXPECT_EQ(with_user,
            "Discord=/Applications/Discord.app/Contents/Resources/app.asar;"
            "Discord=/u/Applications/Discord.app/Contents/Resources/app.asar;"
            "Discord PTB=/Applications/Discord PTB.app/Contents/Resources/app.asar;"
            "Discord Canary=/u/Applications/Discord Canary.app/Contents/Resources/app.asar;");
  // With "/" as home, both bases are /Applications. Duplicates are not removed, so each program
  // appears twice.
  EXPECT_EQ(in_root("/"),
            "Discord=/Applications/Discord.app/Contents/Resources/app.asar;"
            "Discord=/Applications/Discord.app/Contents/Resources/app.asar;"
            "Discord PTB=/Applications/Discord PTB.app/Contents/Resources/app.asar;"
            "Discord PTB=/Applications/Discord PTB.app/Contents/Resources/app.asar;");
}

// ---- asset directories ----

class Assets : public ::testing::Test {
 protected:
  // Puts a program file at `exe` (relative to the scratch root) and records it as started.
  fs::path place_program(const std::string& exe) {
    const auto path = s.root / exe;
    write_file(path, "#!");
    // The recorded path is shared by the whole process, so a test must record its own before any
    // lookup that depends on it.
    platform::record_executable_path(path.c_str());
    return path;
  }
  test::Scratch s;
  // Three folders deep, so cutting three components from the program folder leads back to the
  // scratch root.
  const std::string macos = "X.app/Contents/MacOS";
};

// The expected order is the folder holding the bundle, the program's real folder, the folder of
// the link it was started by, then the working folder. A folder that repeats an earlier one is
// dropped, so a start in the bundle folder gives two entries, not three.
TEST_F(Assets, DirectoriesInOrderEachOnce) {
  const struct {
    const char* name;
    const char* link_target;  // the program file is a link to this, when given
    const char* cwd;
    std::vector<std::string> expected;
  } cases[] = {
      {"started in the bundle folder", nullptr, "", {"", "X.app/Contents/MacOS"}},
      {"started elsewhere", nullptr, "work", {"", "X.app/Contents/MacOS", "work"}},
      {"started in the program folder", nullptr, "X.app/Contents/MacOS", {"", "X.app/Contents/MacOS"}},
      {"program is a link", "real/bin/qm", "work", {"", "real/bin", "X.app/Contents/MacOS", "work"}},
  };
  for (const auto& c : cases) {
    // The last case makes the program a link, and writing to a path left over as a link would go
    // to its target; each case therefore starts with no bundle.
    fs::remove_all(s.root / "X.app");
    fs::create_directories(s.root / "work");
    const auto exe = s.root / macos / "qm";
    if (c.link_target) {
      write_file(s.root / c.link_target, "#!");
      make_link(s.root / c.link_target, exe);
    } else {
      write_file(exe, "#!");
    }
    platform::record_executable_path(exe.c_str());
    ScopedCwd cwd(s.root / c.cwd);
    std::vector<fs::path> expected;
    // Joining an empty path would add a trailing slash, and a path with one does not equal the
    // same path without it.
    for (const auto& rel : c.expected) expected.push_back(rel.empty() ? s.root : s.root / rel);
    EXPECT_EQ(detail::asset_dirs(), expected) << c.name;
  }
}

TEST_F(Assets, BundleFolderReachedThroughALinkIsMadeCanonical) {
  fs::create_directories(s.root / "store");
  make_link(s.root / "store", s.root / "shortcut");
  write_file(s.root / "store" / macos / "qm", "#!");
  // The program is recorded by way of the link, while both expected folders lie under "store". The
  // working folder is also "store", and it drops out as a repeat only if the bundle folder was
  // resolved.
  platform::record_executable_path((s.root / "shortcut" / macos / "qm").c_str());
  ScopedCwd cwd(s.root / "store");
  const std::vector<fs::path> expected = {s.root / "store", s.root / "store" / macos};
  EXPECT_EQ(detail::asset_dirs(), expected);
}

TEST_F(Assets, ShortProgramPathHasNoBundleFolder) {
  // The program folder has just two components, so cutting three leaves no bundle folder. The
  // program folder is still listed although it does not exist.
  platform::record_executable_path("/qm-not-there/bin/qm");
  ScopedCwd cwd(s.root);
  const std::vector<fs::path> expected = {"/qm-not-there/bin", s.root};
  EXPECT_EQ(detail::asset_dirs(), expected);
}

TEST(AppDir, CutsThreeComponentsOfTheProgramFolderAsWritten) {
  // The file name goes first, then three components: "/a/b/X.app/Contents/MacOS" leaves "/a/b".
  // Nothing is resolved, so "." survives in "/a/.". If only the root or less would be left, the
  // result is empty.
  const struct {
    const char* exe;
    const char* expected;
  } cases[] = {
      {"/a/b/X.app/Contents/MacOS/qm", "/a/b"},
      {"/a/./X.app/Contents/MacOS/qm", "/a/."},
      {"/X.app/Contents/MacOS/qm", ""},
      {"/Contents/MacOS/qm", ""},
  };
  for (const auto& c : cases) {
    platform::record_executable_path(c.exe);
    EXPECT_EQ(app_dir(), fs::path(c.expected)) << c.exe;
  }
}

TEST_F(Assets, FirstDirectoryHoldingARegularFileWins) {
  // These values index dirs below, so both must keep the same order, which is also the order of
  // the search.
  enum Where { BUNDLE, PROGRAM, CWD };
  enum Kind { FILE, DIR, DANGLING, LINK };
  const struct {
    const char* name;
    std::vector<std::pair<Where, Kind>> placed;
    std::optional<Where> found;
  } cases[] = {
      {"beside the bundle and in the working folder", {{BUNDLE, FILE}, {CWD, FILE}}, BUNDLE},
      {"a folder of that name does not stop the search", {{BUNDLE, DIR}, {PROGRAM, FILE}}, PROGRAM},
      {"a dangling link does not stop the search", {{BUNDLE, DANGLING}, {CWD, FILE}}, CWD},
      {"only in the working folder", {{CWD, FILE}}, CWD},
      {"a link to a file is found under its own name", {{BUNDLE, LINK}}, BUNDLE},
      {"nowhere", {}, std::nullopt},
  };
  const fs::path dirs[] = {s.root, s.root / macos, s.root / "work"};
  for (const auto& c : cases) {
    // Wipes the whole scratch root, including the program and any fonts from the previous case, so
    // everything needed is made again below.
    fs::remove_all(s.root);
    fs::create_directories(s.root / "work");
    place_program(macos + "/qm");
    write_file(s.root / "elsewhere.woff", "font");
    for (const auto& [where, kind] : c.placed) {
      const auto path = dirs[where] / FONT_FILE;
      if (kind == FILE) write_file(path, "font");
      if (kind == DIR) fs::create_directories(path);
      if (kind == DANGLING) make_link(s.root / "none", path);
      // The expected path is the link's own, in the searched folder, not that of elsewhere.woff.
      if (kind == LINK) make_link(s.root / "elsewhere.woff", path);
    }
    ScopedCwd cwd(s.root / "work");
    const auto expected = c.found ? std::optional(dirs[*c.found] / FONT_FILE) : std::nullopt;
    EXPECT_EQ(find_font(), expected) << c.name;
    // Only the regular font is ever placed here, so finding a bold one would mean the two names
    // are mixed up.
    EXPECT_EQ(find_font_bold(), std::nullopt) << c.name;
  }
}

TEST_F(Assets, LookupIsRecomputedOnEveryCall) {
  place_program(macos + "/qm");
  fs::create_directories(s.root / "a");
  fs::create_directories(s.root / "b");
  write_file(s.root / "b" / FONT_BOLD_FILE, "bold");
  ScopedCwd in_a(s.root / "a");
  EXPECT_EQ(find_font_bold(), std::nullopt);
  // Only the working folder changes between the two calls. A remembered list of folders, or a
  // remembered miss, would make the second lookup fail.
  fs::current_path(s.root / "b");
  EXPECT_EQ(find_font_bold(), s.root / "b" / FONT_BOLD_FILE);
}

// Each run of digits becomes one number, so leading zeros vanish and "007x" gives 7. Folders above
// the last component do not count: of "/opt/app-1.0.9/Discord-0.0.305" only 0, 0 and 305 remain. A
// trailing slash does not hide the last name.
TEST(VersionKey, DigitRunsOfTheLastComponent) {
  const struct {
    const char* path;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"build-12.3-b7", {12, 3, 7}},
      {"/opt/app-1.0.9/Discord-0.0.305", {0, 0, 305}},
      {"no digits", {}},
      {"007x", {7}},
      {"1.2/", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::version_key(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace qm
