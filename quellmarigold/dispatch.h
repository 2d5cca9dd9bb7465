#pragma once
// The start-up dispatch and the top of the main flow.
#include <string>
#include <vector>

namespace qm {

// "apply" or "restore" as argv[1] (exactly) runs the command line: its result is the status,
// and a PatchError is written to standard output as "ERROR: <message>" with status 1.
// Anything else opens the window; its closing gives status 0. Other failures pass on.
int dispatch(const std::vector<std::string>& argv);

// The whole program: start-up, a diagnostic on standard error and status 1 for an
// interrupt (SIGINT, SIGTERM, SIGHUP: a running rewrite first cleans up), for standard
// output that cannot be written or flushed, or for any failure that reaches the top;
// otherwise the dispatch's status. SIGPIPE is ignored.
int run_program(int argc, char** argv);

}  // namespace qm
