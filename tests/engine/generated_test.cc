#include "engine/generated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Written out in full so that a slip in any constant or in the joining shows.
constexpr std::string_view TAIL =
    R"("Hiragino Sans", "ヒラギノ角ゴ ProN W3", "Hiragino Kaku Gothic ProN", メイリオ, Meiryo, Osaka, "MS PGothic", "Noto Sans", "Helvetica Neue", Helvetica, Arial, sans-serif)";

std::string expected_css() {
  // A std::string because the joins below need one; a string_view cannot be added to a string with
  // +.
  const std::string t(TAIL);
  return ":root:root, :root:root body {\n"
         "  --font-primary: \"Torunaveli\", \"gg sans\", " + t + " !important;\n"
         "  --font-headline: \"Torunaveli\", \"ABC Ginto Nord\", " + t + " !important;\n"
         "  --font-nitro: \"Torunaveli\", \"ABC Ginto Discord Nord\", " + t + " !important;\n"
         R"(  --font-code: "Torunaveli", "gg mono", "Source Code Pro", Consolas, "Andale Mono WT", )"
         R"("Andale Mono", "Lucida Console", "Lucida Sans Typewriter", "DejaVu Sans Mono", )"
         R"("Bitstream Vera Sans Mono", "Liberation Mono", "Nimbus Mono L", Monaco, "Courier New", )"
         "Courier, monospace !important;\n"
         "  --font-clan-body: \"Torunaveli\", Fraunces, \"gg sans\", serif, " + t + " !important;\n"
         "  --font-clan-signature: \"Torunaveli\", Corinthia, \"gg sans\", cursive, " + t +
         " !important;\n"
         "  --font-display-marketing: \"Torunaveli\", \"ABC Ginto Discord\", \"gg sans\", serif, " +
         t + " !important;\n"
         "  --font-display-marketing-header: \"Torunaveli\", \"ABC Ginto Discord Nord\", "
         "\"gg sans\", serif, " + t + " !important;\n"
         "}";
}

// A newline at the end adds no empty line: "a\nb" and "a\nb\n" both give two lines. A test that
// cares about the last newline has to look at it separately.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Moves on by one byte after a match, so overlapping matches count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string read_source(const std::string& relative) {
  // Binary mode keeps every byte as stored, which the comparison with the embedded template needs.
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/" + relative, std::ios::binary);
  // A failure here is recorded but does not stop the function, so a file that cannot be opened
  // reads as an empty string.
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The line of the generated script that defines `name`.
std::string definition(const std::string& js, const std::string& name) {
  // The match includes the two-space indent and the spaces around "=". Without a match the result
  // is empty, which fails the callers' comparisons.
  for (const auto& line : lines_of(js))
    if (line.starts_with("  const " + name + " = ")) return line;
  return {};
}

TEST(Css, IsTheOneRuleByteForByte) {
  const std::string css = qm::build_css();
  EXPECT_EQ(css, expected_css());
  const auto lines = lines_of(css);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_NE(css.back(), '\n');
  EXPECT_TRUE(lines[4].starts_with("  --font-code: ")) << lines[4];
  EXPECT_EQ(lines[4].find("Hiragino"), std::string::npos) << "the code stack has no Japanese tail";
}

TEST(InjectionLine, RootEntryIsTheFixedLine) {
  const std::string expected = "/*Quellmarigold*/try{require(\"./fontpatch.js\")}catch(e){}\n";
  EXPECT_EQ(qm::injection_line(), expected);
  EXPECT_EQ(qm::injection_line("bundle.js"), expected);
}

// An entry script's path and the path by which it must reach the script in the root folder.
struct EntryCase {
  const char* entry;
  const char* require_path;
};

// googletest finds this by argument type and uses it to name the case in its output; otherwise it
// would print the raw bytes of the two pointers.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.entry; }

class InjectionLineFor : public testing::TestWithParam<EntryCase> {};

