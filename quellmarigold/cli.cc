#include "quellmarigold/cli.h"

#include <optional>
#include <stdexcept>

#include "engine/action.h"
#include "engine/constants.h"
#include "engine/lookup.h"
#include "engine/run_action.h"
#include "engine/text.h"
#include "platform/path_text.h"
#include "quellmarigold/output.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_TARGET = "app.asar が見つかりません";
constexpr const char* TARGET_DONE = "%s: %s -> %s";

std::vector<Target> targets_of(const std::vector<std::string>& argv) {
  if (argv.size() > 2) return {manual_target(platform::normal_path_text(argv[2]))};
  return find_asars();
}

}  // namespace

int run_cli(const std::vector<std::string>& argv, const Stop& stop) {
  const Stop::Work at_work(stop);
  const std::optional<Action> action = action_named(argv.at(1));
  if (!action) throw std::invalid_argument("not an action: " + argv[1]);
  const auto targets = targets_of(argv);
  if (targets.empty()) {
    write_line(NO_TARGET);
    return 1;
  }
  const auto font = find_font();
  const auto bold = find_font_bold();
  run_action(engine_patcher(), *action, targets, font.value_or(FONT_FILE), bold, stop, [&](const Target& target) {
    write_line(fill(TARGET_DONE, {std::string(action_word(*action)), target.label, target.path.string()}));
  });
  return 0;
}

}  // namespace qm
