#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// One client archive to patch: an edition's name ("Discord", "Discord PTB",
// "Discord Canary") or "manual", and the path of its app.asar.
struct Target {
  std::string label;
  std::filesystem::path path;
};

// Installed editions, in edition order, each under /Applications before ~/Applications
// (the home from HOME, or from the user database when HOME is unset or empty).
// Paths are joined, never made canonical. Throws on a status query that fails for
// another reason than absence (refused access) or when no home directory is known.
std::vector<Target> find_asars();

// First regular file called `name` in the asset directories (the folder holding the
// bundle, the executable's directory, the current directory), recomputed each call.
std::optional<std::filesystem::path> find_asset(const std::string& name);
std::optional<std::filesystem::path> find_font();
std::optional<std::filesystem::path> find_font_bold();

// The folder that holds the application bundle: the executable's directory with its
// last three components cut off, not made canonical.
std::filesystem::path app_dir();

namespace detail {

// The Asset directories: the folder that holds the bundle, the executable's directory with
// links resolved, the executable's directory as started, the current directory; each made
// canonical, kept once, first occurrence first. A candidate that cannot be made canonical
// is left out; an unreadable current directory throws.
std::vector<std::filesystem::path> asset_dirs();

// The decimal digit runs of the last path component, read as numbers ("build-12.3-b7"
// gives 12, 3, 7). A run beyond 64 bits throws std::out_of_range.
std::vector<std::uint64_t> version_key(const std::filesystem::path& p);

}  // namespace detail

}  // namespace qm
