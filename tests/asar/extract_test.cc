// Extraction and single-file reads on hand-made archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "asar/asar.h"
#include "asar/errors.h"
#include "test_support.h"

namespace asar_test {
namespace {

// The link target is counted from the archive root, and "l" lies in the root, so it leads to the
// file with the three bytes.
const char* kSmall = R"({"files":{"d":{"files":{"f":{"size":3,"offset":"0"}}},"l":{"link":"d/f"}}})";

TEST(Extract, WithoutDestinationUsesTheWorkingDirectory) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", kSmall, "abc");
  fs::create_directory(tmp / "cwd");
  ScopedCwd in(tmp / "cwd");
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { a.extract(); });
  EXPECT_EQ(read_file(tmp / "cwd/d/f"), "abc");
  // Links are written as absolute paths below the resolved destination. The canonical form is
  // needed in case the scratch folder is itself reached through a link.
  EXPECT_EQ(fs::read_symlink(tmp / "cwd/l"), fs::canonical(tmp / "cwd") / "d/f");
}

TEST(Extract, RelativeDestinationIsCreatedAndMadeCanonical) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", kSmall, "abc");
  ScopedCwd in(tmp.root);
  // The folder "x" is never made, so "x/.." has to cancel out in the text for new/out to be the
  // destination.
  asar::extract_archive("a.asar", "x/../new/out");
  EXPECT_EQ(fs::read_symlink(tmp / "new/out/l"), fs::canonical(tmp.root) / "new/out/d/f");
}

// A destination below a linked folder is used as given; one that is a link is resolved.
TEST(Extract, LinkedDestinations) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", kSmall, "abc");
  fs::create_directory(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "via");
  // "out" is not there yet: it lands in real/out, while the link inside keeps the spelling through
  // "via".
  asar::extract_archive(tmp / "a.asar", tmp / "via/out");
  EXPECT_EQ(fs::read_symlink(tmp / "real/out/l"), tmp / "via/out/d/f");
  asar::extract_archive(tmp / "a.asar", tmp / "via");
  EXPECT_EQ(fs::read_symlink(tmp / "real/l"), fs::canonical(tmp / "real") / "d/f");
}

TEST(Extract, LinksReplaceFilesAndLinksAndNeedNoTarget) {
  Scratch tmp;
  // Neither "d/f" nor "nowhere" is in the archive, so both links dangle and are still made. One
  // takes the place of a regular file, the other of an older link.
  write_raw_archive(tmp / "a.asar", R"({"files":{"l":{"link":"d/f"},"m":{"link":"nowhere"}}})", "");
  write_file(tmp / "out/l", "old");
  fs::create_symlink("old-target", tmp / "out/m");
  asar::extract_archive(tmp / "a.asar", tmp / "out");
  EXPECT_EQ(fs::read_symlink(tmp / "out/l"), tmp / "out/d/f");
  EXPECT_EQ(fs::read_symlink(tmp / "out/m"), tmp / "out/nowhere");
}

TEST(Extract, LinkWhoseNameIsAFolderFails) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", R"({"files":{"l":{"link":"x"}}})", "");
  // "l" is now a folder with content. Extraction has to fail instead of removing it, and the file
  // inside must survive.
  write_file(tmp / "out/l/keep", "k");
  EXPECT_THROW(asar::extract_archive(tmp / "a.asar", tmp / "out"), fs::filesystem_error);
  EXPECT_EQ(read_file(tmp / "out/l/keep"), "k");
}

// One archive that tries to leave the destination; name becomes the suffix of the test's name, so
// it may hold just letters, digits and underscores.
struct Escape {
  const char* name;
  std::string header;
};

class Refused : public ::testing::TestWithParam<Escape> {};

// The headers share one order: "first", the offending entries, "after". The checks rely on it:
// what precedes the refusal is on disk, what follows is not. "evil" is looked for beside "out",
// where a climb of one level would put it.
TEST_P(Refused, NothingLandsOutsideTheDestination) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", GetParam().header, "abc");
  fs::create_directory(tmp / "out");
  EXPECT_THROW(asar::extract_archive(tmp / "a.asar", tmp / "out"), asar::ValueError);
  EXPECT_TRUE(fs::exists(tmp / "out/first")) << "nodes before the refused one are extracted";
  EXPECT_FALSE(fs::exists(tmp / "evil"));
  EXPECT_FALSE(fs::exists(tmp / "out/after"));
}

