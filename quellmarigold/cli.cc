#include "quellmarigold/cli.h"

#include <optional>
#include <stdexcept>

#include "engine/action.h"
#include "engine/constants.h"
#include "engine/lookup.h"
#include "engine/run_action.h"
#include "engine/text.h"
#include "quellmarigold/output.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_TARGET = "app.asar が見つかりません";
constexpr const char* TARGET_DONE = "%s: %s -> %s";

std::vector<Target> targets_of(const std::vector<std::string>& argv) {
  if (argv.size() > 2) return {manual_target(lexical_normal_text(argv[2]))};
  return find_asars();
}

}  // namespace

std::string lexical_normal_text(const std::string& path) {
  // POSIX keeps exactly two leading slashes apart; three or more mean one.
  const bool two_slashes = path.starts_with("//") && !path.starts_with("///");
  std::string out = two_slashes ? "//" : path.starts_with("/") ? "/" : "";
  const std::size_t root = out.size();
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const auto part = std::string_view(path).substr(start, end - start);
    if (!part.empty() && part != ".") out.append(out.size() > root ? "/" : "").append(part);
    start = end + 1;
  }
  return out.empty() ? "." : out;
}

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
