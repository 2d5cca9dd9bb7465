#pragma once
// The start-up dispatch and the top of the main flow.
#include <string>
#include <vector>

namespace qm {

class Stop;

// "apply" or "restore" as argv[1] (exactly) runs the command line: its result is the status,
// and a PatchError is written to standard output as "ERROR: <message>" with status 1.
// Anything else opens the window; its closing gives status 0. Other failures pass on.
// `stop` goes to the work that either path starts.
int dispatch(const std::vector<std::string>& argv, const Stop& stop);

// The whole program: start-up, a diagnostic on standard error and status 1 for an
// interrupt that left work undone (SIGINT, SIGTERM, SIGHUP: a running rewrite first cleans
// up; quellmarigold/interrupts.h), for standard output that cannot be written or flushed,
// or for any failure that reaches the top; otherwise the dispatch's status. SIGPIPE is
// ignored.
int run_program(int argc, char** argv);

}  // namespace qm
