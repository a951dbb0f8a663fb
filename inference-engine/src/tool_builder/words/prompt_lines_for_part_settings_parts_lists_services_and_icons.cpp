/*
 * Copies icon choices into options whose texts have spaces for hyphens, so "arrow-up" reads "arrow
 * up"; details, order and count stay the same.
 */
#include "quorvel/builder/words/prompt_lines_for_part_settings_parts_lists_services_and_icons.hpp"

#include <algorithm>

namespace quorvel::builder {

std::vector<engine::DecisionOption> icon_choices_spaced(std::span<const engine::DecisionOption> choices) {
  std::vector<engine::DecisionOption> options;
  options.reserve(choices.size());
  for (const engine::DecisionOption& choice : choices) {
    engine::DecisionOption option{choice.text, choice.detail};
    std::replace(option.text.begin(), option.text.end(), '-', ' ');
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace quorvel::builder
