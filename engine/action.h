#pragma once
// The tool's two actions. Inside the program they are this type; their words ("apply",
// "restore") appear only where a user or the window's buttons name them.
#include <optional>
#include <string_view>

namespace qm {

enum class Action { apply, restore };

// The word that names `action`.
constexpr std::string_view action_word(Action action) {
  return action == Action::apply ? "apply" : "restore";
}

// The action that `word` names exactly (case and all), or no value.
constexpr std::optional<Action> action_named(std::string_view word) {
  if (word == action_word(Action::apply)) return Action::apply;
  if (word == action_word(Action::restore)) return Action::restore;
  return std::nullopt;
}

}  // namespace qm
