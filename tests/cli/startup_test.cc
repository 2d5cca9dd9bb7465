// Start-up in a child process each time: working folder, locale and LANG, standard streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "engine/action.h"
#include "quellmarigold/cli.h"
#include "quellmarigold/startup.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The locale a process ends up with when every attempt is refused, or "en_US.UTF-8" when
// this machine has it: the last resort of the locale choice.
std::string last_resort() {
  // setlocale returns null and leaves the locale as it was when a name is refused, so the child is
  // then still in the "C" locale every process begins with. The child also keeps the attempt from
  // changing the locale of the test process.
  return test::in_child([] { return std::string(std::setlocale(LC_ALL, "en_US.UTF-8") ? "en_US.UTF-8" : "C"); });
}

// Gives the name take_locale chose, but only if LANG in the same child agrees with it. A mismatch
// gives a text that no table expects, so one comparison checks both the result and the
// environment.
std::string lang_after(const std::vector<std::string>& languages, const std::optional<std::string>& locpath) {
  return test::in_child([&] {
    // Must come before take_locale, since the C library looks in this folder when a locale is
    // loaded.
    if (locpath) ::setenv("LOCPATH", locpath->c_str(), 1);
    const auto chosen = take_locale(languages);
    const char* lang = std::getenv("LANG");
    // An unset LANG is compared as an empty string, because getenv then returns null.
    return chosen == (lang ? lang : "") ? chosen : "LANG differs: " + chosen;
  });
}

// The fallback depends on the locales installed here, so it is measured first and the table refers
// to it instead of a fixed name.
TEST(Locale, FirstPreferredLanguageThenUnixFormThenEnglish) {
  const auto fallback = last_resort();
  const struct {
    std::vector<std::string> languages;
    std::string expected;
  } cases[] = {
      {{"C.UTF-8"}, "C.UTF-8"},
      {{"C.UTF-8", "xx-YY"}, "C.UTF-8"},
      {{"xx-YY", "C.UTF-8"}, fallback},  // only the first language counts
      {{"xx-YY"}, fallback},
      {{}, fallback},
  };
  for (const auto& c : cases) {
    // The first language labels a failure; the empty list has none, so it must not be indexed.
    EXPECT_EQ(lang_after(c.languages, std::nullopt), c.expected) << (c.languages.empty() ? "" : c.languages[0]);
  }
}

// "de-DE" is refused; "de_DE.UTF-8" exists once compiled into a private locale folder.
TEST(Locale, RetryWithUnderscoresAndUtf8) {
  test::Scratch s;
  // The slash in the output path makes localedef write a folder there rather than add to the
  // system's locales.
  const auto compile = "localedef -i de_DE -f UTF-8 '" + (s.root / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "localedef or the de_DE source is not installed";
  // The hyphen becomes an underscore and ".UTF-8" is appended, which gives the name of the folder
  // just compiled under LOCPATH.
  EXPECT_EQ(lang_after({"de-DE"}, s.root.string()), "de_DE.UTF-8");
}

// What one child reported once start_up had returned.
struct StartState {
  std::string cwd, lang, argv0;
};

// The child can hand back only one string, so the three values travel as lines and are split again
// here; none of them may contain a newline. "inherited" is a marker that shows whether LANG was
// left alone, and LANGUAGE holds the name expected in LANG when it was not.
StartState start_in(const fs::path& cwd, const fs::path& exe) {
  const auto text = test::in_child([&] {
    fs::current_path(cwd);
    ::setenv("LANG", "inherited", 1);
    ::setenv("LANGUAGE", "C.UTF-8", 1);
    std::string argv0 = exe.string();
    // Shaped like the argv of main: writable text, with a null pointer after the last argument.
    char* argv[] = {argv0.data(), nullptr};
    const auto args = start_up(1, argv);
    return fs::current_path().string() + "\n" + std::getenv("LANG") + "\n" + args.at(0);
  });
  std::istringstream lines(text);
  StartState state;
  std::getline(lines, state.cwd);
  std::getline(lines, state.lang);
  std::getline(lines, state.argv0);
  return state;
}

// Dropping the file name and the three folders Q.app, Contents and MacOS from the program path
// leaves the scratch root, the expected working folder. In the last case the same cut gives
// "gone", which does not exist: the process stays in "/", yet LANG is still set. A start from any
// other folder than "/" changes neither.
TEST(StartUp, FromTheRootFolderMovesToTheBundleFolderAndSetsLang) {
  test::Scratch s;
  const auto exe = s.root / "Q.app" / "Contents" / "MacOS" / "quellmarigold";
  test::write_file(exe, "#!");
  fs::create_directories(s.root / "work");
  const struct {
    const char* name;
    fs::path cwd, exe;
    std::string expected_cwd, expected_lang;
  } cases[] = {
      {"from /", "/", exe, s.root.string(), "C.UTF-8"},
      {"from another folder", s.root / "work", exe, (s.root / "work").string(), "inherited"},
      {"from / with a program folder that is gone", "/", s.root / "gone" / "a" / "b" / "qm", "/", "C.UTF-8"},
  };
  for (const auto& c : cases) {
    const auto state = start_in(c.cwd, c.exe);
    EXPECT_EQ(state.cwd, c.expected_cwd) << c.name;
    EXPECT_EQ(state.lang, c.expected_lang) << c.name;
    EXPECT_EQ(state.argv0, c.exe.string()) << c.name;
  }
}

TEST(StartUp, ClosedStandardStreamsBecomeDevNull) {
  // Done in a child because closing these streams here would cut off the test program's own
  // output.
  const auto result = test::in_child([] {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    replace_missing_streams();
    struct stat null_dev {}, in {}, out {};
    ::stat("/dev/null", &null_dev);
    // fstat fails on a descriptor that is still closed, so this tells a stream that was never
    // reopened from one that leads to the wrong place.
    if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return std::string("not open");
    // st_rdev identifies the device itself, so equal values mean the null device however it was
    // opened.
    const bool is_null = in.st_rdev == null_dev.st_rdev && out.st_rdev == null_dev.st_rdev;
    // The device match says nothing of the open mode: output must accept a byte, and input must
    // report end of file at once.
    const bool writable = ::write(STDOUT_FILENO, "x", 1) == 1;
    char byte;
    const bool readable_at_end = ::read(STDIN_FILENO, &byte, 1) == 0;
    return std::string(is_null && writable && readable_at_end ? "ok" : "wrong");
  });
  EXPECT_EQ(result, "ok");
}

// Only the exact words are actions; the command line refuses any other word before it
// looks anything up, rather than taking it for a restore.
TEST(Actions, OnlyTheExactWords) {
  const struct {
    const char* word;
    std::optional<Action> action;
  } cases[] = {{"apply", Action::apply}, {"restore", Action::restore}, {"Apply", std::nullopt},
               {"--restore", std::nullopt}, {"apply ", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(action_named(c.word), c.action) << c.word;
    // A known word must map back to the same text. For the others, the path does not exist, so the
    // exception type shows that the word was refused first.
    if (c.action) {
      EXPECT_EQ(action_word(*c.action), c.word);
    } else {
      EXPECT_THROW(run_cli({"qm", c.word, "/nowhere/app.asar"}), std::invalid_argument) << c.word;
    }
  }
}

}  // namespace
}  // namespace qm
