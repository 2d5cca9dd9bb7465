#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/lookup.h"
#include "engine/run_action.h"

namespace qm {

// The engine operations the window calls, behind one interface so tests can answer
// them without a disk layout. The lookups run on the window thread, apply and remove
// on a worker thread; an implementation must allow both at once. Failures are thrown
// exactly as the engine throws them (PatchError or anything else).
class Backend : public Patcher {
 public:
  virtual std::vector<Target> find_asars() = 0;
  virtual std::optional<std::filesystem::path> find_asset(const std::string& name) = 0;
  virtual std::optional<std::filesystem::path> find_font() = 0;
  virtual std::optional<std::filesystem::path> find_font_bold() = 0;
};

// The real engine. Lives for the whole process.
Backend& engine_backend();

}  // namespace qm
