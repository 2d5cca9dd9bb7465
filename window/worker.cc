#include "window/worker.h"

#include <thread>

#include "engine/patch_error.h"
#include "engine/run_action.h"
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

}  // namespace

std::string unexpected_failure_text() {
  return "予期しないエラー:\n" + platform::describe_current_exception(platform::FailureLayout::call);
}

WorkerMessage run_request(Backend& backend, const Request& request) {
  const Stop::Work at_work(request.stop);
  try {
    run_action(backend, request.action, request.targets, request.font, request.bold, request.stop);
  } catch (const Interrupted&) {
    return WorkerMessage::interrupted();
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
