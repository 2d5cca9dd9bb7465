#include "quellmarigold/dispatch.h"

#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "engine/action.h"
#include "engine/patch_error.h"
#include "platform/type_name.h"
#include "quellmarigold/cli.h"
#include "quellmarigold/interrupts.h"
#include "quellmarigold/output.h"
#include "quellmarigold/startup.h"
#include "quellmarigold/window_path.h"

namespace qm {

namespace {

int report(const std::string& what) {
  std::cerr << "quellmarigold: " << what << std::endl;
  return 1;
}

// The status once the result lines are out.
int finished(int status) {
  flush_output();
  return status;
}

}  // namespace

int dispatch(const std::vector<std::string>& argv, const Stop& stop) {
  if (argv.size() > 1 && action_named(argv[1])) {
    try {
      return run_cli(argv, stop);
    } catch (const PatchError& e) {
      write_line(std::string("ERROR: ") + e.what());
      return 1;
    }
  }
  open_window(stop);
}

int run_program(int argc, char** argv) {
  // A reader that went away makes writing a line fail instead of killing the process.
  ::signal(SIGPIPE, SIG_IGN);
  const Stop stop = catch_interrupts();
  try {
    return finished(dispatch(start_up(argc, argv), stop));
  } catch (const Interrupted& e) {
    return report(e.what());
  } catch (const std::exception&) {
    return report(platform::describe_current_exception(platform::FailureLayout::colon));
  } catch (...) {
    return report("unknown failure");
  }
}

}  // namespace qm
