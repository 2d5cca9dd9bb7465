// The client's entry script in the extracted tree: the file the manifest names, the
// loader line's removal and the marker test.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "engine/entry_script.h"
#include "engine/generated.h"
#include "engine/patch_error.h"
#include "support/files.h"
#include "support/scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string M(MARKER);

// What entry_file made of a tree: "entry <path below the tree>", "patch <message>" or "invalid".
std::string entry_outcome(const fs::path& src) {
  try {
    return "entry " + entry_file(src).lexically_relative(src).generic_string();
  } catch (const PatchError& e) {
    return std::string("patch ") + e.what();
  } catch (const std::invalid_argument&) {
    return "invalid";
  }
}

TEST(EntryFile, ManifestCases) {
  const std::string MISSING = "patch エントリファイルが見つかりません: ";
  const struct {
    std::optional<std::string> manifest;  // no value: no package.json
    std::vector<std::string> files;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"bundle.js"}, "entry bundle.js"},
      {std::nullopt, {}, MISSING + "bundle.js"},
      {R"({"main": "app_bootstrap/index.js"})", {"app_bootstrap/index.js"}, "entry app_bootstrap/index.js"},
      {"\xEF\xBB\xBF{\"main\": \"a.js\"}", {"a.js"}, "entry a.js"},
      {"{\"main\": \"\xFF.js\"}", {"bundle.js"}, "entry bundle.js"},  // not UTF-8
      {"{main: a.js}", {"bundle.js", "a.js"}, "entry bundle.js"},     // not JSON
      {R"({"name": "x"})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": ""})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": null})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": false})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": 0})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": -0.0})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": []})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": {}})", {"bundle.js"}, "entry bundle.js"},
      {R"({"main": "./lib//main.js"})", {"lib/main.js"}, "entry lib/main.js"},
      {R"({"main": "missing/../a.js"})", {"a.js"}, "entry a.js"},  // folded as Node folds it
      {R"({"main": "a.js/"})", {"a.js"}, MISSING + "a.js/"},
      {R"({"main": "a.js/."})", {"a.js"}, MISSING + "a.js/."},
      {R"({"main": "a.js/b/.."})", {"a.js"}, MISSING + "a.js/b/.."},
      {R"(["main"])", {"bundle.js"}, "invalid"},
      {R"({"main": true})", {"bundle.js"}, "invalid"},
      {R"({"main": 3})", {"bundle.js"}, "invalid"},
      {R"({"main": 18446744073709551615})", {"bundle.js"}, "invalid"},
      {R"({"main": ["a.js"]})", {"a.js"}, "invalid"},
      {R"({"main": "/etc/hostname"})", {}, "invalid"},
      {R"({"main": "../outside.js"})", {}, "invalid"},
      {R"({"main": "a/../../outside.js"})", {}, "invalid"},
      {R"({"main": "app"})", {"app/index.js"}, MISSING + "app"},
      {R"({"main": "index"})", {"index.js"}, MISSING + "index"},
  };
  for (const auto& c : cases) {
    test::Scratch s;
    const auto src = s.root / "src";
    fs::create_directories(src);
    if (c.manifest) write_file(src / "package.json", *c.manifest);
    for (const auto& f : c.files) write_file(src / f, "x");
    EXPECT_EQ(entry_outcome(src), c.expected) << c.manifest.value_or("(none)");
  }
}

TEST(EntryFile, ManifestThatIsAFolderIsIgnored) {
  test::Scratch s;
  fs::create_directories(s.root / "package.json");
  write_file(s.root / "bundle.js", "x");
  EXPECT_EQ(entry_outcome(s.root), "entry bundle.js");
}

std::string stripped(const std::string& data) {
  test::Scratch s;
  write_file(s.root / "in", data);
  {
    const platform::Fd in = platform::open_file(s.root / "in", O_RDONLY);
    const platform::Fd out = platform::open_file(s.root / "out", O_WRONLY | O_CREAT);
    strip_injection(in, out);
  }
  return read_file(s.root / "out");
}

TEST(StripInjection, RemovesOnlyAMarkedFirstLine) {
  const std::string long_line(200000, 'x');
  const struct {
    const char* name;
    std::string data, expected;
  } cases[] = {
      {"empty", "", ""},
      {"unmarked", "hello\nworld\n", "hello\nworld\n"},
      {"marked", M + "try{}\nclient();\n", "client();\n"},
      {"marker alone", M, ""},
      {"marker without line feed", M + "try{}", ""},
      {"marker cut short", M.substr(0, 16) + "\nx", M.substr(0, 16) + "\nx"},
      {"mark after a byte-order mark", "\xEF\xBB\xBF" + M + "\nx", "\xEF\xBB\xBF" + M + "\nx"},
      {"only one line goes", M + "a\n" + M + "b\nc", M + "b\nc"},
      {"long loader line", M + long_line + "\nrest", "rest"},
      {"long client text", M + "a\n" + long_line, long_line},
  };
  for (const auto& c : cases) EXPECT_EQ(stripped(c.data), c.expected) << c.name;
}

TEST(IsMarked, LooksAtTheFirstBytesOnly) {
  test::Scratch s;
  const struct {
    std::string data;
    bool expected;
  } cases[] = {{M + "\n", true}, {M, true}, {M.substr(0, 16), false}, {" " + M, false}, {"", false}};
  for (const auto& c : cases) {
    write_file(s.root / "entry.js", c.data);
    EXPECT_EQ(is_marked(s.root / "entry.js"), c.expected) << c.data;
  }
}

}  // namespace
}  // namespace qm
