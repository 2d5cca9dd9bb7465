#pragma once

namespace qm {

// The window path of the dispatch: builds the window, runs it and returns when it is
// closed. Failures (a toolkit that cannot start, for instance) pass to the caller.
void open_window();

}  // namespace qm
