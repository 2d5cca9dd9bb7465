#pragma once
// The canonical form of a path: absolute, "." and ".." removed, every symbolic link on
// the way resolved as far as the path exists (a dangling link by its target text, as
// the kernel would follow it once the target exists), the rest kept as written.
// A loop of links throws std::filesystem::filesystem_error (ELOOP); other lstat and
// readlink failures pass unchanged.
#include <filesystem>
#include <string>
#include <string_view>

namespace asar {

std::filesystem::path canonical_form(const std::filesystem::path& path);

// The canonical form of `base` + "/" + `rel` as text, where `base` is already canonical
// and absolute: only the components of `rel` are examined. An absolute `rel` stands alone.
std::string canonical_below(const std::string& base, std::string_view rel);

// Whether canonical `path` lies below canonical `base`, or is `base` when `allow_equal`.
bool is_within(std::string_view path, std::string_view base, bool allow_equal);

}  // namespace asar
