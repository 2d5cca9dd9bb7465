// The real archives written by Electron's packer: extraction, reading, and packing an
// extracted tree again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/integrity.h"
#include "test_support.h"

namespace asar_test {
namespace {

using Json = nlohmann::ordered_json;

// Archives that survive a round trip of extraction and packing. Those with looping links are
// listed under Cyclic, because create_archive throws on them.
const std::vector<std::string> kAcyclic = {
    "a.asar",   "echo.asar",   "empty.asar",  "icon.asar",   "logo.asar",
    "main-module-app.asar",    "pdf.asar",    "script.asar", "unpack.asar",
    "video.asar", "web.asar",  "worker_threads.asar"};

// Visits every entry of a header object with its "/"-joined path.
void walk(const Json& dir, const std::string& prefix,
          const std::function<void(const std::string&, const Json&)>& visit) {
  // Goes depth first, with a directory visited before its children; the root itself gets no visit.
  // For a header whose directory a holds b, visit sees "a" and then "a/b". at() throws when the
  // object has no "files".
  for (const auto& [name, entry] : dir.at("files").items()) {
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    visit(path, entry);
    // A link is visited once and not followed, since its entry has no "files", so a loop of links
    // can't make the walk endless.
    if (entry.contains("files")) walk(entry, path, visit);
  }
}

bool owner_exec(const fs::path& p) {
  return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class Fixture : public ::testing::TestWithParam<std::string> {};

// Electron's own header is the oracle: kinds, link targets, sizes, SHA-256 digests.
TEST_P(Fixture, ExtractionMatchesTheHeaderElectronWrote) {
  Scratch tmp;
  fs::path out = tmp / "out";
  asar::extract_archive(fixture(GetParam()), out);
  int checked = 0;
  walk(header_of(fixture(GetParam())), "", [&](const std::string& path, const Json& entry) {
    SCOPED_TRACE(path);
    fs::path p = out / path;
    ++checked;
    // symlink_status() looks at the path itself, so a link to a directory does not pass as a
    // directory.
    if (entry.contains("files")) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(p)));
    } else if (entry.contains("link")) {
      // ASSERT returns from the lambda only: the rest of this entry is skipped, since
      // read_symlink() would throw on a path that is no link, and walk goes on with the next
      // entry.
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(p)));
      // Header targets count from the archive root, and extraction puts the destination in front:
      // a target "d/f" becomes out/d/f.
      EXPECT_EQ(fs::read_symlink(p), out / entry["link"].get<std::string>());
    } else {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
      EXPECT_EQ(fs::file_size(p), entry["size"].get<std::uint64_t>());
      // A missing "executable" means false, so a file without the flag must also come out without
      // the owner's execute bit.
      EXPECT_EQ(owner_exec(p), entry.value("executable", false));
      if (entry.contains("integrity")) {
        auto ours = asar::get_file_integrity(p).to_json();
        EXPECT_EQ(ours["hash"], entry["integrity"]["hash"]);
        // Electron lists one block for empty content, this library none.
        if (fs::file_size(p) > 0) {
          EXPECT_EQ(ours["blocks"], entry["integrity"]["blocks"]);
        }
      }
    }
  });
  // Without this, a header with no entries would pass, as the lambda would not have run.
  EXPECT_GT(checked, 0);
}

// Packing the extracted tree again keeps paths, kinds, link targets, contents and flags.
TEST_P(Fixture, ExtractPackExtractKeepsTheTree) {
  Scratch tmp;
  asar::extract_archive(fixture(GetParam()), tmp / "one");
  asar::create_archive(tmp / "one", tmp / "re.asar");
  asar::extract_archive(tmp / "re.asar", tmp / "two");
  Snapshot before = tree_of(tmp / "one");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(tree_of(tmp / "two"), before);
  EXPECT_FALSE(fs::exists(tmp / "re.asar.unpacked")) << "no unpack pattern: all in the body";
}

