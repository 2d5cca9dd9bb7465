// Packing a directory tree: links, unpack patterns, offsets, limits and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "asar/asar.h"
#include "asar/errors.h"
#include "test_support.h"

namespace asar_test {
namespace {

using Json = nlohmann::ordered_json;

// Goes down one folder at a time, through "files" at each level. For "lib/cur" the loop steps into
// lib and leaves rest as "cur", which the return looks up. A missing name makes at() throw, which
// fails the test. The result refers into header, so header has to outlive it.
const Json& entry(const Json& header, const std::string& path) {
  const Json* at = &header;
  std::string rest = path;
  for (std::size_t cut; (cut = rest.find('/')) != std::string::npos; rest = rest.substr(cut + 1)) {
    at = &at->at("files").at(rest.substr(0, cut));
  }
  return at->at("files").at(rest);
}

TEST(Pack, EmptyDirectoryGivesAnArchiveWithoutEntries) {
  Scratch tmp;
  fs::create_directory(tmp / "src");
  asar::create_archive(tmp / "src", tmp / "a.asar");
  // The header text starts after a prefix of 16 bytes.
  EXPECT_EQ(read_file(tmp / "a.asar").substr(16), R"({"files":{}})");
}

TEST(Pack, MissingOrNoSourceFails) {
  Scratch tmp;
  expect_throw<fs::filesystem_error>([&] { asar::create_archive(tmp / "missing", tmp / "a.asar"); },
                                     [](const auto& e) { EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory); });
  expect_throw<asar::ValueError>([&] { asar::create_archive(std::nullopt, tmp / "b.asar"); },
                                 [](const auto& e) { EXPECT_STREQ(e.what(), "src path not provided"); });
}

// Packing that fails part-way leaves whatever stood at the target as it was, and nothing
// of the new archive anywhere; packing that succeeds replaces the target.
TEST(Pack, TargetIsReplacedOnlyOnSuccess) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& src)> make;  // a tree that fails to pack
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}},
      {"fifo",
       [](const fs::path& src) {
         write_file(src / "a.js", "a");
         ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);
       }},
      {"linkoutside",
       [](const fs::path& src) {
         write_file(src / "a.js", "a");
         fs::create_symlink("/", src / "out");
       }},
  };
  for (const Case& c : cases) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existed ? " over an archive" : ""));
      Scratch tmp;
      fs::create_directories(tmp / "at");
      if (std::string(c.name) != "missing") fs::create_directory(tmp / "src");
      c.make(tmp / "src");
      if (existed) write_file(tmp / "at/a.asar", "the old archive");
      EXPECT_ANY_THROW(asar::create_archive(tmp / "src", tmp / "at/a.asar"));
      const Snapshot before = existed ? Snapshot{{"a.asar", "file:the old archive"}} : Snapshot{};
      EXPECT_EQ(tree_of(tmp / "at"), before);
    }
  }
  Scratch tmp;
  write_file(tmp / "src/a.js", "a");
  write_file(tmp / "a.asar", "the old archive");
  asar::create_archive(tmp / "src", tmp / "a.asar");
  EXPECT_EQ(tree_of(tmp.root), (Snapshot{{"a.asar", "file:" + read_file(tmp / "a.asar")}, {"src", "dir"}, {"src/a.js", "file:a"}}));
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { EXPECT_EQ(a.read("a.js"), "a"); });
}

TEST(Pack, SourceThatIsAFileFails) {
  Scratch tmp;
  write_file(tmp / "f", "x");
  EXPECT_THROW(asar::create_archive(tmp / "f", tmp / "a.asar"), fs::filesystem_error);
}

