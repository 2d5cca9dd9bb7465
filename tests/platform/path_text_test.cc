// Paths' lexical normal form, with ".." kept (paths on disk and in archives) and folded
// (a module path as Node resolves it).
#include <gtest/gtest.h>

#include "platform/path_text.h"

namespace qm::platform {
namespace {

TEST(NormalPathText, KeptAndFolded) {
  const struct {
    const char* given;
    const char* kept;
    const char* folded;
  } cases[] = {
      {"", ".", "."},
      {".", ".", "."},
      {"./", ".", "."},
      {"a//b/./c/", "a/b/c", "a/b/c"},
      {"a/../b", "a/../b", "b"},
      {"a/b/../../..", "a/b/../../..", ".."},
      {"../a/./../b", "../a/../b", "../b"},
      {"a/..", "a/..", "."},
      {"/x/./app.asar", "/x/app.asar", "/x/app.asar"},
      {"/../x", "/../x", "/x"},
      {"//x", "//x", "//x"},
      {"///x//", "/x", "/x"},
      {"/", "/", "/"},
      {"caf\xC3\xA9/../b", "caf\xC3\xA9/../b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normal_path_text(c.given), c.kept) << c.given;
    EXPECT_EQ(normal_path_text(c.given, DotDot::fold), c.folded) << c.given;
  }
}

}  // namespace
}  // namespace qm::platform
