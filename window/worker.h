#pragma once
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/action.h"
#include "engine/lookup.h"
#include "engine/stop.h"
#include "window/backend.h"
#include "window/work_queue.h"
#include "window/worker_message.h"

namespace qm {

using MessageQueue = WorkQueue<WorkerMessage>;

// One request's inputs, handed to the worker thread when it is created.
struct Request {
  Action action;
  std::vector<Target> targets;
  std::optional<std::filesystem::path> font;  // set for an apply
  std::optional<std::filesystem::path> bold;
  Stop stop{};  // asked before each target and at the rewrites' safe points
};

// Runs the request's action on each target in order; the first failure ends the run.
// Never throws: every outcome becomes exactly one message. A stop ends the run before a
// target that is not yet done or inside one before its archive is replaced; the message
// is then `interrupted`. A target whose archive has been replaced is done.
WorkerMessage run_request(Backend& backend, const Request& request);

// Worker thread body: run_request, then put its message on `q`.
void worker(Backend& backend, const Request& request, const std::shared_ptr<MessageQueue>& q);

// Starts `worker` on a detached thread. `backend` must outlive the thread; the queue is
// shared with it.
void start_worker(Backend& backend, Request request, std::shared_ptr<MessageQueue> q);

// "予期しないエラー:\n" followed by the failure's kind and details, e.g.
// std::runtime_error("boom"). Call only inside a catch block.
std::string unexpected_failure_text();

}  // namespace qm
