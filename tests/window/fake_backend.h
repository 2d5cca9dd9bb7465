/*
 * Lookups log their name and return what the test stored in the public fields. Apply and remove go
 * through act(), which logs the call, waits while the fake is held and then runs the failure
 * stored for that archive. One mutex guards the log and the hold flag; the public fields lie
 * outside it, so a test fills them before the call that reads them.
 */
#pragma once
// A Backend answering from fixed lists, recording every call; safe to use from the
// window thread and a worker thread at once.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "window/backend.h"

namespace qm::test {

class FakeBackend : public Backend {
 public:
  using Failure = std::function<void()>;  // throws the failure to inject

  std::vector<Target> targets;
  std::optional<std::filesystem::path> font, bold, banner, icon;
  std::map<std::filesystem::path, Failure> failures;  // by archive path
  Failure lookup_failure;                              // thrown by find_asars when set

  std::vector<Target> find_asars() override {
    note("find_asars");
    // Thrown after note(), so a failing lookup still shows up in calls().
    if (lookup_failure) lookup_failure();
    return targets;
  }
  std::optional<std::filesystem::path> find_asset(const std::string& name) override {
    note("find_asset " + name);
    if (name == "banner.png") return banner;
    if (name == "icon.png") return icon;
    return std::nullopt;
  }
  std::optional<std::filesystem::path> find_font() override {
    note("find_font");
    return font;
  }
  std::optional<std::filesystem::path> find_font_bold() override {
    note("find_font_bold");
    return bold;
  }
  void apply_patch(const std::filesystem::path& asar, const std::filesystem::path& f,
                   const std::optional<std::filesystem::path>& b, const Stop&) override {
    // A missing bold font is logged as "-", as in "apply /A/app.asar /f.woff -".
    act("apply " + asar.string() + " " + f.string() + " " + (b ? b->string() : "-"), asar);
  }
  void remove_patch(const std::filesystem::path& asar, const Stop&) override {
    act("remove " + asar.string(), asar);
  }

  // Makes apply and remove wait until release() is called.
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  void act(const std::string& call, const std::filesystem::path& asar) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      calls_.push_back(call);
      // Waiting gives the mutex up, so calls() and release() go through while a worker is parked
      // here.
      cv_.wait(lock, [this] { return !held_; });
    }
    // Runs with the mutex released. An archive without an entry simply succeeds.
    auto it = failures.find(asar);
    if (it != failures.end()) it->second();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<std::string> calls_;
};

}  // namespace qm::test