// The repacked archive reads back node for node like the original.
TEST_P(Fixture, RepackedArchiveReadsLikeTheOriginal) {
  Scratch tmp;
  asar::extract_archive(fixture(GetParam()), tmp / "one");
  asar::create_archive(tmp / "one", tmp / "re.asar");
  auto expected = nodes_of(fixture(GetParam()));
  for (auto& [path, node] : expected) node.unpacked = false;  // packed with no pattern: all in the body
  EXPECT_EQ(nodes_of(tmp / "re.asar"), expected);
}

INSTANTIATE_TEST_SUITE_P(Electron, Fixture, ::testing::ValuesIn(kAcyclic),
                         [](const auto& info) {
                           // GoogleTest parameter names allow no dots or dashes:
                           // main-module-app.asar becomes mainmoduleapp, worker_threads.asar
                           // becomes workerthreads.
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::erase(name, '-');
                           std::erase(name, '_');
                           return name;
                         });

struct CyclicCase {
  const char* archive;
  std::map<std::string, std::string> links;  // name -> target inside the destination
};

class Cyclic : public ::testing::TestWithParam<CyclicCase> {};

TEST_P(Cyclic, ExtractionCreatesTheLinks) {
  Scratch tmp;
  asar::extract_archive(fixture(GetParam().archive), tmp / "out");
  for (const auto& [name, target] : GetParam().links) {
    EXPECT_EQ(fs::read_symlink(tmp / "out" / name), tmp / "out" / target) << name;
  }
}

TEST_P(Cyclic, ReadingALinkFails) {
  asar::with_archive(fixture(GetParam().archive), "r", [&](asar::AsarArchive& a) {
    for (const auto& [name, target] : GetParam().links) {
      // By default read follows the link and fails; with false as second argument it stays on the
      // link and gives an empty text.
      EXPECT_THROW(a.read(name), asar::Error) << name;
      EXPECT_EQ(a.read(name, false), "") << name;
    }
  });
}

TEST_P(Cyclic, PackingTheExtractedLinksFailsWithTheLoopError) {
  Scratch tmp;
  asar::extract_archive(fixture(GetParam().archive), tmp / "out");
  expect_throw<fs::filesystem_error>([&] { asar::create_archive(tmp / "out", tmp / "re.asar"); },
                                     [](const auto& e) { EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels); });
}

// Loops of three shapes: a link to itself, two links to each other, and a link whose target lies
// below itself, where resolving a/b needs a first.
INSTANTIATE_TEST_SUITE_P(Electron, Cyclic,
                         ::testing::Values(CyclicCase{"cyclic-link.asar", {{"a", "a"}}},
                                           CyclicCase{"cyclic-link2.asar", {{"a", "b"}, {"b", "a"}}},
                                           CyclicCase{"cyclic-dir-link.asar", {{"a", "a/b"}}}),
                         [](const auto& info) {
                           std::string name = info.param.archive;
                           std::erase(name, '-');
                           return name.substr(0, name.find('.'));
                         });

TEST(ElectronUnpacked, SideFilesAreExtractedAndPackedIntoTheBody) {
  Scratch tmp;
  asar::extract_archive(fixture("icon.asar"), tmp / "out");
  // The expected content is taken from the side directory icon.asar.unpacked, not from the archive
  // body.
  EXPECT_EQ(read_file(tmp / "out/unpacked.ico"),
            read_file(fixture("icon.asar.unpacked/unpacked.ico")));
  asar::create_archive(tmp / "out", tmp / "re.asar");
  Json header = header_of(tmp / "re.asar");
  // create_archive got no unpack pattern, so the file that lay beside the archive now has an
  // offset in the body.
  EXPECT_FALSE(header["files"]["unpacked.ico"].contains("unpacked"));
  EXPECT_TRUE(header["files"]["unpacked.ico"].contains("offset"));
}

TEST(ElectronExecutable, FlagSurvivesExtractAndPack) {
  Scratch tmp;
  asar::extract_archive(fixture("echo.asar"), tmp / "out");
  EXPECT_TRUE(owner_exec(tmp / "out/echo"));
  asar::create_archive(tmp / "out", tmp / "re.asar");
  EXPECT_EQ(header_of(tmp / "re.asar")["files"]["echo"]["executable"], true);
}

}  // namespace
}  // namespace asar_test
