#pragma once
// How work learns that it is to stop: whoever starts it hands it a Stop, and the work asks
// at its safe points, where unwinding removes what it made. The program's signal handlers
// own the state behind it (quellmarigold/interrupts.h).
#include <atomic>
#include <stdexcept>

#include "platform/file.h"

namespace qm {

// Thrown at a safe point once a stop has been asked for.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Set from a signal handler, so both stay lock-free.
struct StopState {
  std::atomic<bool> requested{false};
  // Scopes of work at which a stop waits for a safe point instead of ending the process.
  std::atomic<int> at_work{0};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

class Stop {
 public:
  // Work that nothing stops.
  Stop() noexcept = default;
  explicit Stop(StopState& state) noexcept : state_(&state) {}

  bool requested() const noexcept { return state_ && state_->requested.load(std::memory_order_relaxed); }
  // Throws Interrupted once a stop has been asked for.
  void check() const {
    if (requested()) throw Interrupted();
  }
  // check() for streams and copies that run it between chunks.
  platform::ChunkCheck chunk_check() const {
    if (!state_) return {};
    return [stop = *this] { stop.check(); };
  }

  // Marks a scope (nestable, any thread) as work that a stop ends at a safe point.
  class Work {
   public:
    explicit Work(const Stop& stop) noexcept : state_(stop.state_) {
      if (state_) state_->at_work.fetch_add(1);
    }
    ~Work() {
      if (state_) state_->at_work.fetch_sub(1);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    StopState* state_;
  };

 private:
  StopState* state_ = nullptr;
};

}  // namespace qm
