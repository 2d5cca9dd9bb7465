#include "quellmarigold/dispatch.h"

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "engine/patch_error.h"
#include "quellmarigold/cli.h"
#include "quellmarigold/startup.h"
#include "quellmarigold/window_path.h"

namespace qm {

namespace {

// The rewrite's rename is atomic, so ending here leaves the archive whole.
void on_interrupt(int) {
  constexpr char message[] = "quellmarigold: interrupted\n";
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(1);
}

void catch_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && name ? name.get() : type.name();
}

int report(const std::string& what) {
  std::cerr << "quellmarigold: " << what << std::endl;
  return 1;
}

}  // namespace

int dispatch(const std::vector<std::string>& argv) {
  if (argv.size() > 1 && (argv[1] == "apply" || argv[1] == "restore")) {
    try {
      return run_cli(argv);
    } catch (const PatchError& e) {
      std::cout << "ERROR: " << e.what() << std::endl;
      return 1;
    }
  }
  open_window();
  return 0;
}

int run_program(int argc, char** argv) {
  catch_interrupt();
  try {
    return dispatch(start_up(argc, argv));
  } catch (const std::exception& e) {
    return report(type_name(typeid(e)) + ": " + e.what());
  } catch (...) {
    return report("unknown failure");
  }
}

}  // namespace qm
