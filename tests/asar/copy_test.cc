// Copying the nodes of one archive into another.
#include <gtest/gtest.h>

#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/memory_stream.h"
#include "test_support.h"

namespace asar_test {
namespace {

using asar::AsarArchive;

// Copies `from` into a new archive at `to`, after `prepare` has added nodes to it.
void copy_archive(const fs::path& from, const fs::path& to,
                  const std::function<void(AsarArchive&)>& prepare = [](AsarArchive&) {}) {
  // The scopes are nested so that the source is open during the copy and closed before the target.
  // Nodes from prepare come first in the target, which decides their place in its body.
  asar::with_archive(to, "w", [&](AsarArchive& out) {
    prepare(out);
    asar::with_archive(from, "r", [&](AsarArchive& in) { out.pack_other_asar(in); });
  });
}

class CopyFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(CopyFixture, CopyReadsBackLikeTheOriginal) {
  Scratch tmp;
  copy_archive(fixture(GetParam()), tmp / "copy.asar");
  EXPECT_EQ(nodes_of(tmp / "copy.asar"), nodes_of(fixture(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Electron, CopyFixture,
                         ::testing::Values("a.asar", "icon.asar", "unpack.asar", "echo.asar",
                                           "empty.asar", "logo.asar", "cyclic-link2.asar"),
                         [](const auto& info) {
                           // GoogleTest accepts just letters, digits and underscores in these
                           // names, so "cyclic-link2.asar" becomes "cycliclink2".
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

TEST(Copy, UnpackedContentComesFromTheSideDirectory) {
  Scratch tmp;
  copy_archive(fixture("icon.asar"), tmp / "copy.asar");
  // The content has to land in the copy's own side directory, and the header must still mark the
  // node as unpacked.
  EXPECT_EQ(read_file(tmp / "copy.asar.unpacked/unpacked.ico"),
            read_file(fixture("icon.asar.unpacked/unpacked.ico")));
  EXPECT_TRUE(header_of(tmp / "copy.asar")["files"]["unpacked.ico"]["unpacked"]);
}

TEST(Copy, ExistingNodesAreReused) {
  Scratch tmp;
  // "side/f" is a single key with a slash in it, not a child in the header's "side" folder. It is
  // itself packed, with its byte in the body.
  write_raw_archive(tmp / "in.asar",
                    R"({"files":{"keep":{"files":{"new":{"size":1,"offset":"0"}}},)"
                    R"("wasfile":{"files":{"c":{"size":1,"offset":"1"}}},"wasdir":{"size":1,"offset":"2"},)"
                    R"("side":{"unpacked":true,"files":{}},"side/f":{"size":1,"offset":"0"}}})",
                    "abc");
  copy_archive(tmp / "in.asar", tmp / "out.asar", [](AsarArchive& out) {
    // keep/old is added while its folder is marked unpacked and stays unpacked, whereas keep/new,
    // copied later from a packed folder, does not.
    out._search_node_from_path("keep").unpacked = true;
    out.pack_stream("keep/old", std::make_shared<asar::MemoryStream>("o"));
    out.pack_stream("wasfile", std::make_shared<asar::MemoryStream>("w"));
    out._search_node_from_path("wasdir");
    out.pack_stream("wasdir/child", std::make_shared<asar::MemoryStream>("x"));
  });
  // The body follows from this: wasdir gives "c", its hidden child "x", keep/new "a" and wasfile/c
  // "b". keep/old and side/f are unpacked, and wasfile is now a folder, so none of them adds a
  // byte.
  std::map<std::string, Node> expected = {
      {"keep", {"dir", false}},       {"keep/old", {"file:o", true}},  {"keep/new", {"file:a", false}},
      {"wasfile", {"dir", false}},    {"wasfile/c", {"file:b", false}}, {"wasdir", {"file:c", false}},
      {"side", {"dir", false}},       {"side/f", {"file:a", true}}};
  EXPECT_EQ(nodes_of(tmp / "out.asar"), expected);
  // In node order: wasdir keeps its early place; its hidden child is still written.
  EXPECT_EQ(body_of(tmp / "out.asar"), "cxab");
}

TEST(Copy, MissingSideFileFailsWithItsPathAndKeepsWhatWasCopied) {
  Scratch tmp;
  write_raw_archive(tmp / "in.asar",
                    R"({"files":{"first":{"size":1,"offset":"0"},"u":{"size":1,"unpacked":true}}})", "a");
  expect_throw<asar::NotFoundError>([&] { copy_archive(tmp / "in.asar", tmp / "out.asar"); },
                                    [&](const auto& e) { EXPECT_EQ(e.path(), tmp / "in.asar.unpacked/u"); });
  EXPECT_EQ(nodes_of(tmp / "out.asar").at("first"), (Node{"file:a", false}));
}

}  // namespace
}  // namespace asar_test