// In linkclimbsdeep "first/.." is the destination and the next ".." its parent. In throughlink
// "up" is made while "l" is still missing; once "l" points to the destination, "up" means its
// parent, and up/evil would land beside "out".
INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::Values(
    Escape{"linkclimbs", R"({"files":{"first":{"files":{}},"l":{"link":"../evil"},"after":{"files":{}}}})"},
    Escape{"linkclimbsdeep", R"({"files":{"first":{"files":{}},"l":{"link":"first/../../evil"},"after":{"files":{}}}})"},
    Escape{"linkabsolute", R"({"files":{"first":{"files":{}},"l":{"link":"/tmp/evil"},"after":{"files":{}}}})"},
    // A file written through a link that leads out of the destination.
    Escape{"throughlink", R"({"files":{"first":{"files":{}},"up":{"link":"l/.."},"l":{"link":"."},)"
                          R"("up/evil":{"size":3,"offset":"0"},"after":{"files":{}}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// What already lies at a file's name: a file is replaced, a link is written through
// when it stays inside and refused when it leads out.
TEST(Extract, ExistingEntriesAtAFilesName) {
  Scratch tmp;
  // The order of the entries matters: "old" and "in" can be checked as written because "out",
  // which is refused, comes last.
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"d":{"files":{"old":{"size":3,"offset":"0"},"in":{"size":3,"offset":"0"},)"
                    R"("out":{"size":3,"offset":"0"}}}}})",
                    "new");
  write_file(tmp / "outside", "keep");
  write_file(tmp / "out/d/old", "previous content");
  write_file(tmp / "out/d/target", "t");
  fs::create_symlink("target", tmp / "out/d/in");
  fs::create_symlink(tmp / "outside", tmp / "out/d/out");
  EXPECT_THROW(asar::extract_archive(tmp / "a.asar", tmp / "out"), asar::ValueError);
  EXPECT_EQ(read_file(tmp / "out/d/old"), "new");
  // The link "in" stayed in place and its target took the new bytes.
  EXPECT_EQ(read_file(tmp / "out/d/target"), "new");
  EXPECT_EQ(read_file(tmp / "outside"), "keep");
}

// Each link is fine when made, but once "c2" exists "l1" leads above the destination.
TEST(Extract, LinkThatLeadsOutOnlyInTheFinishedTreeIsRefused) {
  Scratch tmp;
  // While "c2" is missing, "c2/.." reads as the destination. With "c2" leading to "." it becomes
  // the destination's parent, so the links need a check after all of them exist.
  write_raw_archive(tmp / "a.asar", R"({"files":{"l1":{"link":"c2/.."},"c2":{"link":"."}}})", "");
  EXPECT_THROW(asar::extract_archive(tmp / "a.asar", tmp / "out"), asar::ValueError);
  // Here "c2" leads to "d", one level down, so "c2/.." is the destination itself and is accepted.
  write_raw_archive(tmp / "b.asar", R"({"files":{"l1":{"link":"c2/.."},"c2":{"link":"d"},"d":{"files":{}}}})", "");
  EXPECT_NO_THROW(asar::extract_archive(tmp / "b.asar", tmp / "fine"));
}

TEST(Extract, LinkToTheDestinationItselfIsAccepted) {
  Scratch tmp;
  // An empty link target counts as the root, just like ".".
  write_raw_archive(tmp / "a.asar", R"({"files":{"self":{"link":"."},"empty":{"link":""}}})", "");
  asar::extract_archive(tmp / "a.asar", tmp / "out");
  EXPECT_EQ(fs::canonical(tmp / "out/self"), fs::canonical(tmp / "out"));
  EXPECT_EQ(fs::canonical(tmp / "out/empty"), fs::canonical(tmp / "out"));
}

TEST(Extract, MissingSideFileStopsWithItsPath) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"first":{"size":1,"offset":"0"},"u":{"size":1,"unpacked":true},)"
                    R"("after":{"size":1,"offset":"1"}}})",
                    "ab");
  expect_throw<asar::NotFoundError>([&] { asar::extract_archive(tmp / "a.asar", tmp / "out"); },
                                    [&](const auto& e) { EXPECT_EQ(e.path(), tmp / "a.asar.unpacked/u"); });
  EXPECT_EQ(read_file(tmp / "out/first"), "a");
  EXPECT_FALSE(fs::exists(tmp / "out/u"));
  EXPECT_FALSE(fs::exists(tmp / "out/after"));
}

TEST(Extract, TruncatedArchiveFailsNamingTheFile) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"whole":{"size":2,"offset":"0"},"d":{"files":{"cut":{"size":10,"offset":"2"}}}}})",
                    "ab12345");
  expect_throw<asar::ValueError>([&] { asar::extract_archive(tmp / "a.asar", tmp / "out"); },
                                 [](const auto& e) { EXPECT_NE(std::string(e.what()).find("d/cut"), std::string::npos) << e.what(); });
  EXPECT_EQ(read_file(tmp / "out/whole"), "ab");
}

