#pragma once
// Exclusive advisory locks (flock) on open files and folders. A lock belongs to the open
// file, so two opens conflict also within one process; it ends when the file is closed,
// also when the process is killed.
#include <filesystem>

#include "platform/file.h"

namespace qm {

// Takes the lock on `fd`, waiting while another open file holds it. An interrupt that
// arrives while waiting throws Interrupted; other failures throw filesystem_error.
void lock_exclusive(const platform::Fd& fd);

// Takes the lock on `fd` only when it is free; false when another open file holds it.
bool try_lock_exclusive(const platform::Fd& fd) noexcept;

// Opens the folder `dir` ("" is the current one) and takes its lock, waiting for it.
platform::Fd lock_folder(const std::filesystem::path& dir);

}  // namespace qm
