#pragma once
// One action run over a list of targets, as the command line and the window both run it.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/action.h"
#include "engine/lookup.h"
#include "engine/stop.h"

namespace qm {

// The one target of an archive that the user named: on the command line or in the window's
// file dialog. Its label is "manual".
Target manual_target(const std::filesystem::path& path);

// The calls an action makes on one archive.
class Patcher {
 public:
  virtual ~Patcher() = default;
  virtual void apply_patch(const std::filesystem::path& asar, const std::filesystem::path& font,
                           const std::optional<std::filesystem::path>& bold, const Stop& stop) = 0;
  virtual void remove_patch(const std::filesystem::path& asar, const Stop& stop) = 0;
};

// The engine's own apply_patch and remove_patch. Lives for the whole process.
Patcher& engine_patcher();

// Runs `action` on each of `targets` in order through `patcher`, calling `finished` after each
// target's call has returned. An apply takes `font` (it must hold a value then) and `bold`.
// The first failure passes on at once: later targets are not touched, and those finished
// before stay as they are. `stop` is asked before each target and handed to the calls: a
// stop ends the run with Interrupted before a target that is not yet done, or inside one
// before its archive is replaced; a target whose archive was replaced is finished.
void run_action(Patcher& patcher, Action action, const std::vector<Target>& targets,
                const std::optional<std::filesystem::path>& font,
                const std::optional<std::filesystem::path>& bold, const Stop& stop,
                const std::function<void(const Target&)>& finished = {});

}  // namespace qm
