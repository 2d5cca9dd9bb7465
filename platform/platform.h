#pragma once
// The few operating-system services the tool takes from macOS, behind one header.
// platform_apple.cc serves them on macOS; platform_posix.cc is the stand-in elsewhere.
// The file calls have a header of their own, platform/file.h.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// Records the running executable's path as the system reports it, links not resolved.
// Call it at start-up, before the working directory changes; a later call replaces the
// record (tests use that to fake the program's place). `argv0` serves only the stand-in,
// which makes it absolute, searching PATH when it holds no "/".
void record_executable_path(const char* argv0);

// The recorded path. Throws std::logic_error when nothing has been recorded.
std::filesystem::path executable_path();

// The user's preferred languages, most preferred first; possibly empty.
std::vector<std::string> preferred_languages();

// The canonical locale identifier of one language, or no value when there is none.
std::optional<std::string> canonical_locale_identifier(const std::string& language);

}  // namespace qm::platform
