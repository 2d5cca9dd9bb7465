#include "engine/run_action.h"

#include "engine/patch.h"

namespace qm {
namespace {

class EnginePatcher final : public Patcher {
 public:
  void apply_patch(const std::filesystem::path& asar, const std::filesystem::path& font,
                   const std::optional<std::filesystem::path>& bold) override {
    qm::apply_patch(asar, font, bold);
  }
  void remove_patch(const std::filesystem::path& asar) override { qm::remove_patch(asar); }
};

}  // namespace

Target manual_target(const std::filesystem::path& path) { return {"manual", path}; }

Patcher& engine_patcher() {
  static EnginePatcher patcher;
  return patcher;
}

void run_action(Patcher& patcher, Action action, const std::vector<Target>& targets,
                const std::optional<std::filesystem::path>& font,
                const std::optional<std::filesystem::path>& bold,
                const std::function<void(const Target&)>& finished) {
  for (const Target& target : targets) {
    switch (action) {
      case Action::apply:
        patcher.apply_patch(target.path, font.value(), bold);
        break;
      case Action::restore:
        patcher.remove_patch(target.path);
        break;
    }
    if (finished) finished(target);
  }
}

}  // namespace qm
