#include "asar/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "asar/memory_stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using asar::Metadata;
using asar::Type;
using nlohmann::json;

// The call to set_dir also creates the children map, which a bare Metadata lacks. Tests that put
// children into the map depend on that.
Metadata dir_node(const std::string& path) {
  Metadata m{path};
  m.set_dir(false);
  return m;
}

std::shared_ptr<asar::MemoryStream> stream_of(const std::string& bytes) {
  return std::make_shared<asar::MemoryStream>(bytes);
}

TEST(ToDict, DirectoriesListOnlyTheirChildren) {
  Metadata dir = dir_node("d");
  EXPECT_EQ(dir.to_dict(), json::parse(R"({"files":{}})"));
  dir.unpacked = true;
  EXPECT_EQ(dir.to_dict(), json::parse(R"({"files":{}})")) << "a directory's flag is not written";
  Metadata link{"d/l"};
  link.set_link("x/y");
  (*dir.files)["l"] = &link;
  EXPECT_EQ(dir.to_dict(), json::parse(R"({"files":{"l":{"link":"x/y"}}})"));
}

// The name ends up in the test's name, where GoogleTest takes only letters, digits and
// underscores; hence "nointegrity" in one word.
struct FileCase {
  const char* name;
  bool unpacked;
  bool executable;
  bool has_integrity;
  const char* expected;
};

