#pragma once
// A path's text in lexical normal form, by the system's path syntax: "/" separates, empty
// and "." components go, no trailing "/" stays, exactly two leading "/" stay apart (POSIX
// leaves their meaning to the system; one, or three and more, mean the root), and a text
// with nothing left reads as ".". Nothing on disk is looked at.
#include <string>
#include <string_view>

namespace qm::platform {

enum class DotDot {
  // ".." stays in place: the name before it may be a link, so only the disk knows where
  // it leads. For paths on disk and inside an archive.
  keep,
  // ".." takes away the name before it, as Node resolves a module's path; at the root it
  // is dropped, and at the start of a relative path it stays.
  fold,
};

std::string normal_path_text(std::string_view path, DotDot dot_dot = DotDot::keep);

}  // namespace qm::platform
