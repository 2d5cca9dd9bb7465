#pragma once
// The texts that apply writes into the client's archive: the loader line at the head of the
// entry script, the runtime script it starts, and the style sheet that script injects.
// All are pure functions of fixed constants; none of them fails.

#include <array>
#include <string>
#include <string_view>

namespace qm {

// Opens the loader line; an entry script that begins with it counts as patched.
inline constexpr std::string_view MARKER = "/*Quellmarigold*/";

// File names at the archive's root.
inline constexpr std::string_view RUNTIME_IN_ASAR = "fontpatch.js";
inline constexpr std::string_view FONT_IN_ASAR = "torunaveli.woff";
inline constexpr std::string_view FONT_BOLD_IN_ASAR = "torunaveli_bold.woff";

inline constexpr std::string_view FONT_FAMILY = "Torunaveli";
inline constexpr std::string_view FONT_WEIGHT = "400";
inline constexpr std::string_view FONT_BOLD_WEIGHT = "700";

// Doubled :root so the rule outranks the client's own :root declarations.
inline constexpr std::string_view SELECTOR = ":root:root, :root:root body";

// Japanese and general system fonts that end seven of the eight stacks.
inline constexpr std::string_view TAIL_JA =
    "\"Hiragino Sans\", \"ヒラギノ角ゴ ProN W3\", \"Hiragino Kaku Gothic ProN\", メイリオ, Meiryo, "
    "Osaka, \"MS PGothic\", \"Noto Sans\", \"Helvetica Neue\", Helvetica, Arial, sans-serif";

// One of the client's font custom properties and the stack that follows our family in it.
struct FontStack {
  std::string property;
  std::string stack;
};

// The client's eight font properties, in style-sheet order.
extern const std::array<FontStack, 8> ORIGINAL_STACKS;

// The runtime script's template (engine/runtime.js, embedded at build time). It holds each of
// __CSS__, __FAMILY__ and __FACES__ once.
extern const std::string_view RUNTIME_TEMPLATE;

// The loader line for an entry script at `entry`, a "/"-separated path relative to the archive
// root that does not leave it. It requires the runtime script at the root by a path relative to
// the entry's folder, inside a guard that swallows every failure, and ends with its only line
// feed. For a root entry it is MARKER + try{require("./fontpatch.js")}catch(e){} + LF, 58 bytes.
std::string injection_line(std::string_view entry = "bundle.js");

// One rule setting every property of ORIGINAL_STACKS to FONT_FAMILY ahead of its stack:
// ten lines joined by line feeds, none after the closing brace.
std::string build_css();

// RUNTIME_TEMPLATE with its placeholders filled: the style sheet, the family and the face list
// (regular face, then the bold one when `with_bold`). UTF-8 text.
std::string build_runtime_js(bool with_bold = true);

}  // namespace qm
