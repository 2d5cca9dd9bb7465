// The request worker and its queue, without a toolkit (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/patch_error.h"
#include "fake_backend.h"
#include "window/worker.h"

namespace qm {
namespace {

using test::FakeBackend;
namespace fs = std::filesystem;

// Pushing 3, 1, 2 rules out both a sorted and a reversed order, so the same sequence can only come
// back first in, first out. The loop relies on an empty queue yielding no value, which ends it.
TEST(WorkQueue, HandsItemsOverInOrderAndAnswersEmptyAtOnce) {
  WorkQueue<int> q;
  EXPECT_FALSE(q.try_pop());
  for (int i : {3, 1, 2}) q.push(i);
  std::vector<int> got;
  while (auto v = q.try_pop()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{3, 1, 2}));
  EXPECT_FALSE(q.try_pop());
}

// Four threads push while this one pops. Items of different producers may interleave freely; only
// the order within one producer is checked.
TEST(WorkQueue, KeepsEachProducersOrderUnderConcurrency) {
  WorkQueue<std::pair<int, int>> q;
  constexpr int producers = 4, each = 2000;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&q, p] {
      for (int i = 0; i < each; ++i) q.push({p, i});
    });
  // Index p holds the number due next from producer p. Popping {2, 0} compares 0 with next[2], and
  // the post-increment then makes 1 the number due, so a lost, repeated or swapped item fails.
  std::vector<int> next(producers, 0);
  int seen = 0;
  // Counts items instead of stopping at an empty pop, since the queue may run dry while producers
  // are still pushing. The loop ends at 4 * 2000 = 8000.
  while (seen < producers * each) {
    if (auto item = q.try_pop()) {
      ASSERT_EQ(item->second, next[item->first]++) << "producer " << item->first;
      ++seen;
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(q.try_pop());
}

// Has no std::exception base and so no what(): its expected description is the type name alone.
struct MyFailure {};
namespace inner {
// Sits one namespace deeper so that the expected text has to carry the full qualified name of the
// thrown type, not that of its std::logic_error base.
struct Broken : std::logic_error {
  using std::logic_error::logic_error;
};
}  // namespace inner

// One row of the table: `failures` maps a target's path to what the backend raises for it, and an
// absent `bold` appears as "-" in the recorded apply call.
struct Case {
  const char* name;
  Action action;
  std::vector<Target> targets;
  std::optional<fs::path> bold;
  std::map<fs::path, FakeBackend::Failure> failures;
  WorkerMessage expected;
  std::vector<std::string> expected_calls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunRequest : public testing::TestWithParam<Case> {};

// The message tells how the request ended, the recorded calls which targets it reached. Going on
// after a failure could leave the message unchanged and show only in the calls.
TEST_P(RunRequest, ReportsOneMessageAndStopsAtTheFirstFailure) {
  const Case& c = GetParam();
  FakeBackend backend;
  backend.failures = c.failures;
  Request request{c.action, c.targets, fs::path("/f/regular.woff"), c.bold};
  WorkerMessage m = run_request(backend, request);
  EXPECT_EQ(m.kind, c.expected.kind);
  EXPECT_EQ(m.action, c.expected.action);
  EXPECT_EQ(m.text, c.expected.text);
  EXPECT_EQ(m.labels, c.expected.labels);
  EXPECT_EQ(backend.calls(), c.expected_calls);
}

const std::vector<Target> one{{"Discord", "/A/app.asar"}};
// Two entries share a label but not a path, so the joined labels must keep the repeat while the
// calls still tell the targets apart.
const std::vector<Target> three{
    {"Discord", "/A/d.asar"}, {"Discord", "/H/d.asar"}, {"Discord Canary", "/H/c.asar"}};

// A failing call is recorded too: when /H/d.asar raises, the calls end with it and /H/c.asar is
// absent. PatchError text goes out unchanged, while other exceptions get a heading and their type.
// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RunRequest,
    testing::Values(
        Case{"apply_with_bold", Action::apply, one, fs::path("/f/bold.woff"), {},
             WorkerMessage::done(Action::apply, "Discord"),
             {"apply /A/app.asar /f/regular.woff /f/bold.woff"}},
        Case{"apply_without_bold_says_so", Action::apply, one, std::nullopt, {},
             WorkerMessage::done(Action::apply, "Discord (太字フォントなし: 通常体のみ)"),
             {"apply /A/app.asar /f/regular.woff -"}},
        Case{"restore_never_has_the_suffix", Action::restore, one, std::nullopt, {},
             WorkerMessage::done(Action::restore, "Discord"), {"remove /A/app.asar"}},
        Case{"every_target_in_order_labels_repeat", Action::restore, three, std::nullopt, {},
             WorkerMessage::done(Action::restore, "Discord, Discord, Discord Canary"),
             {"remove /A/d.asar", "remove /H/d.asar", "remove /H/c.asar"}},
        Case{"patch_error_message_as_is_later_targets_untouched", Action::restore, three, std::nullopt,
             {{"/H/d.asar", [] { throw PatchError("/H/d.asar が見つかりません"); }}},
             WorkerMessage::fail("/H/d.asar が見つかりません"),
             {"remove /A/d.asar", "remove /H/d.asar"}},
        Case{"other_failure_names_its_kind", Action::apply, one, fs::path("/b"),
             {{"/A/app.asar", [] { throw inner::Broken("bad state"); }}},
             WorkerMessage::fail("予期しないエラー:\nqm::(anonymous namespace)::inner::Broken(\"bad state\")"),
             {"apply /A/app.asar /f/regular.woff /b"}},
        Case{"failure_that_is_no_std_exception", Action::restore, one, std::nullopt,
             {{"/A/app.asar", [] { throw MyFailure(); }}},
             WorkerMessage::fail("予期しないエラー:\nqm::(anonymous namespace)::MyFailure"),
             {"remove /A/app.asar"}},
        Case{"first_target_fails_nothing_else_runs", Action::apply, three, fs::path("/b"),
             {{"/A/d.asar", [] { throw std::bad_alloc(); }}},
             WorkerMessage::fail("予期しないエラー:\nstd::bad_alloc(\"std::bad_alloc\")"),
             {"apply /A/d.asar /f/regular.woff /b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop that arrives while a target is being rewritten stops the request only before a
// target that is not yet done: a target whose call returned (its archive replaced) counts
// as done, and a request with nothing left undone reports as it would have without it.
TEST(RunRequest, StopEndsTheRequestOnlyBeforeWorkNotDone) {
  const std::vector<Target> two{{"Discord", "/A/app.asar"}, {"Discord PTB", "/B/app.asar"}};
  const struct {
    const char* name;
    std::vector<Target> targets;
    const char* stop_after;  // the call at whose end the stop arrives; "" before the request
    bool inside;             // the engine stops inside that call (before its rename)
    WorkerMessage::Kind expected;
    std::vector<std::string> calls;
  } cases[] = {
      {"as the only target's archive is replaced", one, "/A/app.asar", false, WorkerMessage::Kind::done,
       {"remove /A/app.asar"}},
      {"as the first of two is replaced", two, "/A/app.asar", false, WorkerMessage::Kind::interrupted,
       {"remove /A/app.asar"}},
      {"as the last of two is replaced", two, "/B/app.asar", false, WorkerMessage::Kind::done,
       {"remove /A/app.asar", "remove /B/app.asar"}},
      {"inside a rewrite, before its rename", one, "/A/app.asar", true, WorkerMessage::Kind::interrupted,
       {"remove /A/app.asar"}},
      {"before the request", two, "", false, WorkerMessage::Kind::interrupted, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StopState state;
    FakeBackend backend;
    int at_work_during = 0;
    if (*c.stop_after == '\0') {
      state.requested = true;
    } else {
      backend.failures[c.stop_after] = [&, inside = c.inside] {
        at_work_during = state.at_work.load();
        state.requested = true;
        if (inside) throw Interrupted();
      };
    }
    const WorkerMessage m = run_request(backend, Request{Action::restore, c.targets, {}, {}, Stop(state)});
    EXPECT_EQ(m.kind, c.expected);
    EXPECT_EQ(backend.calls(), c.calls);
    if (*c.stop_after != '\0') {
      EXPECT_EQ(at_work_during, 1) << "the request is work that a stop waits for";
    }
    EXPECT_EQ(state.at_work.load(), 0);
  }
}

// A started worker runs on its own thread and puts exactly one message per request.
TEST(StartWorker, EveryRequestEndsWithExactlyOneMessage) {
  FakeBackend backend;
  backend.failures["/bad"] = [] { throw PatchError("nope"); };
  auto q = std::make_shared<MessageQueue>();
  constexpr int requests = 16;
  for (int i = 0; i < requests; ++i) {
    fs::path p = i % 4 == 0 ? fs::path("/bad") : fs::path("/ok") += std::to_string(i);
    start_worker(backend, Request{Action::restore, {{std::string("L").append(std::to_string(i)), p}}, {}, {}}, q);
  }
  std::multiset<std::string> outcomes;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (outcomes.size() < requests && std::chrono::steady_clock::now() < deadline) {
    if (auto m = q->try_pop())
      outcomes.insert(m->kind == WorkerMessage::Kind::done ? "done:" + m->labels : "fail:" + m->text);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(outcomes.size(), static_cast<size_t>(requests));
  EXPECT_EQ(outcomes.count("fail:nope"), 4u);
  EXPECT_EQ(outcomes.count("done:L1"), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(q->try_pop()) << "a request put a second message";
}

}  // namespace
}  // namespace qm
