#pragma once
// Running one benchmark step in a process of its own and measuring it: wall time and the
// step's own peak resident memory, apart from the benchmark's.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::bench {

struct Figure {
  double seconds = 0;
  long max_rss_kib = 0;  // -1: the step failed
};

// Bounds for a step that may run away; 0: none.
struct Limits {
  unsigned seconds = 0;
  unsigned long memory_mib = 0;  // address space
};

// Runs argv (argv[0] searched in PATH) in a child and waits for it. Its children report
// their peak memory through RUSAGE_CHILDREN, so a child of a fresh process is measured
// alone. A step that fails, or passes a limit, gives max_rss_kib -1.
Figure measure_once(const std::vector<std::string>& argv, Limits limits = {});

// The whole run of a benchmark called `name`: `run(self, work)` with this program's path
// and the work folder args[1], or a fresh folder under the temporary folder that is
// removed afterwards. Failures are printed; returns the exit status.
int run_in_work_folder(const std::vector<std::string>& args, const char* name,
                       const std::function<int(const std::string&, const std::filesystem::path&)>& run);

}  // namespace qm::bench
