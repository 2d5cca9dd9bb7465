#pragma once

namespace qm {

// The window path of the dispatch: builds the window and runs it; once it is closed the
// process ends at once with status 0, a running worker not waited for. Failures (a
// toolkit that cannot start, for instance) pass to the caller.
[[noreturn]] void open_window();

}  // namespace qm