class FileToDict : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileToDict, WritesOffsetOrUnpackedAndTheFlags) {
  Metadata m{"f"};
  m.type = Type::FILE;
  m.size = 7;
  // Written as the text "12", not as a number, and left out altogether when the file is unpacked.
  m.offset = 12;
  m.unpacked = GetParam().unpacked;
  m.executable = GetParam().executable;
  // Not a full record, so it is held as plain JSON and written back unchanged, which keeps the
  // expected texts short.
  if (GetParam().has_integrity) m.integrity = asar::Integrity(nlohmann::ordered_json{{"hash", "h"}});
  EXPECT_EQ(m.to_dict(), json::parse(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileToDict, ::testing::Values(
    FileCase{"packed", false, false, true, R"({"size":7,"integrity":{"hash":"h"},"offset":"12"})"},
    FileCase{"unpacked", true, false, true, R"({"size":7,"integrity":{"hash":"h"},"unpacked":true})"},
    FileCase{"executable", false, true, true,
             R"({"size":7,"integrity":{"hash":"h"},"offset":"12","executable":true})"},
    FileCase{"nointegrity", false, false, false, R"({"size":7,"integrity":null,"offset":"12"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh node has no kind, size 0, offset 0 and neither flag, and to_dict falls back to the form
// of a packed file.
TEST(ToDict, NodeOfNoKindIsWrittenAsAFile) {
  Metadata m{"x"};
  EXPECT_EQ(m.to_dict(), json::parse(R"({"size":0,"integrity":null,"offset":"0"})"));
}

class ExecutableBit : public ::testing::TestWithParam<std::pair<fs::perms, bool>> {};

TEST_P(ExecutableBit, OnlyTheOwnerExecuteBitCounts) {
  asar_test::Scratch tmp;
  asar_test::write_file(tmp / "f", "abc");
  fs::permissions(tmp / "f", GetParam().first);
  Metadata m = dir_node("f");
  m.set_file(tmp / "f", false);
  EXPECT_EQ(m.executable, GetParam().second);
  EXPECT_EQ(m.to_dict().contains("executable"), GetParam().second);
}

// Each mode keeps the owner's read permission, since set_file has to read the file to hash it. The
// second, 0411, lets group and others execute but not the owner, and does not count.
INSTANTIATE_TEST_SUITE_P(Modes, ExecutableBit, ::testing::Values(
    std::pair{fs::perms::owner_read | fs::perms::owner_exec, true},
    std::pair{fs::perms::owner_read | fs::perms::group_exec | fs::perms::others_exec, false},
    std::pair{fs::perms::owner_read, false}));

TEST(SetFile, TakesSizeContentAndSourceFromTheFile) {
  asar_test::Scratch tmp;
  asar_test::write_file(tmp / "f", "hello");
  fs::create_symlink(tmp / "f", tmp / "l");
  Metadata m = dir_node("l");
  m.set_file(tmp / "l", true);
  EXPECT_EQ(m.type, Type::FILE);
  EXPECT_EQ(m.size, 5);
  EXPECT_TRUE(m.unpacked);
  // The path is stored as it was given, with the link unresolved, while size and integrity come
  // from the file the link points to.
  EXPECT_EQ(m.file_path, (tmp / "l").string());
  EXPECT_EQ(m.integrity, asar::Integrity(asar::get_file_integrity(tmp / "f")));
}

// The kind and the flag are set before the file is looked at, so a failure leaves a node half
// changed: it is a file now, but still has its old size of 3. Code that catches the error must not
// take such a node as complete.
TEST(SetFile, MissingFileLeavesKindAndFlagSet) {
  asar_test::Scratch tmp;
  Metadata m = dir_node("f");
  m.size = 3;
  EXPECT_THROW(m.set_file(tmp / "missing", true), fs::filesystem_error);
  EXPECT_EQ(m.type, Type::FILE);
  EXPECT_TRUE(m.unpacked);
  EXPECT_EQ(m.size, 3);
}

TEST(SetStream, MeasuresTheWholeStreamRewindsItAndKeepsTheFlag) {
  auto s = stream_of("0123456789");
  // Starts at the end, where measuring only what is left would give 0 in place of 10.
  s->seek(0, 2);
  Metadata m = dir_node("f");
  m.executable = true;
  m.file_path = "/somewhere";
  m.set_stream(s, false);
  EXPECT_EQ(m.size, 10);
  EXPECT_EQ(s->seek(0, 1), 0);
  EXPECT_TRUE(m.executable);
  // A node has one source: taking a stream clears the path of an earlier file.
  EXPECT_FALSE(m.file_path);
  EXPECT_EQ(m.file_reader, s);
}

TEST(SetDir, DropsChildrenSetLinkKeepsThem) {
  Metadata child = dir_node("d/c");
  Metadata d = dir_node("d");
  (*d.files)["c"] = &child;
  // The map keeps its child, but to_dict goes by the kind and writes only the link. The later
  // set_dir empties the map.
  d.set_link("elsewhere");
  EXPECT_EQ(d.files->size(), 1u);
  EXPECT_EQ(d.to_dict(), json::parse(R"({"link":"elsewhere"})"));
  d.set_dir(true);
  EXPECT_TRUE(d.files->empty());
  EXPECT_TRUE(d.unpacked);
}

TEST(SetFromOther, LinkCopiesOnlyPathKindAndTarget) {
  Metadata other{"o"};
  other.set_link("t");
  other.unpacked = true;
  Metadata m{"m"};
  m.type = Type::FILE;
  m.size = 9;
  m.set_from_other(other);
  EXPECT_EQ(m.path(), "o");
  EXPECT_EQ(m.type, Type::LINK);
  EXPECT_EQ(m.link, "t");
  EXPECT_FALSE(m.unpacked);
  EXPECT_EQ(m.size, 9);
}

TEST(SetFromOther, FileOntoDirectoryKeepsChildrenAndOffsetSharesTheStream) {
  Metadata other = dir_node("o");
  other.set_stream(stream_of("abc"), true);
  other.executable = true;
  other.offset = 40;
  Metadata child = dir_node("m/c");
  Metadata m = dir_node("m");
  m.offset = 7;
  (*m.files)["c"] = &child;
  m.set_from_other(other);
  EXPECT_EQ(m.type, Type::FILE);
  EXPECT_EQ(m.files->size(), 1u);
  // The offset belongs to the node's own place in its archive, so 40 is not copied over the 7.
  EXPECT_EQ(m.offset, 7);
  EXPECT_EQ(m.size, 3);
  EXPECT_TRUE(m.unpacked);
  EXPECT_TRUE(m.executable);
  EXPECT_EQ(m.integrity, other.integrity);
  // Both point to the same stream object and so share its position. Reading through one node moves
  // it for the other.
  EXPECT_EQ(m.file_reader, other.file_reader);
}

TEST(SetFromOther, DirectoryCopiesOnlyTheFlag) {
  Metadata other = dir_node("o");
  other.unpacked = true;
  Metadata m{"m"};
  m.set_stream(stream_of("abc"), false);
  m.set_from_other(other);
  EXPECT_EQ(m.type, Type::DIRECTORY);
  EXPECT_TRUE(m.unpacked);
  EXPECT_EQ(m.size, 3);
  // So a node of kind DIRECTORY may have no map at all, and code that walks children has to test
  // files before it uses it.
  EXPECT_FALSE(m.files) << "a node without a children map keeps lacking one";
}

}  // namespace
