// The archive object: modes, the node lookup and the scope.
#include <gtest/gtest.h>
#include <unistd.h>

#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/memory_stream.h"
#include "test_support.h"

namespace asar_test {
namespace {

TEST(Mode, OtherModesAreRefusedBeforeTheFileIsTouched) {
  Scratch tmp;
  write_file(tmp / "a.asar", "keep");
  for (const char* mode : {"rb", "wb", "a", ""}) {
    SCOPED_TRACE(mode);
    expect_throw<asar::ValueError>([&] { asar::AsarArchive a(tmp / "a.asar", mode); },
                                   [](const auto& e) { EXPECT_STREQ(e.what(), "AsarArchive requires mode 'r' or 'w'"); });
  }
  EXPECT_EQ(read_file(tmp / "a.asar"), "keep");
}

TEST(Mode, WriteModeTruncatesAtConstruction) {
  Scratch tmp;
  write_file(tmp / "a.asar", "old content");
  asar::AsarArchive a(tmp / "a.asar", "w");
  // The archive is still open here, so the empty file comes from the constructor and not from
  // closing.
  EXPECT_EQ(fs::file_size(tmp / "a.asar"), 0u);
  EXPECT_EQ(a.asar_unpacked, tmp / "a.asar.unpacked");
  EXPECT_TRUE(a.list().empty());
}

TEST(Mode, OpeningFailuresCarryTheErrno) {
  Scratch tmp;
  struct Case {
    fs::path path;
    const char* mode;
    std::errc code;
  };
  fs::create_directory(tmp / "ro");
  fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  bool root = ::geteuid() == 0;
  for (const Case& c : {Case{tmp / "missing.asar", "r", std::errc::no_such_file_or_directory},
                        Case{tmp / "no/dir.asar", "w", std::errc::no_such_file_or_directory},
                        Case{tmp / "ro/a.asar", "w", std::errc::permission_denied}}) {
    if (root && c.code == std::errc::permission_denied) continue;  // root writes anywhere
    SCOPED_TRACE(c.path);
    expect_throw<std::system_error>([&] { asar::AsarArchive a(c.path, c.mode); },
                                    [&](const auto& e) { EXPECT_EQ(e.code(), c.code); });
  }
}

// The order of the members matters: tmp is built before the archive that lies in it, and destroyed
// after it.
struct Lookup : ::testing::Test {
  Scratch tmp;
  asar::AsarArchive archive{tmp / "a.asar", "w"};
};

// Addresses are compared, so the lookup must return the root node itself and not an equal one.
// metas stays empty because the root is not counted there, even with create set.
TEST_F(Lookup, EmptyPathAndDotAreTheRoot) {
  for (bool create : {true, false}) {
    EXPECT_EQ(&archive._search_node_from_path("", create), &archive.header());
    EXPECT_EQ(&archive._search_node_from_path(".", create), &archive.header());
  }
  EXPECT_TRUE(archive.metas.empty());
}

TEST_F(Lookup, CreatesOnlyTheLastComponent) {
  expect_throw<asar::KeyError>([&] { archive._search_node_from_path("a/b"); },
                               [](const auto& e) { EXPECT_EQ(e.key(), "a"); });
  EXPECT_TRUE(archive.metas.empty());
  asar::Metadata& a = archive._search_node_from_path("a");
  asar::Metadata& c = archive._search_node_from_path("a/c");
  EXPECT_EQ(c.path(), "a/c");
  EXPECT_EQ(c.type, asar::Type::DIRECTORY);
  EXPECT_EQ(archive.list(), (std::vector<std::string>{"a", "a/c"}));
  EXPECT_EQ(&archive._search_node_from_path("a/./c/"), &c);
  EXPECT_EQ(&archive._search_node_from_path("a//c", false), &c);
  EXPECT_EQ(archive.metas.size(), 2u);
  EXPECT_EQ(a.files->size(), 1u);
}

TEST_F(Lookup, MissingLastComponentWithoutCreateIsNotFound) {
  archive._search_node_from_path("a");
  expect_throw<asar::NotFoundError>([&] { archive._search_node_from_path("a/c", false); },
                                    [](const auto& e) { EXPECT_EQ(e.path(), "a/c"); });
  EXPECT_EQ(archive.metas.size(), 1u);
}

TEST_F(Lookup, NodesBelowAFileAreHiddenFromTheHeader) {
  archive.pack_stream("f", std::make_shared<asar::MemoryStream>("abc"));
  // "f/x" does not exist yet, so it is a missing parent here; the next line can create it,
  // although "f" is a file.
  EXPECT_THROW(archive._search_node_from_path("f/x/y"), asar::KeyError);
  asar::Metadata& x = archive._search_node_from_path("f/x");
  EXPECT_EQ(archive.metas.back().get(), &x);
  // The child exists in memory, but a file's dictionary has no "files" entry, so it never reaches
  // the header.
  EXPECT_FALSE(archive._search_node_from_path("f").to_dict().contains("files"));
}

TEST(Scope, FailedWorkStillWritesWhatWasAddedAndThenFails) {
  Scratch tmp;
  EXPECT_THROW(asar::with_archive(tmp / "a.asar", "w",
                                  [](asar::AsarArchive& a) {
                                    a.pack_stream("one", std::make_shared<asar::MemoryStream>("1"));
                                    throw std::logic_error("work failed");
                                  }),
               std::logic_error);
  // Reading the archive back shows that it was completed after the exception, with a valid header
  // and the content of "one".
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) {
    EXPECT_EQ(a.list(), std::vector<std::string>{"one"});
    EXPECT_EQ(a.read("one"), "1");
  });
}

TEST(Scope, AFailedWriteReplacesTheWorksFailure) {
  Scratch tmp;
  write_file(tmp / "src", "abc");
  expect_throw<fs::filesystem_error>(
      [&] {
        asar::with_archive(tmp / "a.asar", "w", [&](asar::AsarArchive& a) {
          a.pack_file("f", tmp / "src");
          fs::remove(tmp / "src");
          throw std::logic_error("work failed");
        });
      },
      [](const auto& e) { EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory); });
}

TEST(Scope, AHeaderThatFailsToParseNeverRunsTheWork) {
  Scratch tmp;
  // Four zero bytes exist as a file but hold no usable header, so opening succeeds and parsing
  // throws before the callback is called.
  write_file(tmp / "a.asar", std::string(4, '\0'));
  bool ran = false;
  EXPECT_THROW(asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive&) { ran = true; }),
               asar::ValueError);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace asar_test
