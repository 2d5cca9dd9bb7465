#pragma once
#include "engine/stop.h"

namespace qm {

// The desktop window: loads the toolkit (pointed at the script libraries beside the
// executable), builds the window, runs its event loop on the calling thread and returns
// once the window has been closed. A worker still running is not waited for: the caller
// must end the process without running static destructors. Throws when the toolkit
// cannot start or the window cannot be built. `stop` is handed to the workers: an
// interrupt waits for a running worker's safe point, then closes the window; when it left
// work undone, run_gui then throws Interrupted.
void run_gui(const Stop& stop = {});

}  // namespace qm
