#pragma once
#include <optional>
#include <string>

#include "engine/action.h"

namespace qm {

// What one request's worker reports to the window: done, with the action and the joined
// target labels, fail, with the finished failure text, or interrupted, when a stop left
// work undone.
struct WorkerMessage {
  enum class Kind { done, fail, interrupted };

  Kind kind;
  std::optional<Action> action;  // done only
  std::string text;              // fail only: the failure text
  std::string labels;            // done only

  static WorkerMessage done(Action action, std::string labels) {
    return {Kind::done, action, {}, std::move(labels)};
  }
  static WorkerMessage fail(std::string text) { return {Kind::fail, std::nullopt, std::move(text), {}}; }
  static WorkerMessage interrupted() { return {Kind::interrupted, std::nullopt, {}, {}}; }
};

}  // namespace qm
