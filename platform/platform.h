#pragma once
// The few operating-system services the tool takes from macOS, behind one header.
// platform_apple.cc serves them on macOS; platform_posix.cc is the stand-in elsewhere;
// file_calls.cc serves the file calls on every system, using what the build found.
#include <cstddef>
#include <cstdint>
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

// The two file calls below are shaped like the system calls they wrap: -1 and errno on
// failure, so the caller turns errno into its own exception with the file's path.

// Copies up to `n` bytes from `in`'s file position to `out`'s inside the kernel, advancing
// both; returns the count, 0 at the end of `in`. Where the system or this build has no such
// call it returns -1 with errno ENOSYS, and the caller copies through a buffer itself.
std::int64_t kernel_copy(int in, int out, std::size_t n) noexcept;

// Flushes an open file or folder through to the storage device. A plain fsync does not on
// macOS (the drive may keep the data in its cache), so there F_FULLFSYNC is asked first and
// fsync serves when the file system refuses it. Returns 0, or -1 with errno.
int flush_to_storage(int fd) noexcept;

}  // namespace qm::platform
