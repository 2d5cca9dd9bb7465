/*
 * Finds client archives in the application folders and asset files in a short list of directories.
 * Both searches test candidates with regular_file_exists(), so a refused status query ends them
 * with an exception; find_asars() collects every hit, while find_asset() stops at the first.
 */
#include "engine/lookup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "engine/constants.h"
#include "engine/regular_file.h"
#include "platform/platform.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* EDITIONS[] = {"Discord", "Discord PTB", "Discord Canary"};

// An empty HOME is no home: the relative folder "Applications" would be searched.
fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The entry lies in storage that a later call may overwrite; returning a path copies the text.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  throw std::runtime_error("no home directory: HOME is unset or empty and the user database has no entry");
}

fs::path asar_in(const fs::path& base, const std::string& edition) {
  return base / (edition + ".app") / "Contents" / "Resources" / "app.asar";
}

// Cuts a path's text at its last "/"; a text without "/" stays as it is.
std::string cut_last_component(const std::string& text) {
  const auto slash = text.rfind('/');
  // "/Applications" has its only slash at 0 and becomes empty; further cuts leave it empty.
  return slash == std::string::npos ? text : text.substr(0, slash);
}

std::string executable_dir_text() { return platform::executable_path().parent_path().string(); }

// Appends the canonical form of a candidate; one that cannot be formed is left out.
void add_canonical(std::vector<fs::path>& dirs, const fs::path& candidate) {
  // resolved_executable_dir() reports failure as an empty path, which must not turn into a
  // directory to search.
  if (candidate.empty()) return;
  std::error_code ec;
  const auto absolute = fs::absolute(candidate, ec);
  if (ec) return;
  auto canonical = fs::weakly_canonical(absolute, ec);
  if (!ec) dirs.push_back(std::move(canonical));
}

fs::path resolved_executable_dir() {
  std::error_code ec;
  const auto resolved = fs::weakly_canonical(platform::executable_path(), ec);
  return ec ? fs::path() : resolved.parent_path();
}

void drop_repeats(std::vector<fs::path>& dirs) {
  std::vector<fs::path> kept;
  for (auto& dir : dirs) {
    // A directory is moved only when it is not yet in `kept`, so the first occurrence sets its
    // rank.
    if (std::find(kept.begin(), kept.end(), dir) == kept.end()) kept.push_back(std::move(dir));
  }
  dirs = std::move(kept);
}

}  // namespace

std::vector<Target> find_asars() {
  std::vector<Target> targets;
  for (const std::string edition : EDITIONS) {
    // Both bases are formed before either is tested, so an unknown home throws even when
    // /Applications holds an archive.
    for (const auto& base : {fs::path("/Applications"), home_dir() / "Applications"}) {
      auto path = asar_in(base, edition);
      if (regular_file_exists(path)) targets.push_back({edition, std::move(path)});
    }
  }
  return targets;
}

fs::path app_dir() {
  auto text = executable_dir_text();
  // "/Applications/X.app/Contents/MacOS" loses MacOS, Contents and X.app and leaves
  // "/Applications".
  for (int i = 0; i < 3; ++i) text = cut_last_component(text);
  return text;
}

namespace detail {

std::vector<fs::path> asset_dirs() {
  std::vector<fs::path> dirs;
  add_canonical(dirs, app_dir());
  // This differs from the next candidate when the program is started through a link; the link's
  // target is searched before the folder holding the link.
  add_canonical(dirs, resolved_executable_dir());
  add_canonical(dirs, executable_dir_text());
  add_canonical(dirs, fs::current_path());
  drop_repeats(dirs);
  return dirs;
}

std::vector<std::uint64_t> version_key(const fs::path& p) {
  // A path ending in "/" has no file name, so "build-12/" is read through its parent path as
  // "build-12".
  const std::string name = (p.has_filename() ? p : p.parent_path()).filename().string();
  std::vector<std::uint64_t> key;
  for (std::size_t i = 0; i < name.size();) {
    const auto start = name.find_first_of("0123456789", i);
    if (start == std::string::npos) break;
    auto end = name.find_first_not_of("0123456789", start);
    if (end == std::string::npos) end = name.size();
    // As numbers, the key of "1.10" (1, 10) ranks above that of "1.9" (1, 9), which text order
    // would reverse.
    key.push_back(std::stoull(name.substr(start, end - start)));
    i = end;
  }
  return key;
}

}  // namespace detail

std::optional<fs::path> find_asset(const std::string& name) {
  for (const auto& dir : detail::asset_dirs()) {
    // An absolute `name` would replace `dir` in the join, so callers pass plain file names.
    if (auto path = dir / name; regular_file_exists(path)) return path;
  }
  return std::nullopt;
}

std::optional<fs::path> find_font() { return find_asset(FONT_FILE); }
std::optional<fs::path> find_font_bold() { return find_asset(FONT_BOLD_FILE); }

}  // namespace qm
