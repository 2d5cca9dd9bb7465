#pragma once
// Interrupts (SIGINT, SIGTERM, SIGHUP) that stop a rewrite at its next safe point, so that
// unwinding removes its files, instead of ending the process in the middle of it.
#include <stdexcept>

namespace qm {

// Thrown at a safe point once an interrupt has arrived.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Installs the handlers. Outside interruptible work an interrupt ends the process at once
// (end_interrupted); inside it only marks the request, and a second interrupt ends the
// process at once. Also makes the file streams of the archive library check between chunks.
void catch_interrupts();

// Throws Interrupted when an interrupt has arrived.
void throw_if_interrupted();

// Writes "quellmarigold: interrupted" to standard error and ends the process with status 1.
// Async-signal-safe.
[[noreturn]] void end_interrupted() noexcept;

// Marks a scope (nestable, any thread) as work that an interrupt stops at a safe point.
class InterruptibleWork {
 public:
  InterruptibleWork() noexcept;
  ~InterruptibleWork();
  InterruptibleWork(const InterruptibleWork&) = delete;
  InterruptibleWork& operator=(const InterruptibleWork&) = delete;
};

}  // namespace qm
