// Where the window points Tcl and Tk for their script libraries.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"
#include "support/scoped.h"
#include "support/scratch.h"
#include "window/toolkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Four spellings of one executable must lead to the same two folders, so links and dot components
// have to be resolved before the parent folder is taken.
TEST(PointToolkit, UsesTheFoldersBesideTheResolvedExecutable) {
  test::Scratch scratch;
  fs::path real = scratch.root / "bundle/Contents/MacOS";
  // An empty file is enough, as the executable is only located and not run.
  test::write_file(real / "quellmarigold", "");
  fs::create_directories(real / "tcl-files");
  fs::create_directories(real / "tk-files");
  test::make_link(scratch.root / "bundle", scratch.root / "linked-bundle");
  test::make_link(real / "quellmarigold", scratch.root / "elsewhere/quellmarigold");
  struct Row {
    const char* name;
    fs::path exe;
  };
  for (const Row& r : {Row{"plain", real / "quellmarigold"},
                       Row{"through a linked folder", scratch.root / "linked-bundle/Contents/MacOS/quellmarigold"},
                       Row{"with dot components", real / "../MacOS/./quellmarigold"},
                       Row{"the file itself a link", scratch.root / "elsewhere/quellmarigold"}}) {
    // One variable starts with an old value and the other unset, so the call must both overwrite
    // and create.
    test::ScopedEnv tcl("TCL_LIBRARY", "/earlier/tcl");
    test::ScopedEnv tk("TK_LIBRARY", std::nullopt);
    point_toolkit_at_libraries(r.exe);
    // Compared as text: a path that still held a link or ".." would fail even if it named the same
    // folder.
    EXPECT_EQ(std::string(std::getenv("TCL_LIBRARY")), (real / "tcl-files").string()) << r.name;
    EXPECT_EQ(std::string(std::getenv("TK_LIBRARY")), (real / "tk-files").string()) << r.name;
  }
}

}  // namespace
}  // namespace qm
