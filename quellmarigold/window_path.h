#pragma once
#include "engine/stop.h"

namespace qm {

// The window path of the dispatch: builds the window and runs it; once it is closed the
// process ends at once with status 0, a running worker not waited for. Failures (a
// toolkit that cannot start, for instance) pass to the caller.
// `stop` goes to the window's workers.
[[noreturn]] void open_window(const Stop& stop);

}  // namespace qm
