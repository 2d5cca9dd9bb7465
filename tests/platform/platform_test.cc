// The stand-in platform services: the program's path from argv[0], languages from the environment.
#include <gtest/gtest.h>

#include <vector>

#include "platform/peak_memory.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/scoped.h"
#include "support/scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(ExecutablePath, MadeAbsoluteOrSearchedOnPath) {
  test::Scratch s;
  test::write_file(s.root / "plain" / "qm-tool", "#!");  // not executable: skipped
  test::write_file(s.root / "bin" / "qm-tool", "#!");
  fs::permissions(s.root / "bin" / "qm-tool", fs::perms::owner_all);
  test::write_file(s.root / "cwd" / "qm-here", "#!");
  fs::permissions(s.root / "cwd" / "qm-here", fs::perms::owner_all);
  test::ScopedCwd cwd(s.root / "cwd");
  // Searched from left to right: a folder that does not exist, one whose qm-tool is not
  // executable, the one with the right qm-tool, and an empty entry after the last colon, which
  // means the working folder.
  const auto path = "/qm-none:" + (s.root / "plain").string() + ":" + (s.root / "bin").string() + ":";
  ScopedEnv env("PATH", path);
  const struct {
    const char* argv0;
    // Paths compare component by component, so "." and ".." must come back as they were given. A
    // name found through the empty entry keeps a ".", while a name found nowhere is simply joined
    // to the working folder.
    fs::path expected;
  } cases[] = {
      {"/abs/../qm", "/abs/../qm"},
      {"sub/./qm", s.root / "cwd" / "sub/./qm"},
      {"qm-tool", s.root / "bin" / "qm-tool"},
      {"qm-here", s.root / "cwd" / "." / "qm-here"},  // the empty PATH entry
      {"qm-unknown", s.root / "cwd" / "qm-unknown"},
  };
  for (const auto& c : cases) {
    // Each call replaces the path recorded by the case before.
    platform::record_executable_path(c.argv0);
    EXPECT_EQ(platform::executable_path(), c.expected) << c.argv0;
  }
}

TEST(PreferredLanguages, LanguageListThenLocaleVariables) {
  using Env = std::optional<std::string>;
  const struct {
    // LANGUAGE is split at colons and comes first, then the other three in this order. Empty
    // pieces and empty variables add nothing: "::ja::" gives just "ja".
    Env language, lc_all, lc_messages, lang;
    std::vector<std::string> expected;
  } cases[] = {
      {"ja:en_US", "de_DE.UTF-8", "fr_FR", "C.UTF-8", {"ja", "en_US", "de_DE.UTF-8", "fr_FR", "C.UTF-8"}},
      {std::nullopt, std::nullopt, std::nullopt, "ja_JP.UTF-8", {"ja_JP.UTF-8"}},
      {"::ja::", "", std::nullopt, "", {"ja"}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // The guards last until the end of the iteration, so all four settings hold during the call
    // below.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages),
        l("LANG", c.lang);
    EXPECT_EQ(platform::preferred_languages(), c.expected);
  }
}

// A child that touches 64 MiB is counted in bytes: not in KiB (a 1024th) nor twice converted.
TEST(ChildrenPeakMemory, CountsBytes) {
  constexpr std::uint64_t touched = 64u << 20;
  EXPECT_EQ(test::in_child([&] {
    std::vector<char> block(touched);
    // Volatile stores, one a page, so the compiler keeps the block and every page is resident.
    volatile char* bytes = block.data();
    for (std::size_t at = 0; at < touched; at += 4096) bytes[at] = 1;
    return std::string("touched");
  }), "touched");
  const std::uint64_t peak = platform::children_peak_memory_bytes();
  EXPECT_GE(peak, touched);
  EXPECT_LT(peak, touched * 256);
}

}  // namespace
}  // namespace qm
