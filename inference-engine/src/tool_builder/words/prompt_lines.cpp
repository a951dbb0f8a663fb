/*
 * Writes prompt lines about part settings, parts, lists and services, and readable icon choices.
 * Each public function turns its span into one entry per item in the same order and drops nothing,
 * so an entry's index is also the index of its source item. For settings, takes_text words the
 * accepted value, and describe_option_value sets it between the option's own description and its
 * current value.
 */
#include "quorvel/builder/words/prompt_lines.hpp"

#include <algorithm>

#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/phrases/build_trace.hpp"
#include "quorvel/builder/phrases/part_names.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "tool_builder/float_text.hpp"
#include "tool_builder/words/word_kit.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace {

using kit::joined;

// Chooses the wording by option.takes; a kind it does not know falls through to "Text". A number
// with unit "cm", min 1 and max 50 reads "A number of cm, 1 to 50".
std::string takes_text(const library::PartOption& option) {
  const std::string& takes = option.takes;
  if (takes == "date") return "A date";
  if (takes == "time") return "A time of day";
  // Without max_items the limit reads as 12.
  if (takes == "words") return "Words, at most " + std::to_string(option.max_items.value_or(12));
  if (takes == "number") {
    std::string text = "A number";
    if (!option.unit.empty()) text += " of " + option.unit;
    if (option.min && option.max)
      text += ", " + detail::number_text(*option.min) + " to " + detail::number_text(*option.max);
    else if (option.min)
      text += ", " + detail::number_text(*option.min) + " or more";
    else if (option.max)
      text += ", up to " + detail::number_text(*option.max);
    return text;
  }
  if (takes == "yes_no") return "Yes or no";
  if (takes == "choice") return "One of: " + joined(option.choices);
  if (takes == "column") {
    // "any" sets no limit on the column's kind, so it reads like an empty one: "A column".
    if (!option.holds.empty() && option.holds != "any") return "A " + option.holds + " column";
    return "A column";
  }
  return "Text";
}

}  // namespace

std::vector<std::string> describe_option_value(std::span<const library::PartOption> options,
                                               const core::WidgetNode& part) {
  std::vector<std::string> lines;
  lines.reserve(options.size());
  for (const library::PartOption& option : options) {
    std::string_view prop = option.prop;
    while (prop.starts_with('@')) prop.remove_prefix(1);
    // The lookup takes the prop with its leading "@"; only the displayed name loses it.
    const auto value = figure_setting_value(part, option.prop);
    // A line reads like "width (How wide it is. A number. Now: 20)"; the full stop after the
    // description has to come from option.says, as none is added here.
    lines.push_back(std::string(prop) + " (" + std::string(core::unicode::trim(option.says)) + " " +
                    takes_text(option) + ". Now: " + (value ? value_display_text(*value) : "not set") + ")");
  }
  return lines;
}

std::vector<std::string> part_names_with_locks(std::span<const core::WidgetNode> parts) {
  std::vector<std::string> lines;
  lines.reserve(parts.size());
  for (const core::WidgetNode& part : parts)
    lines.push_back(part.id + " (" + part_plain_name(part.widget_type) + ": " + part.title +
                    (is_locked(part) ? ", LOCKED" : "") + ")");
  return lines;
}

std::vector<std::string> list_column_lines(std::span<const ChangeListRecord> lists) {
  std::vector<std::string> lines;
  lines.reserve(lists.size());
  for (const ChangeListRecord& list : lists) lines.push_back(list.key + ": " + joined(list.columns));
  return lines;
}

std::vector<std::string> service_lines_for_prompt(std::span<const ServiceEntry> services) {
  std::vector<std::string> lines;
  lines.reserve(services.size());
  for (const ServiceEntry& service : services) {
    // A sending service shows its description, clipped to 90 characters, in place of what it
    // gives.
    if (service.sends)
      lines.push_back(service.name + " (sends: " + clip_chars(service.description, 90) +
                      "; needs: " + joined(service.needs) + ")");
    else
      lines.push_back(service.name + " (needs: " + joined(service.needs) + "; gives: " + joined(service.gives) + ")");
  }
  return lines;
}

std::vector<engine::DecisionOption> icon_choices_spaced(std::span<const engine::DecisionOption> choices) {
  std::vector<engine::DecisionOption> options;
  options.reserve(choices.size());
  for (const engine::DecisionOption& choice : choices) {
    // The change is made on a copy, so the caller's choices keep their hyphens: "shopping-cart"
    // becomes "shopping cart" only in the result.
    engine::DecisionOption option{choice.text, choice.detail};
    std::replace(option.text.begin(), option.text.end(), '-', ' ');
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace quorvel::builder
