#pragma once
#include <string>

namespace qm {

// What one request's worker reports to the window: kind "done" with the action and the
// joined target labels, or kind "fail" with the finished failure text in `text`.
struct WorkerMessage {
  std::string kind;
  std::string text;    // done: the action ("apply" or "restore"); fail: the failure text
  std::string labels;  // done only

  static WorkerMessage done(std::string action, std::string labels) {
    return {"done", std::move(action), std::move(labels)};
  }
  static WorkerMessage fail(std::string text) { return {"fail", std::move(text), {}}; }
};

}  // namespace qm
