#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

// Unbounded first-in-first-out hand-off between threads. push never blocks for long
// and try_pop never waits: an empty queue answers std::nullopt at once.
// Safe to use from any number of threads at the same time.
template <class T>
class WorkQueue {
 public:
  void push(T item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }

  std::optional<T> try_pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace qm
