#include "engine/run_action.h"

#include "engine/patch.h"

namespace qm {
namespace {

class EnginePatcher final : public Patcher {
 public:
  void apply_patch(const std::filesystem::path& asar, const std::filesystem::path& font,
                   const std::optional<std::filesystem::path>& bold, const Stop& stop) override {
    qm::apply_patch(asar, font, bold, stop);
  }
  void remove_patch(const std::filesystem::path& asar, const Stop& stop) override { qm::remove_patch(asar, stop); }
};

}  // namespace

Target manual_target(const std::filesystem::path& path) { return {"manual", path}; }

Patcher& engine_patcher() {
  static EnginePatcher patcher;
  return patcher;
}

void run_action(Patcher& patcher, Action action, const std::vector<Target>& targets,
                const std::optional<std::filesystem::path>& font,
                const std::optional<std::filesystem::path>& bold, const Stop& stop,
                const std::function<void(const Target&)>& finished) {
  for (const Target& target : targets) {
    stop.check();
    switch (action) {
      case Action::apply:
        patcher.apply_patch(target.path, font.value(), bold, stop);
        break;
      case Action::restore:
        patcher.remove_patch(target.path, stop);
        break;
    }
    if (finished) finished(target);
  }
}

}  // namespace qm
