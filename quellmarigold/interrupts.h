#pragma once
// The process's interrupts (SIGINT, SIGTERM, SIGHUP). Outside work marked by Stop::Work an
// interrupt ends the process at once; inside it, it asks the work to stop at its next safe
// point, and a second interrupt ends the process at once. A signal that the process
// inherited as ignored stays ignored, as nohup and shells expect.
#include "engine/stop.h"

namespace qm {

// Installs the handlers and returns the stop that they ask; call once, at start-up.
Stop catch_interrupts();

// Writes "quellmarigold: interrupted" to standard error and ends the process with status 1.
// Async-signal-safe.
[[noreturn]] void end_interrupted() noexcept;

}  // namespace qm
