#pragma once
// Peak resident memory of finished child processes, which the systems report in different
// units (macOS in bytes, Linux in KiB).
#include <cstdint>

namespace qm::platform {

// The largest peak resident set, in bytes, of the children of this process that have
// ended and been waited for.
std::uint64_t children_peak_memory_bytes();

}  // namespace qm::platform
