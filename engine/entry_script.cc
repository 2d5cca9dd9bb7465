#include "engine/entry_script.h"

#include <fcntl.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "asar/header_value.h"
#include "engine/generated.h"
#include "engine/patch_error.h"
#include "engine/regular_file.h"
#include "engine/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_ENTRY = "bundle.js";
constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr const char* MISSING_ENTRY = "エントリファイルが見つかりません: %s";

std::string read_whole(const fs::path& file) {
  const platform::Fd in = platform::open_file(file, O_RDONLY);
  std::string text;
  char buffer[platform::CHUNK_SIZE];
  while (const std::size_t n = platform::read_some(in, buffer)) text.append(buffer, n);
  return text;
}

// The first bytes of `in`, as many as the marker has, fewer only when the file is shorter.
std::string head_of(const platform::Fd& in) {
  std::string head(MARKER.size(), '\0');
  head.resize(platform::read_full(in, head));
  return head;
}

std::string manifest_main(const fs::path& manifest) {
  if (!regular_file_exists(manifest)) return std::string(DEFAULT_ENTRY);
  std::string text = read_whole(manifest);
  if (text.starts_with(BOM)) text.erase(0, BOM.size());
  // A manifest that is not UTF-8 or not JSON leaves the default.
  const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::string(DEFAULT_ENTRY);
  if (!json.is_object()) throw std::invalid_argument("package.json: the top-level value is not an object");
  const auto main = json.find("main");
  if (main == json.end() || !asar::truth_value(*main)) return std::string(DEFAULT_ENTRY);
  if (!main->is_string()) throw std::invalid_argument("package.json: \"main\" is not a string");
  return main->get<std::string>();
}

// The entry's path below the tree, as Node resolves it, refusing one that leaves the tree.
std::string inside_tree(const std::string& main) {
  const std::string relative = platform::normal_path_text(main, platform::DotDot::fold);
  if (relative.starts_with('/') || relative == ".." || relative.starts_with("../")) {
    throw std::invalid_argument("package.json: \"main\" leads outside the archive: " + main);
  }
  return relative;
}

// A text that ends in a folder's name ("x/", "x/.", "x/..") names no file, even where
// its normal form would.
bool names_a_folder(std::string_view main) {
  const std::string_view last = main.substr(main.rfind('/') + 1);
  return last.empty() || last == "." || last == "..";
}

}  // namespace

fs::path entry_file(const fs::path& src) {
  const std::string main = manifest_main(src / "package.json");
  const fs::path entry = src / inside_tree(main);
  if (names_a_folder(main) || !regular_file_exists(entry)) throw PatchError(fill(MISSING_ENTRY, {main}));
  return entry;
}

void strip_injection(const platform::Fd& in, const platform::Fd& out, const platform::ChunkCheck& each_chunk) {
  const std::string head = head_of(in);
  if (head != MARKER) {
    platform::write_all(out, head);
    return platform::copy_rest(in, out, each_chunk);
  }
  char buffer[platform::CHUNK_SIZE];
  while (const std::size_t n = platform::read_some(in, buffer)) {
    const std::string_view chunk(buffer, n);
    if (const auto lf = chunk.find('\n'); lf != std::string_view::npos) {
      platform::write_all(out, chunk.substr(lf + 1));
      return platform::copy_rest(in, out, each_chunk);
    }
  }
}

bool is_marked(const fs::path& file) { return head_of(platform::open_file(file, O_RDONLY)) == MARKER; }

}  // namespace qm