// A tree with links in it, packed from its own path, a relative path, "" in its own
// folder, and through a linked folder: the headers are the same.
TEST(Pack, SourceIsTakenInCanonicalForm) {
  Scratch tmp;
  write_file(tmp / "src/lib/next/x.js", "x");
  // The link's own text is relative to lib, its folder. The header stores the target from the root
  // of the tree, so "next/x.js" becomes "lib/next/x.js".
  fs::create_symlink("next/x.js", tmp / "src/lib/cur");
  fs::create_directory_symlink(tmp / "src", tmp / "via");
  asar::create_archive(tmp / "src", tmp / "direct.asar");
  Json expected = header_of(tmp / "direct.asar");
  EXPECT_EQ(entry(expected, "lib/cur")["link"], "lib/next/x.js") << "relative to the root";
  asar::create_archive(tmp / "via", tmp / "via.asar");
  EXPECT_EQ(header_of(tmp / "via.asar"), expected);
  {
    // The working folder belongs to the whole process. ScopedCwd sets it for this block only, and
    // "rel.asar" is created in it too.
    ScopedCwd in(tmp.root);
    asar::create_archive(fs::path("src"), "rel.asar");
  }
  EXPECT_EQ(header_of(tmp / "rel.asar"), expected);
  {
    ScopedCwd in(tmp / "src");
    asar::create_archive(fs::path(""), tmp / "cwd.asar");
  }
  EXPECT_EQ(header_of(tmp / "cwd.asar"), expected);
}

TEST(Pack, LinksAreNeverFollowedInto) {
  Scratch tmp;
  write_file(tmp / "src/dir/f", "f");
  fs::create_directory_symlink("dir", tmp / "src/ld");
  fs::create_symlink("missing/file", tmp / "src/dangling");
  asar::create_archive(tmp / "src", tmp / "a.asar");
  Json header = header_of(tmp / "a.asar");
  // Comparing the whole entry also shows that ld has no "files" of its own: the linked folder is
  // not listed a second time.
  EXPECT_EQ(entry(header, "ld"), (Json{{"link", "dir"}}));
  // The target need not exist. Its path is enough to show that it stays inside the tree.
  EXPECT_EQ(entry(header, "dangling"), (Json{{"link", "missing/file"}}));
  EXPECT_EQ(entry(header, "dir/f")["size"], 1);
}

struct BadLink {
  const char* name;
  const char* target;  // relative to the link's folder, src/
  bool out_of_range;   // otherwise an invalid value
};

class RefusedLink : public ::testing::TestWithParam<BadLink> {};

// A write scope writes the archive also when packing fails; create_archive does not.
TEST_P(RefusedLink, FailsAndTheWriteScopeKeepsTheNodesSoFar) {
  Scratch tmp;
  write_file(tmp / "outside", "o");
  fs::create_directory(tmp / "src");
  fs::create_symlink(GetParam().target, tmp / "src/l");
  auto pack = [&] { asar::with_archive(tmp / "a.asar", "w", [&](asar::AsarArchive& a) { a.pack(tmp / "src"); }); };
  if (GetParam().out_of_range) EXPECT_THROW(pack(), asar::OutOfRangeError);
  else EXPECT_THROW(pack(), asar::ValueError);
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) {
    EXPECT_EQ(a.list(), std::vector<std::string>{"l"});
  });
}

// "." and "../src", seen from src/, both name the packed root itself and are out of range. The
// other two point outside the tree and are invalid values.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedLink, ::testing::Values(
    BadLink{"outside", "../outside", false}, BadLink{"absolute", "/etc/passwd", false},
    BadLink{"root", ".", true}, BadLink{"rootbyname", "../src", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnpackCase {
  const char* name;
  // No pattern and an empty one both leave every file packed.
  std::optional<std::string> pattern;
  std::vector<std::string> unpacked;  // file paths expected in the side directory
};

class Unpack : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(Unpack, ChoosesFilesByTheirOwnOrTheirFoldersBaseName) {
  Scratch tmp;
  for (const char* f : {"a.node", "b.js", "lib/c.node", "res/r.txt", "res/img/i.png", "res/img/n.node",
                        "caf\xC3\xA9", "\xE7\xA9\xBA", "\xC3\xA9t\xC3\xA9/x"}) {
    write_file(tmp / "src" / f, f);
  }
  asar::create_archive(tmp / "src", tmp / "a.asar", GetParam().pattern);
  std::vector<std::string> found;
  asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive& a) {
    for (const auto& node : a.metas) {
      if (node->type == asar::Type::FILE && node->unpacked) {
        found.push_back(node->path());
        EXPECT_EQ(read_file(tmp / "a.asar.unpacked" / node->path()), node->path());
      }
    }
  });
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, GetParam().unpacked);
}

