/*
 * Signals only set a flag while interruptible work is active, and throw_if_interrupted() turns
 * that flag into an exception at places that can unwind. With no such work active the handler ends
 * the process itself.
 */
#include "engine/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "asar/file_stream.h"

namespace qm {

namespace {

// Never set back: after one interrupt every later check throws.
std::atomic<bool> requested{false};
std::atomic<int> active{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

void on_interrupt(int) {
  // exchange() returns the earlier value, so the first signal during active work gives false and
  // the handler returns.
  if (requested.exchange(true) || active.load() == 0) end_interrupted();
}

}  // namespace

void end_interrupted() noexcept {
  constexpr char message[] = "quellmarigold: interrupted\n";
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(1);
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for the archive's lock returns to look at the request.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  asar::set_chunk_check(throw_if_interrupted);
}

void throw_if_interrupted() {
  if (requested.load(std::memory_order_relaxed)) throw Interrupted();
}

InterruptibleWork::InterruptibleWork() noexcept { active.fetch_add(1); }

InterruptibleWork::~InterruptibleWork() { active.fetch_sub(1); }

}  // namespace qm
