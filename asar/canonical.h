#pragma once
// The canonical form of a path: absolute, "." and ".." removed, every symbolic link on
// the way resolved as far as the path exists (a dangling link by its target text, as
// the kernel would follow it once the target exists), the rest kept as written.
// A loop of links throws std::filesystem::filesystem_error (ELOOP); other lstat and
// readlink failures pass unchanged.
#include <filesystem>

namespace asar {

std::filesystem::path canonical_form(const std::filesystem::path& path);

// The canonical form of `base` / `rel`, where `base` is already canonical: only the
// components of `rel` are examined.
std::filesystem::path canonical_form(const std::filesystem::path& base,
                                     const std::filesystem::path& rel);

}  // namespace asar