// "[ri]*" takes n.node through its folder img, not through its own name. "[!a]" takes the file x
// by its own one-character name, though its folder's name has three characters.
INSTANTIATE_TEST_SUITE_P(Cases, Unpack, ::testing::Values(
    UnpackCase{"none", std::nullopt, {}}, UnpackCase{"empty", "", {}},
    UnpackCase{"node", "*.node", {"a.node", "lib/c.node", "res/img/n.node"}},
    UnpackCase{"casesensitive", "*.NODE", {}}, UnpackCase{"slash", "lib/*.node", {}},
    UnpackCase{"folder", "res", {"res/r.txt"}},
    UnpackCase{"folderorname", "[ri]*", {"res/img/i.png", "res/img/n.node", "res/r.txt"}},
    UnpackCase{"questionmarkisonecharacter", "caf?", {"caf\xC3\xA9"}},
    UnpackCase{"setofonecharacter", "[\xE7\xA9\xBA]", {"\xE7\xA9\xBA"}},
    UnpackCase{"negatedset", "[!a]", {"\xC3\xA9t\xC3\xA9/x", "\xE7\xA9\xBA"}},
    UnpackCase{"rangeonfolder", "[\xC3\xA0-\xC3\xBC]t[\xC3\xA0-\xC3\xBC]", {"\xC3\xA9t\xC3\xA9/x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pack, OffsetsRunInListingOrderAndSkipUnpackedFiles) {
  Scratch tmp;
  write_file(tmp / "ten", std::string(10, 't'));
  write_file(tmp / "zero", "");
  write_file(tmp / "five", std::string(5, 'f'));
  asar::AsarArchive a(tmp / "a.asar", "w");
  a.pack_file("ten", tmp / "ten");
  a.pack_file("u", tmp / "ten", true);
  a.pack_file("zero", tmp / "zero");
  a.pack_file("five", tmp / "five");
  std::vector<std::int64_t> offsets;
  for (const auto& node : a.metas) offsets.push_back(node->offset);
  // ten starts at 0 and fills 10 bytes. u is unpacked, keeps 0 and adds nothing. zero starts at 10
  // and adds nothing, so five also starts at 10 and the body ends at 15.
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 0, 10, 10}));
  EXPECT_EQ(a.body_offset(), 15);
}

// A plain open of a pipe for reading waits for a writer, and here none ever comes. The refusal has
// to come from the kind of the file, before its content is touched.
TEST(Pack, PipesAndDevicesAreRefused) {
  Scratch tmp;
  fs::create_directory(tmp / "src");
  ASSERT_EQ(::mkfifo((tmp / "src/fifo").c_str(), 0600), 0);
  EXPECT_THROW(asar::create_archive(tmp / "src", tmp / "a.asar"), asar::ValueError);
}

// Sparse files, so the sizes cost no disk; hashing 4 GiB still takes seconds.
class SizeLimit : public ::testing::TestWithParam<std::tuple<std::uint64_t, bool, bool>> {};

TEST_P(SizeLimit, PackedFilesStopAtUint32Max) {
  auto [size, unpacked, accepted] = GetParam();
  Scratch tmp;
  write_file(tmp / "data/big.bin", "");
  fs::resize_file(tmp / "data/big.bin", size);
  asar::AsarArchive a(tmp / "a.asar", "w");
  a._search_node_from_path("data");
  if (accepted) {
    a.pack_file("data/big.bin", tmp / "data/big.bin", unpacked);
    EXPECT_EQ(a.body_offset(), unpacked ? 0 : static_cast<std::int64_t>(size));
    return;
  }
  expect_throw<asar::ValueError>([&, unpacked = unpacked] { a.pack_file("data/big.bin", tmp / "data/big.bin", unpacked); },
                                 [](const auto& e) {
                                   EXPECT_STREQ(e.what(), "data/big.bin: file size can not be larger than 4.2GB");
                                 });
  EXPECT_EQ(a.metas.back()->type, asar::Type::FILE) << "hashed and made a file before the test";
  EXPECT_TRUE(a.metas.back()->integrity);
}

// The limit itself is allowed: 4294967295 bytes pass and one more is refused. Unpacked files are
// not held to it.
INSTANTIATE_TEST_SUITE_P(Cases, SizeLimit, ::testing::Values(
    std::tuple{std::uint64_t{UINT32_MAX}, false, true},
    std::tuple{std::uint64_t{UINT32_MAX} + 1, false, false},
    std::tuple{std::uint64_t{UINT32_MAX} + 1, true, true}));

}  // namespace
}  // namespace asar_test