TEST_P(InjectionLineFor, RequiresTheRootScriptFromTheEntrysFolder) {
  const auto& [entry, require_path] = GetParam();
  const std::string line = qm::injection_line(entry);
  EXPECT_EQ(line, std::string("/*Quellmarigold*/try{require(\"") + require_path +
                      "\")}catch(e){}\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// Each folder in the normalized entry path costs one "../", and an entry without folders gets
// "./". For example, "a/b/../c/d.js" becomes "a/c/d.js", two folders deep, so the result is
// "../../fontpatch.js"; "a/../b.js" becomes "b.js".
INSTANTIATE_TEST_SUITE_P(
    Entries, InjectionLineFor,
    testing::Values(EntryCase{"index.js", "./fontpatch.js"},
                    EntryCase{"./x.js", "./fontpatch.js"},
                    EntryCase{"app/main.js", "../fontpatch.js"},
                    EntryCase{"app_bootstrap/index.js", "../fontpatch.js"},
                    EntryCase{"a//b.js", "../fontpatch.js"},
                    EntryCase{"a/./b.js", "../fontpatch.js"},
                    EntryCase{"a/b/c.js", "../../fontpatch.js"},
                    EntryCase{"a/../b.js", "./fontpatch.js"},
                    EntryCase{"a/b/../c/d.js", "../../fontpatch.js"}));

TEST(RuntimeTemplate, IsTheSourceFileWithEachPlaceholderOnce) {
  const std::string source = read_source("engine/runtime.js");
  // The embedded copy must equal the file on disk, so an edit to the script that did not reach the
  // build fails here.
  EXPECT_EQ(std::string(qm::RUNTIME_TEMPLATE), source);
  EXPECT_EQ(source.back(), '\n');
  for (const char* placeholder : {"__CSS__", "__FAMILY__", "__FACES__"})
    EXPECT_EQ(count(source, placeholder), 1u) << placeholder;
}

// The template's text between the placeholders, in order.
std::vector<std::string> around_placeholders(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    std::size_t next = std::string_view::npos;
    // npos is the largest value, so min picks the nearest placeholder and yields npos only when
    // none is left.
    for (std::string_view p : {"__CSS__", "__FAMILY__", "__FACES__"}) next = std::min(next, text.find(p, at));
    // With next at npos the length runs past the end and substr clips it, so the last piece takes
    // all the remaining text.
    pieces.emplace_back(text.substr(at, next - at));
    if (next == std::string_view::npos) return pieces;
    // Skips the opening underscores and finds the closing pair. With "__CSS__" at 10, the search
    // starts at 12, finds 15, and the next piece begins at 17.
    at = text.find("__", next + 2) + 2;
  }
}

// Filling touches nothing but the placeholders, and each value stays on its line, so the
// script runs as the template reads.
TEST(RuntimeJs, FillingReplacesOnlyThePlaceholdersEachWithinItsLine) {
  const auto pieces = around_placeholders(qm::RUNTIME_TEMPLATE);
  ASSERT_EQ(pieces.size(), 4u);
  for (bool bold : {true, false}) {
    const std::string js = qm::build_runtime_js(bold);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The last piece is placed from the end of the script, so anything extra before it lands in
      // the last value instead of going unseen.
      const std::size_t found = i + 1 < pieces.size() ? js.find(pieces[i], at) : js.size() - pieces[i].size();
      ASSERT_EQ(js.compare(found, pieces[i].size(), pieces[i]), 0) << "piece " << i << (bold ? " with bold" : "");
      const std::string value = js.substr(at, found - at);
      // The script begins with the first piece, so only there is nothing in between; every
      // placeholder must have received some text.
      EXPECT_EQ(i == 0, value.empty()) << value;
      EXPECT_EQ(value.find('\n'), std::string::npos) << value;
      EXPECT_EQ(value.find("__"), std::string::npos) << value;
      at = found + pieces[i].size();
    }
    EXPECT_EQ(at, js.size());
    EXPECT_EQ(lines_of(js).size(), lines_of(std::string(qm::RUNTIME_TEMPLATE)).size());
  }
}

TEST(RuntimeJs, FillsTheStyleSheetAsRawUtf8JsonString) {
  const std::string js = qm::build_runtime_js();
  std::string css_literal = expected_css();
  std::string escaped;
  // Only quotes and newlines are escaped. Going byte by byte is fine for the Japanese names, as no
  // byte of a multi-byte UTF-8 character equals either of them.
  for (char c : css_literal) escaped += c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
  EXPECT_EQ(definition(js, "CSS"), "  const CSS = \"" + escaped + "\";");
  EXPECT_NE(definition(js, "CSS").find("ヒラギノ角ゴ ProN W3"), std::string::npos);
  EXPECT_EQ(definition(js, "FAMILY"), "  const FAMILY = \"Torunaveli\";");
}

// The bold choice and the exact FACES list it must produce.
struct FacesCase {
  bool with_bold;
  const char* faces;
};

void PrintTo(const FacesCase& c, std::ostream* out) { *out << (c.with_bold ? "bold" : "regular"); }

class RuntimeJsFaces : public testing::TestWithParam<FacesCase> {};

TEST_P(RuntimeJsFaces, ListsTheFacesInTheSpacedForm) {
  const auto& [with_bold, faces] = GetParam();
  const std::string js = qm::build_runtime_js(with_bold);
  EXPECT_EQ(definition(js, "FACES"), std::string("  const FACES = ") + faces + ";");
  for (const char* placeholder : {"__CSS__", "__FAMILY__", "__FACES__"})
    EXPECT_EQ(count(js, placeholder), 0u) << placeholder;
}

// The regular face is listed in both cases; bold adds a second entry after it. The single space
// after each colon and comma is part of the expected text.
INSTANTIATE_TEST_SUITE_P(
    Bold, RuntimeJsFaces,
    testing::Values(FacesCase{false, R"([{"file": "torunaveli.woff", "weight": "400"}])"},
                    FacesCase{true, R"([{"file": "torunaveli.woff", "weight": "400"}, )"
                                    R"({"file": "torunaveli_bold.woff", "weight": "700"}])"}));

TEST(RuntimeJs, BoldIsTheDefault) {
  EXPECT_EQ(qm::build_runtime_js(), qm::build_runtime_js(true));
}

}  // namespace
