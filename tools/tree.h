#pragma once
// What lies below a folder on disk, taken without following links, for checking that
// nothing was created where it should not be.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qm::tools {

// Every entry below `root` (not `root` itself), by its path relative to `root`, to
// "dir", "link:<target as stored>" or "file:<size>". Links are never followed.
std::map<std::string, std::string> entries_below(const std::filesystem::path& root);

// Every entry below `root` with what it holds, for comparing trees: "dir", "file:<contents>"
// with "+x" after an owner-executable file, or "link:<where it leads once every link is
// followed, relative to root>" ("link:" for a loop of links).
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

// The entries below `root` that are none of `allowed`, lie below none of `trees` and are
// no ancestor of either (all paths relative to `root`), each with what it is.
std::vector<std::string> unexpected_entries(const std::filesystem::path& root,
                                            const std::vector<std::filesystem::path>& allowed,
                                            const std::vector<std::filesystem::path>& trees = {});

// The links below `dir` that lead out of it once every link is followed (dangling links
// by the path they name). A loop of links leads nowhere and is not listed.
std::vector<std::string> links_leading_out(const std::filesystem::path& dir);

}  // namespace qm::tools
