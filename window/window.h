#pragma once

namespace qm {

// The desktop window: loads the toolkit (pointed at the script libraries beside the
// executable), builds the window, runs its event loop on the calling thread and returns
// once the window has been closed. A worker still running is not waited for: the caller
// must end the process without running static destructors. Throws when the toolkit
// cannot start or the window cannot be built.
void run_gui();

}  // namespace qm
