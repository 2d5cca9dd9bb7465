#pragma once
// The command line: "apply" or "restore", optionally followed by the path of one app.asar.
#include <string>
#include <vector>

#include "engine/stop.h"

namespace qm {

// `argv` is the whole argument vector; argv[1] must be "apply" or "restore" (any other word
// throws std::invalid_argument before anything is looked up). Runs the action on
// the archive named by argv[2] (labelled "manual") or on every installed edition, writing
// "<action>: <label> -> <path>" to standard output after each finished target. With no
// target it writes "app.asar が見つかりません" and returns 1; otherwise returns 0. The first
// failure (PatchError included, and a line that cannot be written) ends the run and passes
// to the caller; targets finished before stay as they are. A stop asked of `stop` ends the
// run with Interrupted before a target that is not yet done, or inside one before its
// archive is replaced; a target whose archive was replaced gets its line.
int run_cli(const std::vector<std::string>& argv, const Stop& stop = {});

}  // namespace qm
