#include "engine/generated.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/path_text.h"

namespace qm {

namespace {

std::string with_tail(std::string_view own) {
  std::string stack(own);
  stack += TAIL_JA;
  return stack;
}

// A JSON string; ensure_ascii escapes every non-ASCII character.
std::string json_string(std::string_view text, bool ensure_ascii) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', ensure_ascii);
}

// The spaced form {"file": "...", "weight": "..."}, which nlohmann's compact dump lacks.
std::string face_record(std::string_view file, std::string_view weight) {
  return "{\"file\": " + json_string(file, true) + ", \"weight\": " + json_string(weight, true) +
         "}";
}

std::string faces_json(bool with_bold) {
  // Appended piece by piece: GCC 12 at -O3 takes "[" + a temporary string for an
  // overlapping copy (-Wrestrict).
  std::string out = "[";
  out += face_record(FONT_IN_ASAR, FONT_WEIGHT);
  if (with_bold) {
    out += ", ";
    out += face_record(FONT_BOLD_IN_ASAR, FONT_BOLD_WEIGHT);
  }
  out += ']';
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again. An empty `from` would match forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Folders between the archive root and the entry script, counted as Node resolves the path.
std::size_t entry_depth(std::string_view entry) {
  const std::string normal = platform::normal_path_text(entry, platform::DotDot::fold);
  return static_cast<std::size_t>(std::count(normal.begin(), normal.end(), '/'));
}

}  // namespace

// Filled at start-up, so static initializers in other source files cannot rely on it.
const std::array<FontStack, 8> ORIGINAL_STACKS = {{
    {"--font-primary", with_tail("\"gg sans\", ")},
    {"--font-headline", with_tail("\"ABC Ginto Nord\", ")},
    {"--font-nitro", with_tail("\"ABC Ginto Discord Nord\", ")},
    {"--font-code",
     "\"gg mono\", \"Source Code Pro\", Consolas, \"Andale Mono WT\", \"Andale Mono\", "
     "\"Lucida Console\", \"Lucida Sans Typewriter\", \"DejaVu Sans Mono\", "
     "\"Bitstream Vera Sans Mono\", \"Liberation Mono\", \"Nimbus Mono L\", Monaco, "
     "\"Courier New\", Courier, monospace"},
    {"--font-clan-body", with_tail("Fraunces, \"gg sans\", serif, ")},
    {"--font-clan-signature", with_tail("Corinthia, \"gg sans\", cursive, ")},
    {"--font-display-marketing", with_tail("\"ABC Ginto Discord\", \"gg sans\", serif, ")},
    {"--font-display-marketing-header",
     with_tail("\"ABC Ginto Discord Nord\", \"gg sans\", serif, ")},
}};

std::string injection_line(std::string_view entry) {
  std::string up;
  for (std::size_t i = entry_depth(entry); i > 0; --i) up += "../";
  // Without "./" require would look for a package of that name instead of a file.
  if (up.empty()) up = "./";
  std::string line(MARKER);
  // The line feed must be the first one in the line, because strip_injection() drops everything up
  // to it.
  line += "try{require(\"" + up + std::string(RUNTIME_IN_ASAR) + "\")}catch(e){}\n";
  return line;
}

std::string build_css() {
  std::string css = std::string(SELECTOR) + " {";
  for (const auto& [property, stack] : ORIGINAL_STACKS)
    css += "\n  " + property + ": \"" + std::string(FONT_FAMILY) + "\", " + stack + " !important;";
  return css + "\n}";
}

std::string build_runtime_js(bool with_bold) {
  std::string js(RUNTIME_TEMPLATE);
  // Later passes also scan the text inserted here, so the style sheet must not contain the other
  // two placeholders.
  replace_all(js, "__CSS__", json_string(build_css(), false));
  replace_all(js, "__FAMILY__", json_string(FONT_FAMILY, true));
  replace_all(js, "__FACES__", faces_json(with_bold));
  return js;
}

}  // namespace qm
