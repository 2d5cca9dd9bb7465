#pragma once
// Exclusive advisory locks (flock) on open files and folders. A lock belongs to the open
// file, so two opens conflict also within one process; it ends when the file is closed,
// also when the process is killed.
#include <filesystem>
#include <functional>

#include "engine/stop.h"
#include "platform/file.h"

namespace qm {

// Takes the lock on `fd`. When another open file holds it, calls `on_wait` (when given)
// once and waits, asking `stop` meanwhile: a stop throws Interrupted. Other failures throw
// filesystem_error.
void lock_exclusive(const platform::Fd& fd, const Stop& stop, const std::function<void()>& on_wait = {});

// Takes the lock on `fd` only when it is free; false when another open file holds it.
bool try_lock_exclusive(const platform::Fd& fd) noexcept;

// Opens the folder `dir` ("" is the current one) and takes its lock as lock_exclusive.
platform::Fd lock_folder(const std::filesystem::path& dir, const Stop& stop,
                         const std::function<void()>& on_wait = {});

}  // namespace qm
