#pragma once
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

// Installed editions, in edition order, each under /Applications before ~/Applications.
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

}  // namespace qm