TEST(Extract, OffsetFarBeyondTheFileFailsLikeATruncation) {
  Scratch tmp;
  // The offset still fits a signed 64-bit integer, whose limit is about 9.22e18, but no byte lies
  // there; this must end in the same ValueError as a short file.
  write_raw_archive(tmp / "a.asar", R"({"files":{"f":{"size":5,"offset":"9000000000000000000"}}})", "x");
  EXPECT_THROW(asar::extract_archive(tmp / "a.asar", tmp / "out"), asar::ValueError);
}

// An empty file lacks none of its bytes wherever its offset points.
class EmptyFileOffset : public ::testing::TestWithParam<const char*> {};

TEST_P(EmptyFileOffset, IsExtractedEmpty) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    std::string(R"({"files":{"e":{"size":0,"offset":")") + GetParam() +
                        R"("},"after":{"size":2,"offset":"0"}}})",
                    "ab");
  asar::extract_archive(tmp / "a.asar", tmp / "out");
  EXPECT_EQ(tree_of(tmp / "out"), (Snapshot{{"e", "file:"}, {"after", "file:ab"}}));
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { EXPECT_EQ(a.read("e"), ""); });
}

// The body is two bytes long, so 0 lies inside it, 2 is its exact end and the others lie beyond.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyFileOffset,
                         ::testing::Values("0", "2", "3", "1000", "9000000000000000000"));

TEST(Extract, FilesGetDefaultModesPlusOwnerExecuteWhenFlagged) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"x":{"size":1,"offset":"0","executable":true},"p":{"size":1,"offset":"1"},)"
                    R"("u":{"size":1,"unpacked":true,"executable":true},"e":{"size":0,"offset":"2"}}})",
                    "ab");
  write_file(tmp / "a.asar.unpacked/u", "u");
  // The side file has mode 0600, so a mode copied from it would show up in the result for "u".
  fs::permissions(tmp / "a.asar.unpacked/u", fs::perms::owner_read | fs::perms::owner_write);
  ::mode_t old = ::umask(022);
  // With umask 022 a new file gets 0666 less 022, which is 0644; the executable flag adds the
  // owner's 0100 and gives 0744. The umask belongs to the whole process, so it is put back before
  // the checks.
  asar::extract_archive(tmp / "a.asar", tmp / "out");
  ::umask(old);
  auto mode = [&](const char* name) { return fs::status(tmp / "out" / name).permissions(); };
  EXPECT_EQ(mode("p"), static_cast<fs::perms>(0644));
  EXPECT_EQ(mode("x"), static_cast<fs::perms>(0744));
  EXPECT_EQ(mode("u"), static_cast<fs::perms>(0744));
  EXPECT_EQ(fs::file_size(tmp / "out/e"), 0u);
}

TEST(Read, KindsLinksAndMissingPaths) {
  Scratch tmp;
  // "l1" reaches d/f through "l2", "a" and "b" point at each other, and "gone" is listed as
  // unpacked but gets no side file.
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"d":{"files":{"f":{"size":3,"offset":"0"}}},"l1":{"link":"l2"},)"
                    R"("l2":{"link":"d/f"},"ld":{"link":"d"},"u":{"size":2,"unpacked":true},)"
                    R"("gone":{"size":2,"unpacked":true},"a":{"link":"b"},"b":{"link":"a"}}})",
                    "abc");
  write_file(tmp / "a.asar.unpacked/u", "uu");
  asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive& a) {
    // The root and folders read as empty content and are not an error.
    EXPECT_EQ(a.read(""), "");
    EXPECT_EQ(a.read("d"), "");
    EXPECT_EQ(a.read("d/f"), "abc");
    EXPECT_EQ(a.read("l1"), "abc") << "chains are followed";
    // With following switched off a link reads as empty, even though its target has content.
    EXPECT_EQ(a.read("l1", false), "");
    EXPECT_EQ(a.read("ld"), "");
    EXPECT_EQ(a.read("u"), "uu");
    // The cycle between "a" and "b" must end in an error and not in an endless loop.
    EXPECT_THROW(a.read("a"), asar::ValueError);
    EXPECT_THROW(a.read("gone"), asar::NotFoundError);
    EXPECT_THROW(a.read("d/missing"), asar::NotFoundError);
    // A missing parent is a KeyError, while a missing last component, as in "d/missing", is a
    // NotFoundError.
    EXPECT_THROW(a.read("x/y"), asar::KeyError);
    // A failed read must not leave a node behind, as a lookup that creates would.
    std::size_t before = a.metas.size();
    EXPECT_THROW(a.read("missing"), asar::NotFoundError);
    EXPECT_EQ(a.metas.size(), before);
  });
}

}  // namespace
}  // namespace asar_test
