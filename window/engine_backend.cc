#include "engine/lookup.h"
#include "engine/patch.h"
#include "window/backend.h"

namespace qm {
namespace {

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
                   const std::optional<std::filesystem::path>& bold, const Stop& stop) override {
    qm::apply_patch(asar, font, bold, stop);
  }
  void remove_patch(const std::filesystem::path& asar, const Stop& stop) override { qm::remove_patch(asar, stop); }
};

}  // namespace

Backend& engine_backend() {
  // Never destroyed: a worker may still use it while the process ends.
  static EngineBackend* backend = new EngineBackend;
  return *backend;
}

}  // namespace qm
