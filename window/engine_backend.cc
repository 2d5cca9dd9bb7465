#include "engine/interrupt.h"
#include "engine/lookup.h"
#include "engine/patch.h"
#include "window/backend.h"

namespace qm {
namespace {

// An interrupted rewrite has removed its files; the process ends there, as on the command
// line, instead of showing the interrupt as a failure in the window.
template <typename Work>
void ending_on_interrupt(Work&& work) {
  try {
    work();
  } catch (const Interrupted&) {
    end_interrupted();
  }
}

// The engine's own functions; they keep no state, so both threads may call them.
class EngineBackend final : public Backend {
 public:
  std::vector<Target> find_asars() override { return qm::find_asars(); }
  std::optional<std::filesystem::path> find_asset(const std::string& name) override {
    return qm::find_asset(name);
  }
  std::optional<std::filesystem::path> find_font() override { return qm::find_font(); }
  std::optional<std::filesystem::path> find_font_bold() override { return qm::find_font_bold(); }
  void apply_patch(const std::filesystem::path& asar, const std::filesystem::path& font,
                   const std::optional<std::filesystem::path>& bold) override {
    ending_on_interrupt([&] { qm::apply_patch(asar, font, bold); });
  }
  void remove_patch(const std::filesystem::path& asar) override {
    ending_on_interrupt([&] { qm::remove_patch(asar); });
  }
};

}  // namespace

Backend& engine_backend() {
  // Never destroyed: a worker may still use it while the process ends.
  static EngineBackend* backend = new EngineBackend;
  return *backend;
}

}  // namespace qm
