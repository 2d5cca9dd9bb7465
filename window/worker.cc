/*
 * Carries out a request on a detached thread and reports the outcome as one message on a shared
 * queue. start_worker moves the inputs into the thread, run_request handles the targets in turn,
 * and worker pushes the result for the window to collect.
 */
#include "window/worker.h"

#include <thread>

#include "engine/patch_error.h"
#include "platform/type_name.h"

namespace qm {
namespace {

const char* const NO_BOLD_SUFFIX = " (太字フォントなし: 通常体のみ)";

std::string join_labels(const std::vector<Target>& targets) {
  std::string joined;
  for (const Target& t : targets) {
    if (!joined.empty()) joined += ", ";
    joined += t.label;
  }
  return joined;
}

void run_one(Backend& backend, const Request& request, const Target& target) {
  switch (request.action) {
    case Action::apply:
      // value() throws if an apply arrives without a font, which run_request reports as an
      // unexpected failure.
      return backend.apply_patch(target.path, request.font.value(), request.bold);
    case Action::restore:
      return backend.remove_patch(target.path);
  }
}

}  // namespace

std::string describe_current_exception() {
  std::string kind = platform::current_exception_type_name();
  try {
    // Rethrowing the current exception lets the handlers below tell a std::exception, which has a
    // message, from any other type.
    throw;
  } catch (const std::exception& e) {
    return kind + "(\"" + e.what() + "\")";
  } catch (...) {
    return kind;
  }
}

std::string unexpected_failure_text() {
  return "予期しないエラー:\n" + describe_current_exception();
}

WorkerMessage run_request(Backend& backend, const Request& request) {
  try {
    // Targets finished before a failure are not rolled back, and the failure message does not list
    // them.
    for (const Target& target : request.targets) run_one(backend, request, target);
  } catch (const PatchError& e) {
    return WorkerMessage::fail(e.what());
  } catch (...) {
    return WorkerMessage::fail(unexpected_failure_text());
  }
  std::string labels = join_labels(request.targets);
  if (request.action == Action::apply && !request.bold) labels += NO_BOLD_SUFFIX;
  return WorkerMessage::done(request.action, labels);
}

void worker(Backend& backend, const Request& request, const std::shared_ptr<MessageQueue>& q) {
  q->push(run_request(backend, request));
}

void start_worker(Backend& backend, Request request, std::shared_ptr<MessageQueue> q) {
  // The thread owns its request and a share of the queue, so both outlast this call; the backend
  // is only referenced.
  std::thread([&backend, request = std::move(request), q = std::move(q)] {
    worker(backend, request, q);
  }).detach();
}

}  // namespace qm
