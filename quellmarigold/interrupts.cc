#include "quellmarigold/interrupts.h"

#include <signal.h>
#include <unistd.h>

namespace qm {

namespace {

StopState state;

void on_interrupt(int) {
  if (state.requested.exchange(true) || state.at_work.load() == 0) end_interrupted();
}

}  // namespace

void end_interrupted() noexcept {
  constexpr char message[] = "quellmarigold: interrupted\n";
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(1);
}

Stop catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Calls cut short are made again; the waits of the work look at the stop themselves.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  return Stop(state);
}

}  // namespace qm
